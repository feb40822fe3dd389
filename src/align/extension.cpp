// Gapped extension: banded X-drop dynamic programming over the L-shaped
// layers of align/band.h, tracking the best cell.
#include "align/extension.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "align/band.h"
#include "scoring/matrix.h"

namespace lumo {

namespace {

constexpr int64_t NEG = dp_minus_infinity;

// The four rows of one band (M and G of the previous and current layer) in
// the pass workspace, indexed by diagonal in [lo - 1, hi + 1]; the two end
// slots stay minus infinity so the outermost cells need no special case.
struct BandRows {
  int64_t* mp;
  int64_t* mc;
  int64_t* gp;
  int64_t* gc;
};

BandRows take_rows(PassRecord& pass, int64_t lo, int64_t hi) {
  const int64_t width = hi - lo + 3;
  int64_t* base = band_workspace(pass, static_cast<std::size_t>(4 * width)) + (1 - lo);
  return {base, base + width, base + 2 * width, base + 3 * width};
}

// The layered dynamic programming of the extensions, best cell tracked (the
// bridge has its own kernel on the same layers).
// Left reads the cells at a0 - 1 - i and b0 - 1 - j instead of a0 + i, b0 + j.
// QueryFirst is the computing order of a layer for the best cell: ascending
// diagonals (query arm first) when wq < ws, descending otherwise.
//
// Each side of a layer is computed in one pass going outwards from the corner:
// M of a cell, then its G from the inner neighbour just computed and the outer
// one of the previous layer.
template <bool Left, bool QueryFirst>
void layered_dp(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                const uint8_t* subject, int64_t b0, int64_t ws, int64_t lo, int64_t hi, int64_t cut,
                int64_t* best, int64_t* query_out, int64_t* subject_out, PassRecord& pass) {
  const int64_t go = ctx.settings.gap_open;
  const int64_t ge = ctx.settings.gap_extend;
  BandRows r = take_rows(pass, lo, hi);
  int64_t* mp = r.mp;
  int64_t* mc = r.mc;
  int64_t* gp = r.gp;
  int64_t* gc = r.gc;
  // G of a cell from the G and M of its neighbours a and b:
  // G(i,j) = max(max(G(i-1,j), G(i,j-1)) + ge, max(M(i-1,j), M(i,j-1)) + go)
  auto gap = [go, ge](int64_t g_a, int64_t g_b, int64_t m_a, int64_t m_b) {
    return std::max(std::max(g_a, g_b) + ge, std::max(m_a, m_b) + go);
  };

  // Layer -1: M = 0 on the centre, G = a leading gap of |k| positions elsewhere.
  for (int64_t k = lo - 1; k <= hi + 1; ++k) mp[k] = mc[k] = gp[k] = gc[k] = NEG;
  mp[0] = 0;
  for (int64_t k = lo; k <= hi; ++k)
    if (k != 0) gp[k] = go + ((k < 0 ? -k : k) - 1) * ge;

  const uint8_t* qb = Left ? query + a0 - 1 : query + a0;
  const uint8_t* sb = Left ? subject + b0 - 1 : subject + b0;
  // In a self comparison the cells pairing a position with itself lie on one
  // diagonal; otherwise kself lies outside the band and never matches.
  const int64_t kself = query == subject ? (Left ? b0 - a0 : a0 - b0) : hi + 2;
  const int64_t layers = std::min(wq, ws);

  for (int64_t t = 0; t < layers; ++t) {
    // Cells of the layer inside both the band and the region. The region loses
    // at most one diagonal per side and layer, and these rows were last used
    // two layers ago, so only the last two diagonals lost need clearing.
    const int64_t kl = std::max(lo, t - wq + 1);
    const int64_t kh = std::min(hi, ws - 1 - t);
    for (int64_t k = t >= 2 ? std::max(lo, kl - 2) : lo; k < kl; ++k) mc[k] = gc[k] = NEG;
    for (int64_t k = t >= 2 ? std::min(hi, kh + 2) : hi; k > kh; --k) mc[k] = gc[k] = NEG;

    // Best cell of each side in the layer's computing order.
    int64_t pos_max = NEG;
    int64_t pos_k = 0;
    int64_t neg_max = INT64_MIN;
    int64_t neg_k = 0;

    // Corner and subject arm (k >= 0), outwards:
    // M(i,j) = max(M(i-1,j-1), G(i-1,j-1)) + S[query(i)][subject(j)]
    // G(i,j) = max(max(G(i-1,j), G(i,j-1)) + ge, max(M(i-1,j), M(i,j-1)) + go)
    const int64_t g0 = gap(gp[1], gp[-1], mp[1], mp[-1]);
    int64_t m0;
    {
      const int64_t* row = ctx.matrix[Left ? qb[-t] : qb[t]];
      const uint8_t* sp = Left ? sb - t : sb + t;
      m0 = std::max(mp[0], gp[0]) + row[sp[0]];
      if (kself == 0) m0 = NEG;
      mc[0] = m0;
      gc[0] = g0;
      pos_max = m0;
      int64_t m_in = m0;
      int64_t g_in = g0;
      for (int64_t k = 1; k <= kh; ++k) {
        int64_t m = std::max(mp[k], gp[k]) + row[Left ? sp[-k] : sp[k]];
        m = k == kself ? NEG : m;
        const int64_t g = gap(gp[k + 1], g_in, mp[k + 1], m_in);
        mc[k] = m;
        gc[k] = g;
        m_in = m;
        g_in = g;
        const bool better = QueryFirst ? m > pos_max : m >= pos_max;
        pos_max = better ? m : pos_max;
        pos_k = better ? k : pos_k;
      }
    }
    // Query arm (k < 0), outwards, by the same recurrences.
    {
      const uint8_t col = Left ? sb[-t] : sb[t];
      const uint8_t* qp = Left ? qb - t : qb + t;
      int64_t m_in = m0;
      int64_t g_in = g0;
      for (int64_t k = -1; k >= kl; --k) {
        int64_t m = std::max(mp[k], gp[k]) + ctx.matrix[Left ? qp[k] : qp[-k]][col];
        m = k == kself ? NEG : m;
        const int64_t g = gap(gp[k - 1], g_in, mp[k - 1], m_in);
        mc[k] = m;
        gc[k] = g;
        m_in = m;
        g_in = g;
        const bool better = QueryFirst ? m >= neg_max : m > neg_max;
        neg_max = better ? m : neg_max;
        neg_k = better ? k : neg_k;
      }
    }

    // Strictly better cells only; ties keep the first cell in computing order:
    // the arm of the shorter window from its far end, the corner, the other arm.
    const bool neg_wins = QueryFirst ? neg_max >= pos_max : neg_max > pos_max;
    const int64_t row_max = neg_wins ? neg_max : pos_max;
    if (row_max > *best) {
      const int64_t k = neg_wins ? neg_k : pos_k;
      const int64_t i = t + (k < 0 ? -k : 0);
      const int64_t j = t + (k > 0 ? k : 0);
      *best = row_max;
      *query_out = Left ? a0 - 1 - i : a0 + i + 1;
      *subject_out = Left ? b0 - 1 - j : b0 + j + 1;
    }

    // X-drop cut; G again by the rule above where an outer neighbour was dropped.
    const bool alive = xdrop_cut(
        lo, hi, kl, kh, [&](int64_t k) { return mc[k] < cut && mp[k] < cut; },
        [&](int64_t k) { mp[k] = mc[k] = gp[k] = gc[k] = NEG; },
        [&]() { gc[0] = gap(gp[1], gp[-1], mp[1], mp[-1]); },
        [&](int64_t k, int64_t outer, int64_t inner) { gc[k] = gap(gp[outer], gc[inner], mp[outer], mc[inner]); });
    if (!alive) return;

    std::swap(mp, mc);
    std::swap(gp, gc);
  }
}

}  // namespace

void extend_right(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                  const uint8_t* subject, int64_t b0, int64_t ws, int64_t X, int64_t& best,
                  int64_t& query_end, int64_t& subject_end, PassRecord& pass) {
  if (wq <= 0 || ws <= 0) return;
  const int64_t delta = ctx.model.delta;
  if (wq < ws)
    layered_dp<false, true>(ctx, query, a0, wq, subject, b0, ws, -(delta + 1), delta + 1, -X, &best,
                            &query_end, &subject_end, pass);
  else
    layered_dp<false, false>(ctx, query, a0, wq, subject, b0, ws, -(delta + 1), delta + 1, -X, &best,
                             &query_end, &subject_end, pass);
}

void extend_left(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                 const uint8_t* subject, int64_t b0, int64_t ws, int64_t X, int64_t& best,
                 int64_t& query_start, int64_t& subject_start, PassRecord& pass) {
  if (wq <= 0 || ws <= 0) return;
  const int64_t delta = ctx.model.delta;
  if (wq < ws)
    layered_dp<true, true>(ctx, query, a0, wq, subject, b0, ws, -(delta + 1), delta + 1, -X, &best,
                           &query_start, &subject_start, pass);
  else
    layered_dp<true, false>(ctx, query, a0, wq, subject, b0, ws, -(delta + 1), delta + 1, -X, &best,
                            &query_start, &subject_start, pass);
}

}  // namespace lumo

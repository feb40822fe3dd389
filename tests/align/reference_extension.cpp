// Reference copy of the gapped extension as first built (plain layer loops,
// one step at a time greedy walks), kept to check the tuned kernels of
// src/align (extension, bridge, bridge_vector, greedy): both must give the
// same scores and ends.
#include <algorithm>
#include <utility>

#include "align/minus_infinity.h"
#include "base/messages.h"
#include "reference_align.h"
#include "scoring/matrix.h"
#include "scoring/model_params.h"
#include "seed/search_context.h"

namespace lumo::reference {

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
  const std::size_t need = static_cast<std::size_t>(4 * width);
  // A bridge across a large length difference needs a wider band: grow once.
  if (pass.dp_rows.size() < need)
    checked_resize(pass.dp_rows, need, "feature->buffer01", "initialise_aligment()");
  int64_t* base = pass.dp_rows.data() + (1 - lo);
  return {base, base + width, base + 2 * width, base + 3 * width};
}

// The layered dynamic programming shared by the extensions (Bridge = false,
// best cell tracked) and the bridge (Bridge = true, far corner returned).
// Left reads the cells at a0 - 1 - i and b0 - 1 - j instead of a0 + i, b0 + j.
template <bool Left, bool Bridge>
int64_t layered_dp(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                   const uint8_t* subject, int64_t b0, int64_t ws, int64_t lo, int64_t hi, int64_t cut,
                   int64_t* best, int64_t* query_out, int64_t* subject_out, PassRecord& pass) {
  const int64_t go = ctx.settings.gap_open;
  const int64_t ge = ctx.settings.gap_extend;
  BandRows r = take_rows(pass, lo, hi);
  int64_t* mp = r.mp;
  int64_t* mc = r.mc;
  int64_t* gp = r.gp;
  int64_t* gc = r.gc;

  // Layer -1: M = 0 on the centre, G = a leading gap of |k| positions elsewhere.
  for (int64_t k = lo - 1; k <= hi + 1; ++k) mp[k] = mc[k] = gp[k] = gc[k] = NEG;
  mp[0] = 0;
  for (int64_t k = lo; k <= hi; ++k)
    if (k != 0) gp[k] = go + ((k < 0 ? -k : k) - 1) * ge;

  const uint8_t* qb = Left ? query + a0 - 1 : query + a0;
  const uint8_t* sb = Left ? subject + b0 - 1 : subject + b0;
  // In a self comparison the cells pairing a position with itself lie on one diagonal.
  const bool self = query == subject;
  const int64_t kself = Left ? b0 - a0 : a0 - b0;
  const int64_t layers = std::min(wq, ws);
  const bool query_first = wq < ws;

  for (int64_t t = 0; t < layers; ++t) {
    // Cells of the layer inside both the band and the region.
    const int64_t kl = std::max(lo, t - wq + 1);
    const int64_t kh = std::min(hi, ws - 1 - t);
    for (int64_t k = lo; k < kl; ++k) mc[k] = gc[k] = NEG;
    for (int64_t k = kh + 1; k <= hi; ++k) mc[k] = gc[k] = NEG;

    // M(i,j) = max(M(i-1,j-1), G(i-1,j-1)) + S[query(i)][subject(j)]
    {
      const int64_t* row = ctx.matrix[Left ? qb[-t] : qb[t]];
      const uint8_t* sp = Left ? sb - t : sb + t;
      for (int64_t k = 0; k <= kh; ++k)
        mc[k] = std::max(mp[k], gp[k]) + row[Left ? sp[-k] : sp[k]];
      const uint8_t col = Left ? sb[-t] : sb[t];
      const uint8_t* qp = Left ? qb - t : qb + t;
      for (int64_t k = -1; k >= kl; --k)
        mc[k] = std::max(mp[k], gp[k]) + ctx.matrix[Left ? qp[k] : qp[-k]][col];
    }
    if (self && kself >= kl && kself <= kh) mc[kself] = NEG;

    if constexpr (!Bridge) {
      // Strictly better cells only; ties keep the first cell in computing order:
      // the arm of the shorter window from its far end, the corner, the other arm.
      int64_t row_max = NEG;
      for (int64_t k = kl; k <= kh; ++k) row_max = std::max(row_max, mc[k]);
      if (row_max > *best) {
        int64_t k = query_first ? kl : kh;
        while (mc[k] != row_max) k += query_first ? 1 : -1;
        const int64_t i = t + (k < 0 ? -k : 0);
        const int64_t j = t + (k > 0 ? k : 0);
        *best = row_max;
        *query_out = Left ? a0 - 1 - i : a0 + i + 1;
        *subject_out = Left ? b0 - 1 - j : b0 + j + 1;
      }
    }

    // X-drop: drop an edge diagonal whose M fell below the cut in this and the previous layer.
    while (lo < 0 && mc[lo] < cut && mp[lo] < cut) {
      mp[lo] = mc[lo] = gp[lo] = gc[lo] = NEG;
      ++lo;
    }
    while (hi > 0 && mc[hi] < cut && mp[hi] < cut) {
      mp[hi] = mc[hi] = gp[hi] = gc[hi] = NEG;
      --hi;
    }
    if (lo == 0 && hi == 0) return Bridge ? cut : 0;

    // G(i,j) = max(max(G(i-1,j), G(i,j-1)) + ge, max(M(i-1,j), M(i,j-1)) + go)
    gc[0] = std::max(std::max(gp[1], gp[-1]) + ge, std::max(mp[1], mp[-1]) + go);
    const int64_t gh = std::min(hi, kh);
    for (int64_t k = 1; k <= gh; ++k)
      gc[k] = std::max(std::max(gp[k + 1], gc[k - 1]) + ge, std::max(mp[k + 1], mc[k - 1]) + go);
    const int64_t gl = std::max(lo, kl);
    for (int64_t k = -1; k >= gl; --k)
      gc[k] = std::max(std::max(gp[k - 1], gc[k + 1]) + ge, std::max(mp[k - 1], mc[k + 1]) + go);

    std::swap(mp, mc);
    std::swap(gp, gc);
  }
  if constexpr (Bridge) {
    const int64_t far = ws - wq;
    return std::max(mp[far], gp[far]);
  }
  return 0;
}

}  // namespace

void ref_extend_right(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                      const uint8_t* subject, int64_t b0, int64_t ws, int64_t X, int64_t& best,
                      int64_t& query_end, int64_t& subject_end, PassRecord& pass) {
  if (wq <= 0 || ws <= 0) return;
  layered_dp<false, false>(ctx, query, a0, wq, subject, b0, ws, -(ctx.model.delta + 1), ctx.model.delta + 1,
                           -X, &best, &query_end, &subject_end, pass);
}

void ref_extend_left(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                     const uint8_t* subject, int64_t b0, int64_t ws, int64_t X, int64_t& best,
                     int64_t& query_start, int64_t& subject_start, PassRecord& pass) {
  if (wq <= 0 || ws <= 0) return;
  layered_dp<true, false>(ctx, query, a0, wq, subject, b0, ws, -(ctx.model.delta + 1), ctx.model.delta + 1,
                          -X, &best, &query_start, &subject_start, pass);
}

int64_t ref_bridge_tuples(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t g1,
                          const uint8_t* subject, int64_t b0, int64_t g2, int64_t bound, PassRecord& pass) {
  const int64_t d = g2 > g1 ? g2 - g1 : g1 - g2;
  // With one gap empty the far corner is a start value: one leading gap of D.
  if (g1 == 0 || g2 == 0) return d == 0 ? 0 : ctx.settings.gap_open + (d - 1) * ctx.settings.gap_extend;
  // The longer gap's side of the band reaches the far corner's diagonal g2 - g1.
  const int64_t lo = g1 > g2 ? -(d + ctx.model.delta + 1) : -(ctx.model.delta + 1);
  const int64_t hi = g2 > g1 ? d + ctx.model.delta + 1 : ctx.model.delta + 1;
  return layered_dp<false, true>(ctx, query, a0, g1, subject, b0, g2, lo, hi, -bound, nullptr, nullptr,
                                 nullptr, pass);
}

namespace {

// The shift tried after the n-th walk: +1, -1, +2, -2, ..., +delta, -delta.
inline int64_t greedy_shift(int64_t n) { return (n & 1) ? (n + 1) / 2 : -(n / 2); }

}  // namespace

void ref_greedy_extend_right(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                             const uint8_t* subject, int64_t b0, int64_t ws, int64_t X, int64_t& best,
                             int64_t& query_end, int64_t& subject_end, int64_t query_size,
                             int64_t subject_size) {
  const int64_t L = std::min(wq, ws) - ctx.model.delta;
  if (L <= 0) return;
  const int64_t go = ctx.settings.gap_open;
  const int64_t ge = ctx.settings.gap_extend;
  const bool self = query == subject;
  int64_t score = 0;
  int64_t s = 0;
  int64_t s_best = 0;
  int64_t r = 0;
  for (int64_t n = 0;;) {
    // Steps whose pair lies inside both sequences; a self diagonal has none.
    const int64_t first = std::max({r, -a0, -(b0 + s)});
    const int64_t stop = (self && s == a0 - b0) || first != r
                             ? r
                             : std::min({L, query_size - a0, subject_size - b0 - s});
    int64_t i = r;
    // score(i) = score(i - 1) + S[query(a0 + i)][subject(b0 + i + s)]
    for (; i < stop; ++i) {
      score += ctx.matrix[query[a0 + i]][subject[b0 + i + s]];
      if (score < -X) break;
      if (score > best) {
        best = score;
        query_end = a0 + i + 1;
        subject_end = b0 + i + s + 1;
        s_best = s;
        r = i;
      }
    }
    if (i == L) return;
    if (++n > 2 * ctx.model.delta) return;
    s = greedy_shift(n);
    score = best + go + (s > s_best ? s - s_best : s_best - s) * ge;
  }
}

void ref_greedy_extend_left(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                            const uint8_t* subject, int64_t b0, int64_t ws, int64_t X, int64_t& best,
                            int64_t& query_start, int64_t& subject_start, int64_t query_size,
                            int64_t subject_size) {
  const int64_t L = std::min(wq, ws) - ctx.model.delta;
  if (L <= 0) return;
  const int64_t go = ctx.settings.gap_open;
  const int64_t ge = ctx.settings.gap_extend;
  const bool self = query == subject;
  int64_t score = 0;
  int64_t s = 0;
  int64_t s_best = 0;
  int64_t r = 0;
  for (int64_t n = 0;;) {
    // Steps i with query a0 - i and subject b0 - s - i inside both sequences.
    const int64_t start = r + 1;
    const int64_t first = std::max({start, a0 - query_size + 1, b0 - s - subject_size + 1});
    const int64_t stop = (self && s == b0 - a0) || first != start
                             ? start
                             : std::min({L, a0 + 1, b0 - s + 1});
    int64_t i = start;
    // score(i) = score(i - 1) + S[query(a0 - i)][subject(b0 - s - i)]
    for (; i < stop; ++i) {
      score += ctx.matrix[query[a0 - i]][subject[b0 - s - i]];
      if (score < -X) break;
      if (score > best) {
        best = score;
        query_start = a0 - i;
        subject_start = b0 - s - i;
        s_best = s;
        r = i;
      }
    }
    if (i >= L) return;
    if (++n > 2 * ctx.model.delta) return;
    s = greedy_shift(n);
    score = best + go + (s > s_best ? s - s_best : s_best - s) * ge;
  }
}

}  // namespace lumo::reference

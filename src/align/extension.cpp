// Gapped extension: banded X-drop dynamic programming over L-shaped layers,
// the bridge between two tuples, and the greedy pre-screen.
//
// Layer t holds the cells with min(i, j) = t; on diagonal k = j - i it has
// exactly one cell, (t, t + k) for k >= 0 and (t - k, t) for k < 0, so one
// band row indexed by diagonal holds a whole layer.
#include "align/extension.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "driver/messages.h"
#include "driver/run_settings.h"
#include "scoring/matrix.h"
#include "scoring/model_params.h"

namespace lumo {

namespace {

constexpr int64_t NEG = dp_minus_infinity;

// The four rows of one band (M and G of the previous and current layer) in
// the pass workspace, indexed by diagonal in [lo - 1, hi + 1]; the two end
// slots stay minus infinity so the outermost cells need no special case.
struct band_rows {
  int64_t* mp;
  int64_t* mc;
  int64_t* gp;
  int64_t* gc;
};

band_rows take_rows(feature& pass, int64_t lo, int64_t hi) {
  const int64_t width = hi - lo + 3;
  const std::size_t need = static_cast<std::size_t>(4 * width);
  // A bridge across a large length difference needs a wider band: grow once.
  if (pass.buffer01.size() < need)
    checked_resize(pass.buffer01, need, "feature->buffer01", "initialise_aligment()");
  int64_t* base = pass.buffer01.data() + (1 - lo);
  return {base, base + width, base + 2 * width, base + 3 * width};
}

// The layered dynamic programming of the extensions, best cell tracked (the
// bridge has its own kernel, bridge_dp, on the same layers).
// Left reads the cells at a0 - 1 - i and b0 - 1 - j instead of a0 + i, b0 + j.
// QueryFirst is the computing order of a layer for the best cell: ascending
// diagonals (query arm first) when wq < ws, descending otherwise.
//
// Each side of a layer is computed in one pass going outwards from the corner:
// M of a cell, then its G from the inner neighbour just computed and the outer
// one of the previous layer. A cut edge diagonal loses its values, so the G of
// the new edge cell is computed again without that outer neighbour.
template <bool Left, bool QueryFirst>
void layered_dp(const uint8_t* query, int64_t a0, int64_t wq, const uint8_t* subject, int64_t b0,
                int64_t ws, int64_t lo, int64_t hi, int64_t cut, int64_t* best, int64_t* query_out,
                int64_t* subject_out, feature& pass) {
  const int64_t go = settings.gap_open;
  const int64_t ge = settings.gap_extend;
  band_rows r = take_rows(pass, lo, hi);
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
    const int64_t g0 = std::max(std::max(gp[1], gp[-1]) + ge, std::max(mp[1], mp[-1]) + go);
    int64_t m0;
    {
      const int64_t* row = substitution_matrix[Left ? qb[-t] : qb[t]];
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
        const int64_t g = std::max(std::max(gp[k + 1], g_in) + ge, std::max(mp[k + 1], m_in) + go);
        mc[k] = m;
        gc[k] = g;
        m_in = m;
        g_in = g;
        const bool better = QueryFirst ? m > pos_max : m >= pos_max;
        pos_max = better ? m : pos_max;
        pos_k = better ? k : pos_k;
      }
    }
    // Query arm (k < 0), outwards.
    {
      const uint8_t col = Left ? sb[-t] : sb[t];
      const uint8_t* qp = Left ? qb - t : qb + t;
      int64_t m_in = m0;
      int64_t g_in = g0;
      for (int64_t k = -1; k >= kl; --k) {
        int64_t m = std::max(mp[k], gp[k]) + substitution_matrix[Left ? qp[k] : qp[-k]][col];
        m = k == kself ? NEG : m;
        const int64_t g = std::max(std::max(gp[k - 1], g_in) + ge, std::max(mp[k - 1], m_in) + go);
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

    // X-drop: drop an edge diagonal whose M fell below the cut in this and the previous layer.
    const int64_t lo0 = lo;
    const int64_t hi0 = hi;
    while (lo < 0 && mc[lo] < cut && mp[lo] < cut) {
      mp[lo] = mc[lo] = gp[lo] = gc[lo] = NEG;
      ++lo;
    }
    while (hi > 0 && mc[hi] < cut && mp[hi] < cut) {
      mp[hi] = mc[hi] = gp[hi] = gc[hi] = NEG;
      --hi;
    }
    if (lo == 0 && hi == 0) return;

    if ((lo != lo0 && lo == 0) || (hi != hi0 && hi == 0)) {
      // A side died down to the centre: the corner's G changes, and with it
      // every G of the other side.
      gc[0] = std::max(std::max(gp[1], gp[-1]) + ge, std::max(mp[1], mp[-1]) + go);
      const int64_t gh = std::min(hi, kh);
      for (int64_t k = 1; k <= gh; ++k)
        gc[k] = std::max(std::max(gp[k + 1], gc[k - 1]) + ge, std::max(mp[k + 1], mc[k - 1]) + go);
      const int64_t gl = std::max(lo, kl);
      for (int64_t k = -1; k >= gl; --k)
        gc[k] = std::max(std::max(gp[k - 1], gc[k + 1]) + ge, std::max(mp[k - 1], mc[k + 1]) + go);
    } else {
      if (hi != hi0 && hi <= kh)
        gc[hi] = std::max(std::max(gp[hi + 1], gc[hi - 1]) + ge,
                          std::max(mp[hi + 1], mc[hi - 1]) + go);
      if (lo != lo0 && lo >= kl)
        gc[lo] = std::max(std::max(gp[lo - 1], gc[lo + 1]) + ge,
                          std::max(mp[lo - 1], mc[lo + 1]) + go);
    }

    std::swap(mp, mc);
    std::swap(gp, gc);
  }
}

// The bridge's kernel: the layers of layered_dp without best-cell tracking,
// rightwards, returning the far corner; tuned for the short, narrow bands
// between two tuples. A cell keeps three values side by side: M,
// A = max(M, G) (what the next layer's M adds its pair score to) and
// B = max(G + ge, M + go) (what a neighbour's G takes from it). The G rule reads
// G(k) = max(B(inner neighbour), Bp(outer neighbour)), equal to the outwards
// rule exactly in integer arithmetic; G itself is never stored. A cleared cell
// holds M = A = NEG and B = max(NEG + ge, NEG + go), what NEG values give.
// The self-pair test is compiled in only when the identity diagonal lies in
// the band (it can only leave it).
template <bool SelfInBand>
int64_t bridge_dp(const uint8_t* query, int64_t a0, int64_t wq, const uint8_t* subject, int64_t b0,
                  int64_t ws, int64_t lo, int64_t hi, int64_t cut, feature& pass) {
  constexpr int64_t W = 3;  // values per cell: M, A, B
  const int64_t go = settings.gap_open;
  const int64_t ge = settings.gap_extend;
  const int64_t bneg = std::max(NEG + ge, NEG + go);
  const int64_t width = hi - lo + 3;
  // Two rows, then the matrix row offset of every query position of the window.
  const std::size_t need = static_cast<std::size_t>(2 * W * width + wq);
  if (pass.buffer01.size() < need)
    checked_resize(pass.buffer01, need, "feature->buffer01", "initialise_aligment()");
  int64_t* p = pass.buffer01.data() + W * (1 - lo);  // previous layer
  int64_t* c = p + W * width;                        // current layer
  int64_t* qoff = pass.buffer01.data() + 2 * W * width;
  for (int64_t i = 0; i < wq; ++i) qoff[i] = 32 * int64_t{query[a0 + i]};
  auto clear = [&](int64_t* row, int64_t k) {
    row[W * k] = row[W * k + 1] = NEG;
    row[W * k + 2] = bneg;
  };
  // A, B of a cell from its M and G.
  auto set_cell = [&](int64_t* row, int64_t k, int64_t m, int64_t g) {
    row[W * k] = m;
    row[W * k + 1] = std::max(m, g);
    row[W * k + 2] = std::max(g + ge, m + go);
  };

  // Layer -1: M = 0 on the centre, G = a leading gap of |k| positions elsewhere.
  // Layer 0 writes or clears every cell of the band, so of the current row
  // only the two end slots need setting.
  for (int64_t* row : {p, c}) {
    clear(row, lo - 1);
    clear(row, hi + 1);
  }
  for (int64_t k = lo; k <= hi; ++k)
    set_cell(p, k, k == 0 ? 0 : NEG, k == 0 ? NEG : go + ((k < 0 ? -k : k) - 1) * ge);

  const uint8_t* qb = query + a0;
  const uint8_t* sb = subject + b0;
  const int64_t kself = a0 - b0;
  const int64_t layers = std::min(wq, ws);

  for (int64_t t = 0; t < layers; ++t) {
    // Cells inside both the band and the region; only the last two diagonals
    // lost by the region can still hold values from two layers ago.
    const int64_t kl = std::max(lo, t - wq + 1);
    const int64_t kh = std::min(hi, ws - 1 - t);
    for (int64_t k = t >= 2 ? std::max(lo, kl - 2) : lo; k < kl; ++k) clear(c, k);
    for (int64_t k = t >= 2 ? std::min(hi, kh + 2) : hi; k > kh; --k) clear(c, k);

    const int64_t g0 = std::max(p[W + 2], p[-W + 2]);
    const int64_t* row = substitution_matrix[qb[t]];
    const uint8_t* sp = sb + t;
    int64_t m0 = p[1] + row[sp[0]];
    if constexpr (SelfInBand) m0 = kself == 0 ? NEG : m0;
    set_cell(c, 0, m0, g0);
    const int64_t b0c = c[2];
    {
      // Subject arm, k = 1..kh:
      // M(k) = Ap(k) + S[query(t)][subject(t + k)], G(k) = max(B(k - 1), Bp(k + 1))
      int64_t b_in = b0c;
      const int64_t* pk = p + W;
      int64_t* ck = c + W;
      for (int64_t k = 1; k <= kh; ++k, pk += W, ck += W) {
        int64_t m = pk[1] + row[sp[k]];
        if constexpr (SelfInBand) m = k == kself ? NEG : m;
        const int64_t g = std::max(b_in, pk[W + 2]);
        const int64_t b = std::max(g + ge, m + go);
        ck[0] = m;
        ck[1] = std::max(m, g);
        ck[2] = b;
        b_in = b;
      }
    }
    {
      // Query arm, k = -1..kl:
      // M(k) = Ap(k) + S[query(t - k)][subject(t)], G(k) = max(B(k + 1), Bp(k - 1))
      const int64_t* col = &substitution_matrix[0][sb[t]];
      const int64_t* qp = qoff + t;
      int64_t b_in = b0c;
      const int64_t* pk = p - W;
      int64_t* ck = c - W;
      for (int64_t k = -1; k >= kl; --k, pk -= W, ck -= W) {
        int64_t m = pk[1] + col[qp[-k]];
        if constexpr (SelfInBand) m = k == kself ? NEG : m;
        const int64_t g = std::max(b_in, pk[-W + 2]);
        const int64_t b = std::max(g + ge, m + go);
        ck[0] = m;
        ck[1] = std::max(m, g);
        ck[2] = b;
        b_in = b;
      }
    }

    // X-drop: drop an edge diagonal whose M fell below the cut in this and the previous layer.
    const int64_t lo0 = lo;
    const int64_t hi0 = hi;
    while (lo < 0 && c[W * lo] < cut && p[W * lo] < cut) {
      clear(p, lo);
      clear(c, lo);
      ++lo;
    }
    while (hi > 0 && c[W * hi] < cut && p[W * hi] < cut) {
      clear(p, hi);
      clear(c, hi);
      --hi;
    }
    if (lo == 0 && hi == 0) return cut;

    // G(k) = max(B(inner), Bp(outer)); a new G changes the cell's A and B.
    auto redo_g = [&](int64_t k, int64_t outer, int64_t inner) {
      set_cell(c, k, c[W * k], std::max(p[W * outer + 2], c[W * inner + 2]));
    };
    if ((lo != lo0 && lo == 0) || (hi != hi0 && hi == 0)) {
      // A side died down to the centre: the corner's G changes, and with it
      // every G of the other side.
      set_cell(c, 0, c[0], std::max(p[W + 2], p[-W + 2]));
      const int64_t gh = std::min(hi, kh);
      for (int64_t k = 1; k <= gh; ++k) redo_g(k, k + 1, k - 1);
      const int64_t gl = std::max(lo, kl);
      for (int64_t k = -1; k >= gl; --k) redo_g(k, k - 1, k + 1);
    } else {
      if (hi != hi0 && hi <= kh) redo_g(hi, hi + 1, hi - 1);
      if (lo != lo0 && lo >= kl) redo_g(lo, lo - 1, lo + 1);
    }
    std::swap(p, c);
  }
  const int64_t far = ws - wq;
  return p[W * far + 1];
}

}  // namespace

void ExtendRight(const uint8_t* query, int64_t a0, int64_t wq, const uint8_t* subject, int64_t b0,
                 int64_t ws, int64_t X, int64_t& best, int64_t& query_end, int64_t& subject_end,
                 feature& pass) {
  if (wq <= 0 || ws <= 0) return;
  if (wq < ws)
    layered_dp<false, true>(query, a0, wq, subject, b0, ws, -(delta + 1), delta + 1, -X,
                            &best, &query_end, &subject_end, pass);
  else
    layered_dp<false, false>(query, a0, wq, subject, b0, ws, -(delta + 1), delta + 1, -X,
                             &best, &query_end, &subject_end, pass);
}

void ExtendLeft(const uint8_t* query, int64_t a0, int64_t wq, const uint8_t* subject, int64_t b0,
                int64_t ws, int64_t X, int64_t& best, int64_t& query_start, int64_t& subject_start,
                feature& pass) {
  if (wq <= 0 || ws <= 0) return;
  if (wq < ws)
    layered_dp<true, true>(query, a0, wq, subject, b0, ws, -(delta + 1), delta + 1, -X,
                           &best, &query_start, &subject_start, pass);
  else
    layered_dp<true, false>(query, a0, wq, subject, b0, ws, -(delta + 1), delta + 1, -X,
                            &best, &query_start, &subject_start, pass);
}

int64_t BridgeTuples(const uint8_t* query, int64_t a0, int64_t g1, const uint8_t* subject,
                     int64_t b0, int64_t g2, int64_t bound, feature& pass) {
  const int64_t d = g2 > g1 ? g2 - g1 : g1 - g2;
  // With one gap empty the far corner is a start value: one leading gap of D.
  if (g1 == 0 || g2 == 0) return d == 0 ? 0 : settings.gap_open + (d - 1) * settings.gap_extend;
  // The longer gap's side of the band reaches the far corner's diagonal g2 - g1.
  const int64_t lo = g1 > g2 ? -(d + delta + 1) : -(delta + 1);
  const int64_t hi = g2 > g1 ? d + delta + 1 : delta + 1;
  // A self pair whose identity diagonal lies in the band takes the kernel with its test.
  const int64_t kself = a0 - b0;
  if (query == subject && kself >= lo && kself <= hi)
    return bridge_dp<true>(query, a0, g1, subject, b0, g2, lo, hi, -bound, pass);
  return bridge_dp<false>(query, a0, g1, subject, b0, g2, lo, hi, -bound, pass);
}

}  // namespace lumo

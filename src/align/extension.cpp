// Gapped extension: banded X-drop dynamic programming over L-shaped layers,
// the bridge between two tuples, and the greedy pre-screen.
//
// Layer t holds the cells with min(i, j) = t; on diagonal k = j - i it has
// exactly one cell, (t, t + k) for k >= 0 and (t - k, t) for k < 0, so one
// band row indexed by diagonal holds a whole layer.
#include "align/extension.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/messages.h"
#include "scoring/matrix.h"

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
void layered_dp(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                const uint8_t* subject, int64_t b0, int64_t ws, int64_t lo, int64_t hi, int64_t cut,
                int64_t* best, int64_t* query_out, int64_t* subject_out, feature& pass) {
  const int64_t go = ctx.settings.gap_open;
  const int64_t ge = ctx.settings.gap_extend;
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
        int64_t m = std::max(mp[k], gp[k]) + ctx.matrix[Left ? qp[k] : qp[-k]][col];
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
int64_t bridge_dp(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                  const uint8_t* subject, int64_t b0, int64_t ws, int64_t lo, int64_t hi, int64_t cut,
                  feature& pass) {
  constexpr int64_t W = 3;  // values per cell: M, A, B
  const int64_t go = ctx.settings.gap_open;
  const int64_t ge = ctx.settings.gap_extend;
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
    const int64_t* row = ctx.matrix[qb[t]];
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
      const int64_t* col = &ctx.matrix[0][sb[t]];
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

// The bridge on 16-bit lanes: the subject arm of a layer (k = 0 .. 15, the
// corner in lane 0) and the query arm (lane m for k = -1 - m) each in one or
// two 8-lane registers, kept across layers. M of a layer is one add per
// register (pair scores looked up 16 at a time in byte copies of the matrix);
// the cut works on the two edges; G, a max-plus prefix scan along each arm,
// is computed before the cut and mended after it. M is vec_neg exactly outside
// the band and the region; the other values there are never read. The caller
// checks that every score stays far inside 16 bits (NEG-derived lanes then
// stay below every real score and the cut), so the result equals bridge_dp's:
// a real far-corner score, minus infinity when the far corner's diagonal was
// cut, or the cut when the band dies.
constexpr int16_t vec_neg = INT16_MIN;
constexpr int64_t vec_lanes = 16;
constexpr int64_t vec_max_gap = 4096;

// keep_lanes[x + 1]: 32767 on lanes 0..x, vec_neg beyond (x = -1..15); min()
// with it clears the lanes past x.
struct lane_limits {
  alignas(16) int16_t v[vec_lanes + 1][vec_lanes];
};
constexpr lane_limits make_lane_limits() {
  lane_limits t{};
  for (int64_t x = -1; x < vec_lanes; ++x)
    for (int64_t j = 0; j < vec_lanes; ++j) t.v[x + 1][j] = j <= x ? INT16_MAX : vec_neg;
  return t;
}
constexpr lane_limits keep_lanes = make_lane_limits();

// 16 scores tab[idx[j]] for codes idx[j] < 32; when the matrix ignores the
// case, the shuffle's use of the low four bits is the whole lookup.
template <bool CaseFree>
__attribute__((target("ssse3,sse4.1"))) inline __m128i lookup32(const int8_t* tab, __m128i idx) {
  if constexpr (CaseFree) return _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(tab)), idx);
  const __m128i lo = _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(tab)), idx);
  const __m128i hi = _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(tab + 16)), idx);
  return _mm_blendv_epi8(lo, hi, _mm_cmpgt_epi8(idx, _mm_set1_epi8(15)));
}

// One layer's registers: per arm M, A = max(M, G) and B = max(G + ge, M + go),
// two 8-lane registers each (the second unused while the arm fits in 8).
struct vec_rows {
  __m128i sm[2], sa[2], sb[2];  // subject arm, lane k
  __m128i qm[2], qa[2], qb[2];  // query arm, lane m for k = -1 - m
};

// What every layer of one bridge reads.
struct vec_bridge {
  const uint8_t* sbuf;
  const uint8_t* qbuf;
  const ByteScores* scores;
  int64_t wq, ws, layers, cut;
  __m128i gov, gev, cutv, ge_step[3], ramp;
  __m128i self_s[2], self_q[2];
};

inline __m128i keep_reg(int64_t x, int h) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(keep_lanes.v[x + 1] + 8 * h));
}

// G(k) = max(X(k), G(k - 1) + ge) along an arm of N registers.
template <int N>
__attribute__((target("ssse3,sse4.1"))) inline void arm_scan(__m128i* g, const vec_bridge& c) {
  const __m128i neg = _mm_set1_epi16(vec_neg);
  for (int h = 0; h < N; ++h) g[h] = _mm_max_epi16(g[h], _mm_adds_epi16(_mm_alignr_epi8(g[h], neg, 14), c.ge_step[0]));
  for (int h = 0; h < N; ++h) g[h] = _mm_max_epi16(g[h], _mm_adds_epi16(_mm_alignr_epi8(g[h], neg, 12), c.ge_step[1]));
  for (int h = 0; h < N; ++h) g[h] = _mm_max_epi16(g[h], _mm_adds_epi16(_mm_alignr_epi8(g[h], neg, 8), c.ge_step[2]));
  if constexpr (N == 2) {
    // The second register continues from lane 7 of the first.
    const __m128i top = _mm_shufflehi_epi16(g[0], 0xFF);
    g[1] = _mm_max_epi16(g[1], _mm_adds_epi16(_mm_unpackhi_epi64(top, top), c.ramp));
  }
}

// After a cut, the lanes past `keep` of an arm of N registers take
// G = max(M(k - 1) + go, G(k - 1) + ge): the new edge's chain without the
// dropped outer neighbour (lanes beyond the edge are not read). `go` holds
// M + go of the arm, `go_below` what precedes its lane 0.
template <int N>
__attribute__((target("ssse3,sse4.1"))) inline void mend_edge(__m128i* g, const __m128i* go, __m128i go_below,
                                                             int64_t keep, const vec_bridge& c) {
  const __m128i neg = _mm_set1_epi16(vec_neg);
  for (int h = 0; h < N; ++h) {
    const __m128i go_in = _mm_alignr_epi8(go[h], h == 0 ? go_below : go[h - 1], 14);
    const __m128i g_in = _mm_alignr_epi8(g[h], h == 0 ? neg : g[h - 1], 14);
    const __m128i fix = _mm_cmpgt_epi16(keep_reg(keep, h), _mm_setzero_si128());
    g[h] = _mm_blendv_epi8(_mm_max_epi16(go_in, _mm_adds_epi16(g_in, c.gev)), g[h], fix);
  }
}

// Lanes of both cut tests: M below the cut in this and the previous layer.
template <int N>
__attribute__((target("ssse3,sse4.1"))) inline uint32_t dead_lanes(const __m128i* m, const __m128i* p, __m128i cutv) {
  const __m128i d0 = _mm_and_si128(_mm_cmpgt_epi16(cutv, m[0]), _mm_cmpgt_epi16(cutv, p[0]));
  const __m128i d1 = N == 2 ? _mm_and_si128(_mm_cmpgt_epi16(cutv, m[1]), _mm_cmpgt_epi16(cutv, p[1])) : _mm_setzero_si128();
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(d0, d1)));
}

// Layers from t on while the subject arm fits NS registers and the query arm
// NQ; returns the next layer (the band narrowed, or all layers done), or -1
// when the band died.
template <int NS, int NQ, bool SelfInBand, bool CaseFree>
__attribute__((target("ssse3,sse4.1"))) int64_t vec_layers(vec_rows& r, const vec_bridge& c, int64_t t,
                                                           int64_t& hi, int64_t& qlive) {
  const __m128i neg = _mm_set1_epi16(vec_neg);
  for (; t < c.layers; ++t) {
    if ((NS == 2 && hi < 8) || (NQ == 2 && qlive <= 8)) return t;
    // Lanes inside both the band and the region.
    const int64_t khs = std::min(hi, c.ws - 1 - t);
    const int64_t kq = std::min(qlive, c.wq - 1 - t) - 1;
    // M(k) = A(k) of the previous layer + S[query(t)][subject(t + k)] on the subject arm,
    // M(m) = Aq(m) + S[query(t + 1 + m)][subject(t)] on the query arm.
    const __m128i ssc = lookup32<CaseFree>(c.scores->rows[c.qbuf[t]],
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.sbuf + t)));
    const __m128i qsc = lookup32<CaseFree>(c.scores->cols[c.sbuf[t]],
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.qbuf + t + 1)));
    __m128i sm[2], qm[2];
    sm[0] = _mm_min_epi16(_mm_adds_epi16(r.sa[0], _mm_cvtepi8_epi16(ssc)), keep_reg(khs, 0));
    qm[0] = _mm_min_epi16(_mm_adds_epi16(r.qa[0], _mm_cvtepi8_epi16(qsc)), keep_reg(kq, 0));
    sm[1] = NS == 2 ? _mm_min_epi16(_mm_adds_epi16(r.sa[1], _mm_cvtepi8_epi16(_mm_srli_si128(ssc, 8))), keep_reg(khs, 1)) : neg;
    qm[1] = NQ == 2 ? _mm_min_epi16(_mm_adds_epi16(r.qa[1], _mm_cvtepi8_epi16(_mm_srli_si128(qsc, 8))), keep_reg(kq, 1)) : neg;
    if constexpr (SelfInBand) {
      for (int h = 0; h < NS; ++h) sm[h] = _mm_min_epi16(sm[h], c.self_s[h]);
      for (int h = 0; h < NQ; ++h) qm[h] = _mm_min_epi16(qm[h], c.self_q[h]);
    }

    // G is computed on the band before the cut, off the cut's path, and then
    // mended: a dropped diagonal only takes the gap candidate of its inner
    // neighbour, the new edge; when a whole side dies the corner changes, and
    // with it the other arm: G is then computed again on the cut band.
    // B rows of the previous layer, lanes past the band cleared (the values
    // past the band and the region are otherwise never read).
    __m128i sb[2], qb[2], sgo[2], qgo[2], g[2], h2[2], corner_fill;
    for (int h = 0; h < NS; ++h) sb[h] = _mm_min_epi16(r.sb[h], keep_reg(hi, h));
    for (int h = 0; h < NQ; ++h) qb[h] = _mm_min_epi16(r.qb[h], keep_reg(qlive - 1, h));
    if constexpr (NS == 1) sb[1] = neg;
    if constexpr (NQ == 1) qb[1] = neg;
    for (int h = 0; h < NS; ++h) sgo[h] = _mm_adds_epi16(sm[h], c.gov);
    for (int h = 0; h < NQ; ++h) qgo[h] = _mm_adds_epi16(qm[h], c.gov);
    auto arms_g = [&]() __attribute__((target("ssse3,sse4.1"))) {
      // Subject arm: X(k) = max(Bp(k + 1), M(k - 1) + go), X(0) = max(Bp(1), Bqp(0)),
      // then G(k) = max(X(k), G(k - 1) + ge).
      g[0] = _mm_max_epi16(_mm_alignr_epi8(sb[1], sb[0], 2), _mm_alignr_epi8(sgo[0], _mm_slli_si128(qb[0], 14), 14));
      if constexpr (NS == 2) g[1] = _mm_max_epi16(_mm_alignr_epi8(neg, sb[1], 2), _mm_alignr_epi8(sgo[1], sgo[0], 14));
      // The corner's B (lane 0), the query arm's inner neighbour: its G has no scan term.
      corner_fill = _mm_slli_si128(_mm_max_epi16(_mm_adds_epi16(g[0], c.gev), sgo[0]), 14);
      arm_scan<NS>(g, c);
      // Query arm: X(m) = max(Bqp(m + 1), Mq(m - 1) + go), X(0) = max(Bqp(1), B(corner)).
      h2[0] = _mm_max_epi16(_mm_alignr_epi8(qb[1], qb[0], 2), _mm_alignr_epi8(qgo[0], corner_fill, 14));
      if constexpr (NQ == 2) h2[1] = _mm_max_epi16(_mm_alignr_epi8(neg, qb[1], 2), _mm_alignr_epi8(qgo[1], qgo[0], 14));
      arm_scan<NQ>(h2, c);
    };
    arms_g();

    // X-drop: drop edge diagonals whose M fell below the cut in this and the
    // previous layer; the centre (lane 0) is never dropped on its own. Most
    // layers cut nothing: the band and G then stay as they are, and the next
    // layer does not wait for the cut's masks (a branch, not a data chain).
    const uint32_t sdead = dead_lanes<NS>(sm, r.sm, c.cutv);
    const uint32_t qdead = dead_lanes<NQ>(qm, r.qm, c.cutv);
    const bool scut = hi > 0 && ((sdead >> hi) & 1);
    const bool qcut = qlive > 0 && ((qdead >> (qlive - 1)) & 1);
    if (__builtin_expect(scut || qcut, 0)) {
      const int64_t hi0 = hi;
      const int64_t qlive0 = qlive;
      hi = 31 - __builtin_clz((~sdead & ((2u << hi) - 1)) | 1u);
      const uint32_t qleft = ~qdead & ((1u << qlive) - 1);
      qlive = qleft ? 32 - __builtin_clz(qleft) : 0;
      if (hi == 0 && qlive == 0) return -1;
      if ((hi == 0 && hi0 > 0) || (qlive == 0 && qlive0 > 0)) {
        for (int h = 0; h < NS; ++h) sb[h] = _mm_min_epi16(sb[h], keep_reg(hi, h));
        for (int h = 0; h < NQ; ++h) qb[h] = _mm_min_epi16(qb[h], keep_reg(qlive - 1, h));
        arms_g();
      } else {
        // The new edge lane of each arm loses its dropped outer neighbour.
        mend_edge<NS>(g, sgo, neg, hi < hi0 ? hi - 1 : vec_lanes - 1, c);
        mend_edge<NQ>(h2, qgo, corner_fill, qlive < qlive0 ? qlive - 2 : vec_lanes - 1, c);
      }
    }

    for (int h = 0; h < NS; ++h) {
      r.sm[h] = sm[h];
      r.sa[h] = _mm_max_epi16(sm[h], g[h]);
      r.sb[h] = _mm_max_epi16(_mm_adds_epi16(g[h], c.gev), sgo[h]);
    }
    for (int h = 0; h < NQ; ++h) {
      r.qm[h] = qm[h];
      r.qa[h] = _mm_max_epi16(qm[h], h2[h]);
      r.qb[h] = _mm_max_epi16(_mm_adds_epi16(h2[h], c.gev), qgo[h]);
    }
  }
  return t;
}

template <bool SelfInBand, bool CaseFree>
__attribute__((target("ssse3,sse4.1"))) int64_t bridge_vec(const SearchContext& ctx, const uint8_t* query,
                                                           int64_t a0, int64_t wq, const uint8_t* subject,
                                                           int64_t b0, int64_t ws, int64_t lo, int64_t hi,
                                                           int64_t cut) {
  const int64_t go = ctx.settings.gap_open;
  const int64_t ge = ctx.settings.gap_extend;
  const int64_t layers = std::min(wq, ws);
  // Window copies, with room for the 16-lane reads past their ends.
  alignas(16) uint8_t sbuf[vec_max_gap + 32];
  alignas(16) uint8_t qbuf[vec_max_gap + 32];
  const int64_t sn = std::min(ws, layers + vec_lanes);
  const int64_t qn = std::min(wq, layers + vec_lanes + 1);
  _mm_store_si128(reinterpret_cast<__m128i*>(sbuf + (sn & ~int64_t{15})), _mm_setzero_si128());
  _mm_store_si128(reinterpret_cast<__m128i*>(sbuf + (sn & ~int64_t{15}) + 16), _mm_setzero_si128());
  std::memcpy(sbuf, subject + b0, static_cast<std::size_t>(sn));
  _mm_store_si128(reinterpret_cast<__m128i*>(qbuf + (qn & ~int64_t{15})), _mm_setzero_si128());
  _mm_store_si128(reinterpret_cast<__m128i*>(qbuf + (qn & ~int64_t{15}) + 16), _mm_setzero_si128());
  std::memcpy(qbuf, query + a0, static_cast<std::size_t>(qn));

  vec_bridge c;  // every field set below
  c.sbuf = sbuf;
  c.qbuf = qbuf;
  c.scores = &ctx.bridge_scores;
  c.wq = wq;
  c.ws = ws;
  c.layers = layers;
  c.cut = cut;
  c.gov = _mm_set1_epi16(static_cast<int16_t>(go));
  c.gev = _mm_set1_epi16(static_cast<int16_t>(ge));
  c.cutv = _mm_set1_epi16(static_cast<int16_t>(cut));
  c.ge_step[0] = c.gev;
  c.ge_step[1] = _mm_set1_epi16(static_cast<int16_t>(2 * ge));
  c.ge_step[2] = _mm_set1_epi16(static_cast<int16_t>(4 * ge));
  const __m128i lane[2] = {_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15)};
  c.ramp = _mm_mullo_epi16(_mm_add_epi16(lane[0], _mm_set1_epi16(1)), c.gev);
  const __m128i neg = _mm_set1_epi16(vec_neg);
  const __m128i top = _mm_set1_epi16(INT16_MAX);
  // Layer -1: M = 0 on the centre, G = a leading gap of |k| positions
  // elsewhere (the caller's range check keeps go + 16 ge inside 16 bits):
  // subject lane j: A = go + (j - 1) ge (0 on the centre), B = go + j ge;
  // query lane j (|k| = j + 1): A = go + j ge, B = go + (j + 1) ge.
  vec_rows r;
  for (int h = 0; h < 2; ++h) {
    const __m128i gap = _mm_add_epi16(c.gov, _mm_mullo_epi16(lane[h], c.gev));  // go + j ge
    const __m128i s_in = keep_reg(hi, h);
    const __m128i q_in = keep_reg(-lo - 1, h);
    __m128i sa = _mm_sub_epi16(gap, c.gev);
    __m128i sm = neg;
    if (h == 0) {
      sa = _mm_blend_epi16(sa, _mm_setzero_si128(), 1);
      sm = _mm_blend_epi16(neg, _mm_setzero_si128(), 1);
    }
    r.sm[h] = _mm_min_epi16(sm, s_in);
    r.sa[h] = _mm_min_epi16(sa, s_in);
    r.sb[h] = _mm_min_epi16(gap, s_in);
    r.qm[h] = neg;
    r.qa[h] = _mm_min_epi16(gap, q_in);
    r.qb[h] = _mm_min_epi16(_mm_add_epi16(gap, c.gev), q_in);
    // The self pairs' lane: vec_neg there, 32767 elsewhere.
    c.self_s[h] = top;
    c.self_q[h] = top;
    if constexpr (SelfInBand) {
      const int64_t kself = a0 - b0;
      c.self_s[h] = _mm_blendv_epi8(top, neg, _mm_cmpeq_epi16(lane[h], _mm_set1_epi16(static_cast<int16_t>(kself))));
      c.self_q[h] = _mm_blendv_epi8(top, neg, _mm_cmpeq_epi16(lane[h], _mm_set1_epi16(static_cast<int16_t>(-1 - kself))));
    }
  }

  // Layers in the widest register count the band needs, narrowing as it does.
  int64_t qlive = -lo;  // live query-arm lanes 0 .. qlive - 1
  int64_t t = 0;
  while (t >= 0 && t < layers) {
    if (hi >= 8)
      t = qlive > 8 ? vec_layers<2, 2, SelfInBand, CaseFree>(r, c, t, hi, qlive)
                    : vec_layers<2, 1, SelfInBand, CaseFree>(r, c, t, hi, qlive);
    else
      t = qlive > 8 ? vec_layers<1, 2, SelfInBand, CaseFree>(r, c, t, hi, qlive)
                    : vec_layers<1, 1, SelfInBand, CaseFree>(r, c, t, hi, qlive);
  }
  if (t < 0) return cut;
  // The far corner: lane ws - wq of the subject arm, or lane wq - ws - 1 of the query arm.
  alignas(16) int16_t out[vec_lanes];
  const int64_t far = ws - wq;
  const bool subject_side = far >= 0;
  const int64_t far_lane = subject_side ? far : -far - 1;
  if (far_lane >= (subject_side ? hi + 1 : qlive)) return NEG;
  _mm_store_si128(reinterpret_cast<__m128i*>(out), subject_side ? r.sa[0] : r.qa[0]);
  _mm_store_si128(reinterpret_cast<__m128i*>(out + 8), subject_side ? r.sa[1] : r.qa[1]);
  return out[far_lane];
}

// Whether the 16-bit kernel computes this bridge exactly: the band fits the
// lanes, the windows the buffers, and every score stays far inside 16 bits
// (real scores lie within budget of 0, minus-infinity lanes gain at most
// max_abs per layer from -32768).
bool vector_bridge_fits(const SearchContext& ctx, int64_t wq, int64_t ws, int64_t lo, int64_t hi,
                        int64_t bound) {
  if (!ctx.bridge_scores.usable || hi >= vec_lanes || -lo > vec_lanes) return false;
  if (wq > vec_max_gap || ws > vec_max_gap) return false;
  const int64_t go = ctx.settings.gap_open;
  const int64_t ge = ctx.settings.gap_extend;
  if (go > 0 || ge > 0 || go < -4000 || ge < -400 || bound > 20000 || bound < -20000) return false;
  const int64_t layers = std::min(wq, ws);
  const int64_t budget = 4 * -go + 40 * -ge + 2 * (layers + 2) * ctx.bridge_scores.max_abs + std::abs(bound);
  return budget <= 30000;
}

}  // namespace

void ExtendRight(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                 const uint8_t* subject, int64_t b0, int64_t ws, int64_t X, int64_t& best, int64_t& query_end,
                 int64_t& subject_end, feature& pass) {
  if (wq <= 0 || ws <= 0) return;
  const int64_t delta = ctx.model.delta;
  if (wq < ws)
    layered_dp<false, true>(ctx, query, a0, wq, subject, b0, ws, -(delta + 1), delta + 1, -X, &best,
                            &query_end, &subject_end, pass);
  else
    layered_dp<false, false>(ctx, query, a0, wq, subject, b0, ws, -(delta + 1), delta + 1, -X, &best,
                             &query_end, &subject_end, pass);
}

void ExtendLeft(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                const uint8_t* subject, int64_t b0, int64_t ws, int64_t X, int64_t& best,
                int64_t& query_start, int64_t& subject_start, feature& pass) {
  if (wq <= 0 || ws <= 0) return;
  const int64_t delta = ctx.model.delta;
  if (wq < ws)
    layered_dp<true, true>(ctx, query, a0, wq, subject, b0, ws, -(delta + 1), delta + 1, -X, &best,
                           &query_start, &subject_start, pass);
  else
    layered_dp<true, false>(ctx, query, a0, wq, subject, b0, ws, -(delta + 1), delta + 1, -X, &best,
                            &query_start, &subject_start, pass);
}

namespace {

// The bridge's band: delta + 1 diagonals on the side where the shorter gap's
// sequence runs ahead, D + delta + 1 on the other, so that the longer gap's
// side reaches the far corner's diagonal g2 - g1.
void bridge_band(int64_t delta, int64_t g1, int64_t g2, int64_t& lo, int64_t& hi) {
  const int64_t d = g2 > g1 ? g2 - g1 : g1 - g2;
  lo = g1 > g2 ? -(d + delta + 1) : -(delta + 1);
  hi = g2 > g1 ? d + delta + 1 : delta + 1;
}

}  // namespace

bool vector_bridge_applies(const SearchContext& ctx, int64_t g1, int64_t g2, int64_t bound) {
  if (g1 == 0 || g2 == 0) return false;
  int64_t lo, hi;
  bridge_band(ctx.model.delta, g1, g2, lo, hi);
  return vector_bridge_fits(ctx, g1, g2, lo, hi, bound);
}

int64_t BridgeTuples(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t g1,
                     const uint8_t* subject, int64_t b0, int64_t g2, int64_t bound, feature& pass) {
  const int64_t d = g2 > g1 ? g2 - g1 : g1 - g2;
  // With one gap empty the far corner is a start value: one leading gap of D.
  if (g1 == 0 || g2 == 0) return d == 0 ? 0 : ctx.settings.gap_open + (d - 1) * ctx.settings.gap_extend;
  int64_t lo, hi;
  bridge_band(ctx.model.delta, g1, g2, lo, hi);
  // A self pair whose identity diagonal lies in the band takes the kernel with its test.
  const int64_t kself = a0 - b0;
  const bool self_in_band = query == subject && kself >= lo && kself <= hi;
  if (vector_bridge_fits(ctx, g1, g2, lo, hi, bound)) {
    if (ctx.bridge_scores.case_free) {
      if (self_in_band) return bridge_vec<true, true>(ctx, query, a0, g1, subject, b0, g2, lo, hi, -bound);
      return bridge_vec<false, true>(ctx, query, a0, g1, subject, b0, g2, lo, hi, -bound);
    }
    if (self_in_band) return bridge_vec<true, false>(ctx, query, a0, g1, subject, b0, g2, lo, hi, -bound);
    return bridge_vec<false, false>(ctx, query, a0, g1, subject, b0, g2, lo, hi, -bound);
  }
  if (self_in_band) return bridge_dp<true>(ctx, query, a0, g1, subject, b0, g2, lo, hi, -bound, pass);
  return bridge_dp<false>(ctx, query, a0, g1, subject, b0, g2, lo, hi, -bound, pass);
}

ByteScores make_bridge_scores(const ScoringMatrix& m) {
  ByteScores b;
  if (!__builtin_cpu_supports("ssse3") || !__builtin_cpu_supports("sse4.1")) return b;
  int64_t max_abs = 0;
  for (int x = 0; x < 32; ++x)
    for (int y = 0; y < 32; ++y) {
      const int64_t v = m[x][y];
      if (v < -127 || v > 127) return ByteScores{};
      max_abs = std::max(max_abs, v < 0 ? -v : v);
      b.rows[x][y] = static_cast<int8_t>(v);
      b.cols[y][x] = static_cast<int8_t>(v);
    }
  b.case_free = true;
  for (int x = 0; x < 32; ++x)
    for (int y = 0; y < 32; ++y)
      if (m[x][y] != m[x & 15][y & 15]) b.case_free = false;
  b.max_abs = max_abs;
  b.usable = true;
  return b;
}

}  // namespace lumo

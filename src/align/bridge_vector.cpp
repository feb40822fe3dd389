// The bridge on 16-bit lanes, SSSE3 and SSE4.1, chosen at run time: the
// layers of the scalar bridge kernel computed a whole arm at a time.
#include "align/bridge_vector.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "align/minus_infinity.h"
#include "scoring/matrix.h"

namespace lumo {

namespace {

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

// keep_lanes[x + 1]: 32767 on lanes 0..x, vec_neg beyond (x = -1..15); min()
// with it clears the lanes past x.
struct LaneLimits {
  alignas(16) int16_t v[vec_lanes + 1][vec_lanes];
};
constexpr LaneLimits make_lane_limits() {
  LaneLimits t{};
  for (int64_t x = -1; x < vec_lanes; ++x)
    for (int64_t j = 0; j < vec_lanes; ++j) t.v[x + 1][j] = j <= x ? INT16_MAX : vec_neg;
  return t;
}
constexpr LaneLimits keep_lanes = make_lane_limits();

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
struct VectorRows {
  __m128i sm[2], sa[2], sb[2];  // subject arm, lane k
  __m128i qm[2], qa[2], qb[2];  // query arm, lane m for k = -1 - m
};

// What every layer of one bridge reads.
struct VectorBridge {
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
__attribute__((target("ssse3,sse4.1"))) inline void arm_scan(__m128i* g, const VectorBridge& c) {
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
                                                              int64_t keep, const VectorBridge& c) {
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
__attribute__((target("ssse3,sse4.1"))) int64_t vec_layers(VectorRows& r, const VectorBridge& c, int64_t t,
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

}  // namespace

template <bool SelfInBand, bool CaseFree>
__attribute__((target("ssse3,sse4.1"))) int64_t bridge_vector(const SearchContext& ctx, const uint8_t* query,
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

  VectorBridge c;  // every field set below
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
  VectorRows r;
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
  if (far_lane >= (subject_side ? hi + 1 : qlive)) return dp_minus_infinity;
  _mm_store_si128(reinterpret_cast<__m128i*>(out), subject_side ? r.sa[0] : r.qa[0]);
  _mm_store_si128(reinterpret_cast<__m128i*>(out + 8), subject_side ? r.sa[1] : r.qa[1]);
  return out[far_lane];
}

template int64_t bridge_vector<false, false>(const SearchContext&, const uint8_t*, int64_t, int64_t,
                                             const uint8_t*, int64_t, int64_t, int64_t, int64_t, int64_t);
template int64_t bridge_vector<false, true>(const SearchContext&, const uint8_t*, int64_t, int64_t,
                                            const uint8_t*, int64_t, int64_t, int64_t, int64_t, int64_t);
template int64_t bridge_vector<true, false>(const SearchContext&, const uint8_t*, int64_t, int64_t,
                                            const uint8_t*, int64_t, int64_t, int64_t, int64_t, int64_t);
template int64_t bridge_vector<true, true>(const SearchContext&, const uint8_t*, int64_t, int64_t,
                                           const uint8_t*, int64_t, int64_t, int64_t, int64_t, int64_t);

}  // namespace lumo

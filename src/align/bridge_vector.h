// The bridge on 16-bit lanes, for the bridges whose scores stay far inside
// 16 bits (vector_bridge_fits); it gives the scalar kernel's scores.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "seed/search_context.h"

namespace lumo {

// Lanes of an arm (two 8-lane registers) and the longest window it copies.
inline constexpr int64_t vec_lanes = 16;
inline constexpr int64_t vec_max_gap = 4096;

// Whether the 16-bit kernel computes this bridge exactly: the band fits the
// lanes, the windows the buffers, and every score stays far inside 16 bits
// (real scores lie within budget of 0, minus-infinity lanes gain at most
// max_abs per layer from -32768).
inline bool vector_bridge_fits(const SearchContext& ctx, int64_t wq, int64_t ws, int64_t lo, int64_t hi,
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

// Far-corner score of the bridge over the windows query[a0, a0 + wq) and
// subject[b0, b0 + ws) in the band [lo, hi] with cut `cut`, as the scalar
// kernel gives it; only where vector_bridge_fits holds. SelfInBand: a self
// comparison whose identity diagonal lies in the band; CaseFree: the matrix
// ignores the case (ByteScores::case_free). Defined for all four choices.
template <bool SelfInBand, bool CaseFree>
__attribute__((target("ssse3,sse4.1"))) int64_t bridge_vector(const SearchContext& ctx, const uint8_t* query,
                                                              int64_t a0, int64_t wq, const uint8_t* subject,
                                                              int64_t b0, int64_t ws, int64_t lo, int64_t hi,
                                                              int64_t cut);

}  // namespace lumo

// The bridge between two tuples: the best global alignment of the gap between
// them in a band, by the layered dynamic programming of the extensions,
// computed by a scalar kernel or, where the scores fit 16 bits, a vector one.
#pragma once
#include <cstdint>

#include "seed/pass_record.h"
#include "scoring/matrix.h"
#include "seed/search_context.h"

namespace lumo {

// Score of the best global alignment of query[a0, a0 + g1) with
// subject[b0, b0 + g2) in the band, or -bound when the band dies out.
int64_t bridge_tuples(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t g1,
                      const uint8_t* subject, int64_t b0, int64_t g2, int64_t bound, PassRecord& pass);

// Byte copies of m for the vector bridge, built once with the context;
// unusable with scores beyond a byte or on a processor without SSSE3 and
// SSE4.1, and then every bridge takes the scalar kernel. Both give the same
// scores.
ByteScores make_bridge_scores(const ScoringMatrix& m);

// Whether bridge_tuples takes the vector kernel for these gaps and bound.
bool vector_bridge_applies(const SearchContext& ctx, int64_t g1, int64_t g2, int64_t bound);

}  // namespace lumo

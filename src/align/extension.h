// Gapped extension: banded X-drop dynamic programming computed layer by layer
// (L-shaped layers min(i, j) = t), the bridge between two tuples, and the
// greedy diagonal-hopping pre-screen of the extensions.
#pragma once
#include <cstdint>

#include "scoring/matrix.h"
#include "seed/pass_record.h"
#include "seed/search_context.h"

namespace lumo {

// Minus infinity of the dynamic programming.
inline constexpr int64_t dp_minus_infinity = -1056964608;

// Best extension to the right of (a0, b0) within windows wq x ws, band
// +-(delta + 1), cut -X. Raises `best` only on a strictly better cell and then
// sets the exclusive ends. Rows come from pass.buffer01.
void ExtendRight(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                 const uint8_t* subject, int64_t b0, int64_t ws, int64_t X, int64_t& best, int64_t& query_end,
                 int64_t& subject_end, feature& pass);

// Mirror of ExtendRight over positions a0 - 1 - i and b0 - 1 - j; an
// improvement sets the inclusive starts.
void ExtendLeft(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                const uint8_t* subject, int64_t b0, int64_t ws, int64_t X, int64_t& best,
                int64_t& query_start, int64_t& subject_start, feature& pass);

// Score of the best global alignment of query[a0, a0 + g1) with
// subject[b0, b0 + g2) in the band, or -bound when the band dies out.
int64_t BridgeTuples(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t g1,
                     const uint8_t* subject, int64_t b0, int64_t g2, int64_t bound, feature& pass);

// Byte copies of m for the vector bridge, built once with the context;
// unusable with scores beyond a byte or on a processor without SSSE3 and
// SSE4.1, and then every bridge takes the scalar kernel. Both give the same
// scores.
ByteScores make_bridge_scores(const ScoringMatrix& m);

// Whether BridgeTuples takes the vector kernel for these gaps and bound.
bool vector_bridge_applies(const SearchContext& ctx, int64_t g1, int64_t g2, int64_t bound);

// Greedy walks along the diagonals with shifts 0, +1, -1, ..., +delta, -delta.
// `query_size` and `subject_size` bound the sequences: a walk whose next pair
// lies outside either sequence ends there.
void GreedyExtendRight(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                       const uint8_t* subject, int64_t b0, int64_t ws, int64_t X, int64_t& best,
                       int64_t& query_end, int64_t& subject_end, int64_t query_size, int64_t subject_size);
void GreedyExtendLeft(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                      const uint8_t* subject, int64_t b0, int64_t ws, int64_t X, int64_t& best,
                      int64_t& query_start, int64_t& subject_start, int64_t query_size, int64_t subject_size);

}  // namespace lumo

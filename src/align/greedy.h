// The greedy pre-screen of the extensions: walks along the diagonals near the
// start pair, and the choice of the kernel behind them (the portable walk, or
// the SSE4.1 walk that scores 16 steps of a diagonal at once). Both kernels
// give the same results; tests and benchmarks compare them.
#pragma once
#include <cstdint>

#include "scoring/matrix.h"
#include "scoring/vector_tables.h"
#include "seed/search_context.h"

namespace lumo {

// Greedy walks along the diagonals with shifts 0, +1, -1, ..., +delta, -delta.
// `query_size` and `subject_size` bound the sequences: a walk whose next pair
// lies outside either sequence ends there.
void greedy_extend_right(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                         const uint8_t* subject, int64_t b0, int64_t ws, int64_t X, int64_t& best,
                         int64_t& query_end, int64_t& subject_end, int64_t query_size, int64_t subject_size);
void greedy_extend_left(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                        const uint8_t* subject, int64_t b0, int64_t ws, int64_t X, int64_t& best,
                        int64_t& query_start, int64_t& subject_start, int64_t query_size,
                        int64_t subject_size);

// False when the processor lacks `kernel` (automatic and portable are always there).
bool greedy_kernel_available(GreedyKernel kernel);

// The greedy walk's tables of a matrix, delta and gap costs, for `kernel`
// (automatic: SSE4.1 when the processor has it; a kernel the processor lacks
// gives the portable walk); built once with the search context.
GreedyTables make_greedy_tables(const ScoringMatrix& m, int64_t delta, int64_t gap_open, int64_t gap_extend,
                                GreedyKernel kernel);

}  // namespace lumo

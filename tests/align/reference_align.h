// Reference implementations of the alignment stage (the first, plain
// version), used by the tests to check that the tuned code gives the same
// results. Same arguments as the functions of align/extension.h,
// align/bridge.h, align/greedy.h and align/resolution.h.
#pragma once
#include <cstdint>

#include "align/ma.h"
#include "seed/pass_record.h"
#include "seed/search_context.h"
#include "seed/tuple.h"

namespace lumo::reference {

// Raises `best` only for a strictly higher cell; if none is found, `query_end` and `subject_end`
// keep the caller's values. Ends are exclusive. `pass.dp_rows` is scratch space, grown when the
// band needs more.
void ref_extend_right(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                      const uint8_t* subject, int64_t b0, int64_t ws, int64_t X, int64_t& best,
                      int64_t& query_end, int64_t& subject_end, PassRecord& pass);
// Reads downwards from a0 - 1 and b0 - 1, so the starts are inclusive: three pairs without a gap
// from a0 = 10 give `query_start` 7.
void ref_extend_left(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                     const uint8_t* subject, int64_t b0, int64_t ws, int64_t X, int64_t& best,
                     int64_t& query_start, int64_t& subject_start, PassRecord& pass);
// Returns the score at the far corner of the g1 by g2 region, or -bound once X-drop narrows the
// band to its centre diagonal. With one gap empty it is a plain gap cost: lengths 0 and 3 at
// -16/-4 give -24.
int64_t ref_bridge_tuples(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t g1,
                          const uint8_t* subject, int64_t b0, int64_t g2, int64_t bound, PassRecord& pass);
// Walks at most min(wq, ws) - delta steps per diagonal; each shifted walk restarts from the best
// cell, less a gap cost. The sizes keep reads inside both sequences.
void ref_greedy_extend_right(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                             const uint8_t* subject, int64_t b0, int64_t ws, int64_t X, int64_t& best,
                             int64_t& query_end, int64_t& subject_end, int64_t query_size,
                             int64_t subject_size);
// Steps count from 1, so a walk has one step fewer than to the right: windows of 142 with delta 6
// allow 135, not 136.
void ref_greedy_extend_left(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                            const uint8_t* subject, int64_t b0, int64_t ws, int64_t X, int64_t& best,
                            int64_t& query_start, int64_t& subject_start, int64_t query_size,
                            int64_t subject_size);

void ref_resolve_tuple_list(const SearchContext& ctx, TupleList* list, const uint8_t* query,
                            int64_t query_size, const uint8_t* subject, int64_t subject_size,
                            PassRecord& pass);
int64_t ref_tuple_score(const SearchContext& ctx, const Tuple& t, const uint8_t* query,
                        const uint8_t* subject, int64_t offset);
LocalAlignment* ref_new_alignment(int64_t query_start, int64_t subject_start, int64_t query_end,
                                  int64_t subject_end, TupleList* list, Tuple* predecessor, Tuple* first,
                                  Tuple* last, int64_t score, PassRecord& pass);
void ref_resolve_overlaps(Tuple& a, Tuple& b);
void ref_check_output_limit(const SearchContext& ctx, PassRecord& pass, int64_t score);

}  // namespace lumo::reference

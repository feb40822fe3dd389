// Tuple-list resolution into alignments.
#pragma once
#include <cstdint>

#include "align/ma.h"
#include "base/messages.h"
#include "scoring/matrix.h"
#include "seed/pass_record.h"
#include "seed/search_context.h"
#include "seed/tuple.h"

namespace lumo {

// Resolves one closed tuple list: every tuple ends in an alignment appended to the
// pass's list or is released. The caller releases the list record.
void resolve_tuple_list(const SearchContext& ctx, TupleList* list, const uint8_t* query, int64_t query_size,
                        const uint8_t* subject, int64_t subject_size, PassRecord& pass);

// Sum of S[subject][query] over the tuple's pairs; `offset` is the pass's
// diagonal offset still held in the tuple's diag.
int64_t tuple_score(const ScoringMatrix& m, const Tuple& t, const uint8_t* query, const uint8_t* subject,
                    int64_t offset);

// Score of joining tuple a to the later tuple b: the overlap cost when they
// overlap in a sequence, otherwise bridge_tuples with bound + xdrop.
int64_t bridge_score(const SearchContext& ctx, const Tuple& a, const Tuple& b, int64_t bound,
                     const uint8_t* query, const uint8_t* subject, PassRecord& pass);

// Builds the alignment of the chain first..last (unlinked from the list after
// `predecessor`, or from its head when null) and appends it to the pass.
LocalAlignment* new_alignment(int64_t query_start, int64_t subject_start, int64_t query_end,
                              int64_t subject_end, TupleList* list, Tuple* predecessor, Tuple* first,
                              Tuple* last, int64_t score, PassRecord& pass);

// Trims two consecutive tuples (a earlier) so that they no longer overlap;
// Trims two consecutive tuples (a earlier) so that they no longer overlap;
// false when b starts before a, with a warning on `messages` (none: standard
// error) unless `quiet`.
bool resolve_overlaps(Tuple& a, Tuple& b, MessageBuffer* messages = nullptr, bool quiet = false);

// Counts a candidate score in score_class_counts and raises the threshold past the -O limit.
void check_output_limit(const SearchContext& ctx, PassRecord& pass, int64_t score);

}  // namespace lumo

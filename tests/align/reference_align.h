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

void ref_ExtendRight(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                     const uint8_t* subject, int64_t b0, int64_t ws, int64_t X, int64_t& best,
                     int64_t& query_end, int64_t& subject_end, PassRecord& pass);
void ref_ExtendLeft(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                    const uint8_t* subject, int64_t b0, int64_t ws, int64_t X, int64_t& best,
                    int64_t& query_start, int64_t& subject_start, PassRecord& pass);
int64_t ref_BridgeTuples(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t g1,
                         const uint8_t* subject, int64_t b0, int64_t g2, int64_t bound, PassRecord& pass);
void ref_GreedyExtendRight(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                           const uint8_t* subject, int64_t b0, int64_t ws, int64_t X, int64_t& best,
                           int64_t& query_end, int64_t& subject_end, int64_t query_size,
                           int64_t subject_size);
void ref_GreedyExtendLeft(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                          const uint8_t* subject, int64_t b0, int64_t ws, int64_t X, int64_t& best,
                          int64_t& query_start, int64_t& subject_start, int64_t query_size,
                          int64_t subject_size);

void ref_ResolveTupleList(const SearchContext& ctx, TupleList* list, const uint8_t* query, int64_t query_size,
                          const uint8_t* subject, int64_t subject_size, PassRecord& pass);
int64_t ref_TupleScore(const SearchContext& ctx, const Tuple& t, const uint8_t* query, const uint8_t* subject,
                       int64_t offset);
MA* ref_CreateMA(int64_t query_start, int64_t subject_start, int64_t query_end, int64_t subject_end,
                 TupleList* list, Tuple* predecessor, Tuple* first, Tuple* last, int64_t score,
                 PassRecord& pass);
void ref_RESOLVE_OVERLAPS(Tuple& a, Tuple& b);
void ref_CheckOutputLimit(const SearchContext& ctx, PassRecord& pass, int64_t score);

}  // namespace lumo::reference

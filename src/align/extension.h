// Gapped extension: banded X-drop dynamic programming computed layer by layer
// (L-shaped layers min(i, j) = t) from a start pair outwards.
#pragma once
#include <cstdint>

#include "align/minus_infinity.h"
#include "seed/pass_record.h"
#include "seed/search_context.h"

namespace lumo {

// Best extension to the right of (a0, b0) within windows wq x ws, band
// +-(delta + 1), cut -X. Raises `best` only on a strictly better cell and then
// sets the exclusive ends. Rows come from pass.buffer01.
void extend_right(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                  const uint8_t* subject, int64_t b0, int64_t ws, int64_t X, int64_t& best,
                  int64_t& query_end, int64_t& subject_end, PassRecord& pass);

// Mirror of extend_right over positions a0 - 1 - i and b0 - 1 - j; an
// improvement sets the inclusive starts.
void extend_left(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                 const uint8_t* subject, int64_t b0, int64_t ws, int64_t X, int64_t& best,
                 int64_t& query_start, int64_t& subject_start, PassRecord& pass);

}  // namespace lumo

// The flush of a pass's closed tuple lists into resolution.
#pragma once
#include <cstdint>

#include "seed/pass_record.h"
#include "seed/search_context.h"

namespace lumo {

// Resolves (through pass.resolve_list) and releases the pass's closed tuple
// lists. Non-final: the lists whose tuples all end before scan_position -
// rho_delta_1, up to the fifth open list and never the list that was the
// tail; final: every list.
void flush_tuple_lists(const SearchContext& ctx, const uint8_t* query, int64_t query_size,
                       const uint8_t* chunk, int64_t chunk_size, bool final, PassRecord& pass);

}  // namespace lumo

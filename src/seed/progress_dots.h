// The progress dots of the scan on standard error.
#pragma once
#include <cstdint>

#include "seed/pass_record.h"
#include "seed/search_context.h"

namespace lumo {

// Prints the progress dots due at `position` of `total` on standard error:
// with one chunk selected 40 per strand pass (80 with one strand), otherwise
// the progress table's share of the pass's query chunk.
void show_progress_dots(const SearchContext& ctx, int64_t position, int64_t total, PassRecord& pass);
// How many dots show_progress_dots would print now (none printed, none counted).
int64_t progress_dots_due(const SearchContext& ctx, int64_t position, int64_t total, const PassRecord& pass);

}  // namespace lumo

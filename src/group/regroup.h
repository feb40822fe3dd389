// Grouping: joins neighbouring alignments of one strand pass.
#pragma once
#include "seed/pass_record.h"
#include "seed/search_context.h"

namespace lumo {

void regroup_pass(const SearchContext& ctx, PassRecord& pass);

}  // namespace lumo

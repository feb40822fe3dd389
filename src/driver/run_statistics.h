// The run statistics printed after the parameter summary.
#pragma once
#include <cstdint>
#include <cstdio>

#include "seed/pass_record.h"
#include "seed/search_context.h"

namespace lumo {

// Lambda, K, rho, delta, one block per pair of records (the second pair only
// with "-S" 0) and the wall-clock seconds, on `out`.
void write_run_statistics(const SearchContext& ctx, std::FILE* out, const PassRecord* const records[4],
                          int64_t wall_seconds);

}  // namespace lumo

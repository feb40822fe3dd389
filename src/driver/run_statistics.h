// The run statistics printed after the parameter summary.
#pragma once
#include <cstdint>
#include <cstdio>

#include "seed/pass_record.h"
#include "seed/search_context.h"

namespace lumo {

// Lambda, K, rho, delta, the block of the forward and reverse passes (with
// "-S" 0 followed by a block of zeros, a fixed part of that run's lines) and
// the wall-clock seconds, on `out`.
void write_run_statistics(const SearchContext& ctx, std::FILE* out, const PassRecord& forward,
                          const PassRecord& reverse, int64_t wall_seconds);

}  // namespace lumo

// Whether the output limit could have acted on a pass run ahead of its turn.
#pragma once
#include <cstdint>

namespace lumo {

// Whether a pass run ahead of its turn from an empty histogram (or the one
// its group started from) finds what it finds after the passes committed
// before it (their counts in `committed`; its own in `own`): the threshold is
// raised only for a class of candidate scores past the -O limit whose bound
// lies above the threshold, so if no class the pass met can pass the limit
// with the earlier counts, the limit never acted in either run.
inline bool limit_untouched(const int64_t committed[64], const int64_t own[64], int64_t threshold,
                            int64_t limit) {
  for (int i = 0; i < 64; ++i) {
    if (own[i] == 0 || committed[i] + own[i] <= limit) continue;
    if (static_cast<int64_t>((uint64_t{1} << i) - 1) > threshold) return false;
  }
  return true;
}

}  // namespace lumo

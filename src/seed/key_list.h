// Key-list index of one seed over a query chunk.
#pragma once
#include <cstdint>
#include <vector>

#include "base/huge_pages.h"
#include "seed/key_gather.h"
#include "seed/pass_record.h"
#include "seed/seed_set.h"

namespace lumo {

// Positions and offsets are held in 32 bits: chunks are limited to
// max_indexed_chunk bases (a longer one ends with the allocation message).
using KeyPosition = int32_t;
constexpr int64_t max_indexed_chunk = INT32_MAX - 1;

// Read at random by the scan: held in huge pages.
using KeyVector = std::vector<KeyPosition, HugePageAllocator<KeyPosition>>;

struct KeyList {
  KeyVector first;         // 2^w + 1 offsets into listcompress
  KeyVector listcompress;  // window end positions, key after key
};

// Indexes data[0 .. size) with seed `seed` of the set, its keys gathered by
// `gather`, trimming keys by `trim_ratio`; increments pass.keys_removed.
void build_key_list(const SeedSet& seeds, KeyGather gather, double trim_ratio, const uint8_t* data,
                    int64_t size, int64_t seed, KeyList& out, PassRecord& pass);

}  // namespace lumo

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
// The same, counting the keys trimmed in `keys_removed`.
void build_key_list(const SeedSet& seeds, KeyGather gather, double trim_ratio, const uint8_t* data,
                    int64_t size, int64_t seed, KeyList& out, int64_t& keys_removed);

// One sequence of a group indexed together: its symbols, its place in the
// group's positions (window ends base + 1 .. base + size) and the pass whose
// keys_removed counts the keys trimmed in it.
struct GroupMember {
  const uint8_t* query = nullptr;
  int64_t size = 0;
  int64_t base = 0;
  PassRecord* pass = nullptr;
};

// Indexes every member with seed `seed`, each trimmed by its own counts as
// build_key_list trims it alone, in one key list of group positions
// (base + window end; members in order, so each key's positions ascend).
// Members must not overlap.
void build_group_key_list(const SeedSet& seeds, KeyGather gather, double trim_ratio,
                          const std::vector<GroupMember>& members, int64_t seed, KeyList& out);

}  // namespace lumo

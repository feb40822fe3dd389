// Key-list index of one seed over a query chunk.
#pragma once
#include <cstdint>
#include <vector>

#include "driver/pass_record.h"

namespace lumo {

struct KeyList {
  std::vector<int64_t> first;         // 2^w + 1 offsets into listcompress
  std::vector<int64_t> listcompress;  // window end positions, key after key
};

// Indexes data[0 .. size) with seed `seed`; increments pass.keys_removed.
void CreateKeyList(const uint8_t* data, int64_t size, int64_t seed, KeyList& out, feature& pass);

}  // namespace lumo

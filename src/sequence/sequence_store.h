// One file's symbols back to back, its chunk table and its composition counts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace lumo {

struct SequenceStore {
  std::vector<uint8_t> data;             // symbol codes, chunk after chunk
  int64_t size = 0;                      // number of symbols
  int64_t nbchunks = 0;                  // at least 1 once loaded
  std::vector<std::string> chunkname;
  std::vector<std::string> record_id;    // first word of each header (the FASTA index name)
  std::vector<int64_t> chunksize;        // each at least 1
  std::vector<int64_t> chunkstart;       // offsets into data, without gaps
  int64_t base_count[4] = {0, 0, 0, 0};  // A, C, G, T (T includes U; both cases)
  int64_t triplet_count[64] = {};        // 16*first + 4*second + third
};

}  // namespace lumo

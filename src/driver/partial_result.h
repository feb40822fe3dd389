// The partial result of a search of some chunks of the first file, written
// by one run for a later merge (layout in doc/PARTIAL_RESULTS.md).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "align/ma.h"
#include "base/run_settings.h"
#include "scoring/matrix.h"
#include "seed/seed_set.h"
#include "seed/tuple.h"
#include "sequence/sequence_store.h"

namespace lumo {

inline constexpr char partial_magic[8] = {'L', 'U', 'M', 'O', 'P', 'R', 'T', '\n'};
inline constexpr uint32_t partial_version = 1;

// The counters and processor times of one strand's passes, in the order of
// the run statistics (`counter_fields`).
inline constexpr int pass_counter_count = 14;
struct PassCounters {
  int64_t value[pass_counter_count] = {};
};

// One alignment as the report needs it, with its tuples (the column walk
// rebuilds the gapped segments between them).
struct StoredAlignment {
  LocalAlignment alignment{};  // `next` and `tuples` are not used
  std::vector<Tuple> tuples;   // `next` and `serial` are not used
};

// A chunk's list, in its committed order.
struct StoredChunk {
  int64_t chunk = 0;
  std::vector<StoredAlignment> alignments;
};

// Symbols of a store from `start` on: the stretches that the alignments cover.
struct StoredSymbols {
  int64_t start = 0;
  std::vector<uint8_t> codes;
};

// A store without its symbols, and a checksum of them.
struct StoredInput {
  SequenceStore table;  // `data` empty
  uint32_t checksum = 0;
};

struct PartialResult {
  // What must agree between the parts of one search.
  RunSettings settings;  // the search's settings as given (the report's -d too)
  SeedSet seeds;
  ScoringMatrix matrix;
  StoredInput inputs[2];  // with one file only the second
  // This part.
  int64_t chunk_begin = 0;  // chunks [begin, end) of the first file, 0-based
  int64_t chunk_end = 0;
  int64_t histogram[2][64] = {};  // the output-limit histogram per strand
  PassCounters counters[2];
  int64_t wall_seconds = 0;
  std::vector<StoredChunk> chunks;
  std::vector<StoredSymbols> symbols[2];  // per store, in position order
};

// The bytes that must agree between the parts of one search: the settings
// (seeds and matrix included) and the inputs' tables and checksums.
struct PartIdentity {
  std::string settings;
  std::string inputs;
};

// The bytes of a partial result.
std::string encode_partial_result(const PartialResult& part);

// Reads and checks a partial result: its framing (magic, version, length,
// checksum; `check_sum` false skips the last for fuzzing) and that every
// value lies where a search puts it. On failure returns false and a reason
// ("it is truncated", ...). `identity` receives the bytes that must agree
// between parts.
bool decode_partial_result(std::string_view bytes, PartialResult& part, PartIdentity& identity,
                           std::string& reason, bool check_sum = true);

// Checksum of a store's symbols.
uint32_t store_checksum(const SequenceStore& store);

}  // namespace lumo

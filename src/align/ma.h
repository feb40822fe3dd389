// MA: one local alignment, pooled. MA lists are chained through `next` and
// handled as a head and a tail.
#pragma once
#include <cstdint>

#include "base/messages.h"
#include "base/pool.h"
#include "seed/tuple.h"

namespace lumo {

struct MA {
  MA* next;
  Tuple* tuples;  // first to last; diag = subject end - query end (no offset)
  int64_t query_start;    // inclusive
  int64_t subject_start;  // inclusive, chunk-relative
  int64_t query_end;      // exclusive
  int64_t subject_end;    // exclusive
  int64_t score;
  float entropy;
  float mutual_information;
  // Statistics over the final alignment (filled by the statistics walker).
  int64_t query_mutations[3];
  int64_t transitions;
  int64_t transversions;
  int64_t gap_columns;
  int64_t query_gap_bases;
  int64_t subject_gap_bases;
  int64_t query_gap_runs;
  int64_t subject_gap_runs;
  int64_t subject_mutations[3];
  int64_t query_chunk;
  int64_t subject_chunk;
  int8_t reverse;
};

inline Pool<MA> ma_pool;

// A zeroed MA; the failure message names `var` and `func`.
inline MA* allocate_ma(const char* var = "ma", const char* func = "CreateMA()") {
  MA* a = ma_pool.get();
  if (!a) allocation_error(var, func);
  return a;
}

// Releases an MA together with the tuples it owns.
inline void release_ma(MA* a) {
  if (!a) return;
  release_tuple_chain(a->tuples);
  a->tuples = nullptr;
  ma_pool.put(a);
}

}  // namespace lumo

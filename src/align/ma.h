// alignment: one local alignment, pooled. alignment lists are chained through `next` and
// handled as a head and a tail.
#pragma once
#include <cstdint>

#include "base/messages.h"
#include "base/pool.h"
#include "seed/pass_record.h"
#include "seed/tuple.h"

namespace lumo {

struct LocalAlignment {
  LocalAlignment* next;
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

// The alignment records of one pass. They live as long as the pass's owner
// keeps the workspace: alignments handed to the result list stay valid
// until the report is written.
struct AlignmentWorkspace {
  Pool<LocalAlignment> records;
};

// A zeroed alignment of the pass; the failure message names `var` and `func`.
inline LocalAlignment* allocate_ma(PassRecord& pass, const char* var = "ma",
                                   const char* func = "CreateMA()") {
  LocalAlignment* a = pass.alignment->records.get();
  if (!a) allocation_error(var, func);
  return a;
}

// Releases an alignment of the pass together with the tuples it owns.
inline void release_ma(PassRecord& pass, LocalAlignment* a) {
  if (!a) return;
  release_tuple_chain(pass.tuples, a->tuples);
  a->tuples = nullptr;
  pass.alignment->records.put(a);
}

}  // namespace lumo

// The record of one strand pass: its input, results, counters,
// timings and workspaces. Four are allocated at start; counters and times are
// never reset between chunks.
#pragma once
#include <cstdint>
#include <vector>

#include "seed/tuple.h"

namespace lumo {

struct LocalAlignment;
struct AlignmentWorkspace;
struct GroupingWindow;
struct SearchContext;
struct StatisticsWorkspace;
struct PassRecord;
struct MessageBuffer;
struct ProgressWatch;
class ClosedListResolver;
class JobQueue;

// What the scan does with a closed tuple list: resolves it into the pass's
// alignments (the caller then releases what the list still holds).
using ListResolver = void (*)(const SearchContext& ctx, TupleList* list, const uint8_t* query,
                              int64_t query_size, const uint8_t* subject, int64_t subject_size,
                              PassRecord& pass);

struct PassRecord {
  const uint8_t* query = nullptr;  // first symbol of the query chunk of this pass
  int64_t query_size = 0;
  int64_t reverse = 0;  // 0 forward, 1 reverse-complement pass
  int64_t diagonal_offset = 0;
  std::vector<int64_t> dp_rows;  // dynamic-programming workspace (reserve_dp_rows)
  int64_t dots_printed = 0;
  int64_t score_class_counts[64] = {};  // candidate scores by bit length (output limit)
  int64_t score_threshold = 0;
  // A pass run ahead of its turn (a record of a group) prints nothing while
  // it resolves: what would be printed marks it failed, and it runs again
  // in its turn.
  bool ahead_of_turn = false;
  bool ahead_failed = false;
  TupleList* tuple_lists_head = nullptr;
  TupleList* tuple_lists_tail = nullptr;
  LocalAlignment* ma_head = nullptr;
  LocalAlignment* ma_tail = nullptr;
  int64_t scan_position = 0;
  int64_t subject_chunk = 0;
  int64_t query_chunk = 0;
  int64_t clock_stamp = 0;  // processor time (us) at the last stage boundary

  int64_t time_preprocessing = 0;
  int64_t time_chaining = 0;
  int64_t time_alignment = 0;
  int64_t time_postprocessing = 0;

  int64_t keys_removed = 0;
  int64_t single_hits = 0;
  int64_t single_hit_tests = 0;
  int64_t single_hit_extensions = 0;
  int64_t alignments_tested = 0;
  int64_t chains_built = 0;
  int64_t alignments_detected = 0;
  int64_t grouping_tests = 0;
  int64_t alignments_postprocessed = 0;
  int64_t alignments_linked = 0;
  // Hits that no other hit came near, passed over by a scan on two threads
  // (counted in single_hits all the same; not printed).
  int64_t hits_passed_over = 0;

  // Grouping window (64-bit so that large inputs and coefficients never overflow).
  int64_t window_size = 0;
  int64_t window_border = 0;

  // Records of the pass: its tuples and tuple lists here, its alignments and
  // the grouping workspace with the pass's owner, which links them.
  TuplePools tuples;
  AlignmentWorkspace* alignment = nullptr;
  GroupingWindow* grouping = nullptr;
  ListResolver resolve_list = nullptr;  // none: closed lists are only released
  // When set, the flushes hand their closed lists to it in place of resolve_list.
  ClosedListResolver* batch_resolver = nullptr;
  // Helper threads the scan may hand the reading of its key lists to (a
  // long job); none: the scan runs on the pass's thread alone.
  JobQueue* helper_jobs = nullptr;
  // The statistics walk's tables and counters, of the thread that finishes the pass.
  StatisticsWorkspace* statistics = nullptr;
  MessageBuffer* messages = nullptr;        // the pass's messages; none: standard error
  ProgressWatch* progress_watch = nullptr;  // set when another thread shows its dots as they come
};

}  // namespace lumo

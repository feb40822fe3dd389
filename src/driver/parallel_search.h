// The search of the first file's chunks on a pool of threads, committed in
// chunk order by one owner, so that the result never depends on the number
// of threads.
#pragma once
#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "align/batch_resolution.h"
#include "align/ma.h"
#include "base/messages.h"
#include "base/threads.h"
#include "driver/driver.h"
#include "group/window.h"
#include "output/traceback.h"
#include "seed/output_limit.h"
#include "seed/pass_record.h"
#include "seed/progress_dots.h"
#include "seed/search_context.h"
#include "seed/tuple.h"
#include "sort/sort.h"

namespace lumo {

// The workspaces one thread lends to the strand passes it runs, one pass at a
// time, and to the tasks it runs for passes of other threads (tuple lists to
// resolve, alignments to filter); the statistics workspace of its passes is
// that of `resolution`. The
// tuples and alignments of every pass it ran stay in its pools, so it lives
// until the report is written.
struct PassWorkspace {
  TuplePools tuples;
  std::vector<int64_t> dp_rows;
  AlignmentWorkspace alignments;
  GroupingWindow grouping;
  ResolutionWorkspace resolution;
};

// One strand pass of one chunk, in the order of a one-thread run.
struct PlannedPass {
  int64_t chunk;
  int64_t reverse;  // 0 forward, 1 reverse complement
  int64_t threshold;
  bool stage_lines;  // the pass that shows the progress lines of the stages
};

// A pass's own record (counters from zero) and messages.
struct PassResult {
  PassRecord record;
  MessageBuffer messages;
  ProgressWatch watch;  // what the committing thread shows while the pass runs
  std::exception_ptr error;
  bool done = false;
};

// A workspace for one thread, its DP rows at their starting size.
std::unique_ptr<PassWorkspace> new_pass_workspace();

// A cleared pass result; its messages go straight to standard error when `live`.
std::unique_ptr<PassResult> new_result(bool live);

// Runs pass p on its result's record with the thread's workspace, the
// output-limit histogram starting from `histogram` (null: empty); its closed
// tuple lists go in batches to the helpers of `helpers` when there is a queue.
void run_pass(const SearchContext& ctx, const PlannedPass& p, PassWorkspace& w, PassResult& out,
              const int64_t* histogram, ResolutionQueue* helpers);

// Starts one thread per workspace running work(workspace), as many as the
// system lets start; returns how many started.
template <class Work>
std::size_t start_workers(std::vector<std::thread>& workers, const std::vector<PassWorkspace*>& workspaces,
                          Work work) {
  return start_threads(workers, workspaces.size(), [&](std::size_t k) {
    PassWorkspace* w = workspaces[k];
    return [work, w] { work(*w); };
  });
}

// The alignments of one committed chunk: both strands merged, and sorted
// when the sort code sorts chunk lists.
struct ChunkAlignments {
  int64_t chunk;
  LocalAlignment* head;
  LocalAlignment* tail;
};

// What a search keeps until its report: the counters and processor times of
// its committed passes per strand (forward, reverse), the output-limit
// histogram of each strand's committed passes, and the workspaces of every
// thread that ran passes (they own the alignments of the result list). A
// search of part of the chunks for a later merge keeps each chunk's list
// apart (`keep_chunk_lists`) instead of merging it into the result list.
struct SearchRun {
  PassRecord totals[2];
  int64_t histogram[2][64] = {};
  bool keep_chunk_lists = false;
  std::vector<ChunkAlignments> chunk_lists;
  std::vector<std::unique_ptr<PassWorkspace>> workspaces;
};

// The chunks [begin, end) of the first file that a run searches: the one of
// -S, those of --chunks, or all.
struct ChunkRange {
  int64_t begin;
  int64_t end;
};
// Ends the run with the command-line error of -S or --chunks when the chunks
// do not exist.
ChunkRange selected_chunks(const SearchContext& ctx);

// The search of every selected chunk of the first file on `threads` threads:
// both strand passes of each chunk, merged into `results` in chunk order and
// sorted by -s. The passes' messages reach standard error in the order of a
// one-thread run; with one thread they are written as they come.
void search_chunks(const SearchContext& ctx, int64_t threads, SearchRun& run, ResultList& results);

// The warning for chunk c of the first file, too small to be indexed and
// skipped (with every chunk selected).
void warn_chunk_skipped(const SearchContext& ctx, int64_t c);

// Merges the strand lists of chunk c, sorts them when the sort code asks,
// and merges them into `results` (or keeps them apart in `run`).
void commit_chunk(const SearchContext& ctx, int64_t c, PassRecord& fwd, PassRecord& rev, SearchRun& run,
                  ResultList& results);

// The counters and processor times of a pass record that the run statistics
// print, in their order.
template <class Record>
auto counter_fields(Record& p) {
  return std::array{&p.keys_removed,          &p.single_hits,         &p.single_hit_tests,
                    &p.single_hit_extensions, &p.alignments_tested,   &p.chains_built,
                    &p.alignments_detected,   &p.grouping_tests,      &p.alignments_postprocessed,
                    &p.alignments_linked,     &p.time_preprocessing,  &p.time_chaining,
                    &p.time_alignment,        &p.time_postprocessing};
}

// Adds the counters and processor times of pass `p` to `total`.
void add_counters(PassRecord& total, const PassRecord& p);

}  // namespace lumo

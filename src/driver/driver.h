// The program's top level.
#pragma once
#include <memory>

#include "align/alignment_walk.h"
#include "align/ma.h"
#include "align/resolution.h"
#include "group/window.h"
#include "seed/pass_record.h"
#include "seed/search_context.h"
#include "sort/sort.h"

namespace lumo {

// Runs the whole program; returns 0 at the normal end, exits on every error.
int lumo_main(int argc, char** argv);

// Puts every process-wide table back to its state at program start (settings,
// seeds, stores, result list, pools), closing a "-o" file left open, so that
// lumo_main can run again in the same process (test and fuzz harnesses).
void reset_run_state();

// The read-only context of a search, taken from the run's tables once they
// are final (after the command line, the inputs and the scoring set-up).
std::unique_ptr<SearchContext> build_search_context();

// Everything one strand pass writes: its record (inputs, lists, counters,
// tuples) and the workspaces of its alignments and of the grouping, linked
// from the record, with the resolution of its closed tuple lists. It owns the
// alignments of its pass, so it lives until the report is written.
struct StrandPass : PassRecord {
  AlignmentWorkspace alignment_workspace;
  GroupingWindow grouping_workspace;
  SegmentTables segment_workspace;

  StrandPass() { link(); }
  StrandPass(const StrandPass&) = delete;
  StrandPass& operator=(const StrandPass&) = delete;

  // Back to a cleared pass; every record of the pass is dropped.
  void clear() {
    static_cast<PassRecord&>(*this) = PassRecord{};
    alignment_workspace = AlignmentWorkspace{};
    grouping_workspace = GroupingWindow{};
    segment_workspace = SegmentTables{};
    link();
  }

 private:
  void link() {
    alignment = &alignment_workspace;
    grouping = &grouping_workspace;
    segment_tables = &segment_workspace;
    resolve_list = &resolve_tuple_list;
  }
};

// A cleared strand pass with its workspaces allocated.
std::unique_ptr<StrandPass> new_strand_pass();

// The progress lines of the strand passes: each is shown once in a run,
// when the second pass reaches it (with one chunk selected).
struct RunProgress {
  int64_t passes_reached[6] = {};
};

// Reads the command line and the inputs, sets up the scores and the seed
// model, and returns the context of the search. The set-up writes the
// process-wide tables, so one runs at a time; the context it returns is
// read-only and may serve searches on several threads.
std::unique_ptr<SearchContext> set_up_search(int argc, char** argv);

// The search of every selected chunk of the first file: both strand passes of
// each chunk, merged into `results` in chunk order and sorted by -s.
void search_chunks(const SearchContext& ctx, StrandPass& fwd, StrandPass& rev, RunProgress& progress,
                   ResultList& results);

// One strand pass on a prepared record: hit detection and resolution,
// grouping, filtering, sorting.
void run_strand_pass(const SearchContext& ctx, PassRecord& f, RunProgress& progress);
// The end of a strand pass whose lists are resolved: grouping, filtering, sorting.
void finish_strand_pass(const SearchContext& ctx, PassRecord& f, RunProgress& progress);

// Resets a record for a new pass over chunk c of the first store.
void prepare_pass(PassRecord& f, const uint8_t* query, int64_t size, int64_t reverse, int64_t c,
                  int64_t threshold);

}  // namespace lumo

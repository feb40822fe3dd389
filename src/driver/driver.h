// The program's top level.
#pragma once
#include <ctime>
#include <memory>
#include <vector>

#include "align/alignment_statistics.h"
#include "align/alignment_walk.h"
#include "align/batch_resolution.h"
#include "align/ma.h"
#include "align/resolution.h"
#include "driver/command_line.h"
#include "group/window.h"
#include "seed/pass_record.h"
#include "seed/search_context.h"
#include "sort/sort.h"

namespace lumo {

// Runs the whole program; returns 0 at the normal end, exits on every error.
int lumo_main(int argc, char** argv);

// Builds the kernel byte tables of a context from its matrix, delta, gap
// costs and greedy kernel choice; the last step of every context's set-up.
void finish_search_context(SearchContext& ctx);

// A search ready to run: the command line's values (owning the "-o" stream),
// the sequences read, the reverse complement of the first store and the
// context that reads them. It is neither copied nor moved: the context points
// into it.
struct PreparedSearch {
  RunOptions options;
  SequenceStore stores[2];
  std::vector<uint8_t> first_reverse;
  SearchContext context;

  PreparedSearch() = default;
  PreparedSearch(const PreparedSearch&) = delete;
  PreparedSearch& operator=(const PreparedSearch&) = delete;
};

// Everything one strand pass writes: its record (inputs, lists, counters,
// tuples) and the workspaces of its alignments and of the grouping, linked
// from the record, with the resolution of its closed tuple lists. It owns the
// alignments of its pass, so it lives until the report is written.
struct StrandPass : PassRecord {
  AlignmentWorkspace alignment_workspace;
  GroupingWindow grouping_workspace;
  StatisticsWorkspace statistics_workspace;

  StrandPass() { link(); }
  StrandPass(const StrandPass&) = delete;
  StrandPass& operator=(const StrandPass&) = delete;

  // Back to a cleared pass; every record of the pass is dropped.
  void clear() {
    static_cast<PassRecord&>(*this) = PassRecord{};
    alignment_workspace = AlignmentWorkspace{};
    grouping_workspace = GroupingWindow{};
    statistics_workspace = StatisticsWorkspace{};
    link();
  }

 private:
  void link() {
    alignment = &alignment_workspace;
    grouping = &grouping_workspace;
    statistics = &statistics_workspace;
    resolve_list = &resolve_tuple_list;
  }
};

// A cleared strand pass with its workspaces allocated.
std::unique_ptr<StrandPass> new_strand_pass();

// Reads the inputs that `options` name, sets up the scores and the seed model
// and fills `search` with them; the set-up writes nothing else, so several
// may run at once, and the context is read-only afterwards (it may serve
// searches on several threads).
void set_up_search(RunOptions options, PreparedSearch& search);
// The same from a command line.
void set_up_search(int argc, char** argv, PreparedSearch& search);
// The same with the stores given (with one file, `first` is not used: the
// second store serves as both) in place of reading the files.
void set_up_search(RunOptions options, SequenceStore first, SequenceStore second, PreparedSearch& search);

// The end of a strand pass whose lists are resolved: grouping, filtering
// (in blocks on the threads serving `helpers`, when there is a queue), sorting.
void finish_strand_pass(const SearchContext& ctx, PassRecord& f, bool stage_lines,
                        ResolutionQueue* helpers = nullptr);

// Resets a record for a new pass over chunk c of the first store.
void prepare_pass(PassRecord& f, const uint8_t* query, int64_t size, int64_t reverse, int64_t c,
                  int64_t threshold);
// One strand pass on a prepared record: hit detection and resolution,
// grouping, filtering, sorting. With `stage_lines` its messages include the
// progress lines of the stages after the scan; its filtering may use `helpers`.
void run_strand_pass(const SearchContext& ctx, PassRecord& f, bool stage_lines,
                     ResolutionQueue* helpers = nullptr);

// The end of a run: the report of `results` (when `report`), then the
// parameter summary and the run statistics of `totals` (forward, reverse)
// on standard error, the real time counted from `wall_start` plus
// `earlier_seconds`; a failed write ends the run.
void finish_run(const SearchContext& ctx, const LocalAlignment* results, int64_t threads,
                const PassRecord (&totals)[2], std::time_t wall_start, int64_t earlier_seconds, bool report);

}  // namespace lumo

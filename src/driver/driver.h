// The program's top level.
#pragma once
#include <memory>

#include "driver/pass_record.h"
#include "seed/search_context.h"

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

// A cleared strand pass record with its workspaces allocated.
std::unique_ptr<feature> InitFeature();

// One strand pass on a prepared record: hit detection and resolution,
// grouping, filtering, sorting.
void run_strand_pass(const SearchContext& ctx, feature& f);

}  // namespace lumo

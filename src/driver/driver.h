// The program's top level.
#pragma once
#include <memory>

#include "driver/pass_record.h"

namespace lumo {

// Runs the whole program; returns 0 at the normal end, exits on every error.
int lumo_main(int argc, char** argv);

// A cleared strand pass record with its workspaces allocated.
std::unique_ptr<feature> InitFeature();

// One strand pass on a prepared record: hit detection and resolution,
// grouping, filtering, sorting.
void run_strand_pass(feature& f);

}  // namespace lumo

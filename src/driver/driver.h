// The program's top level.
#pragma once

namespace lumo {

// Runs the whole program; returns 0 at the normal end, exits on every error.
int lumo_main(int argc, char** argv);

}  // namespace lumo

// Placeholder until this stage is built.
#include "output/display.h"

namespace lumo {

void display_alignment(const uint8_t*, const uint8_t*, const MA&) {}

}  // namespace lumo

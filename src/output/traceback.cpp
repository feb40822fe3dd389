// Placeholder until this stage is built.
#include "output/traceback.h"

namespace lumo {

void initialise_aligment(int64_t, feature&) {}
void alignment_statistics(const uint8_t*, const uint8_t*, MA&, feature&) {}
void write_psl_blocks(const uint8_t*, const uint8_t*, const MA&, int) {}

}  // namespace lumo

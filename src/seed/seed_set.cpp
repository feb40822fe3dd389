// Placeholder until this stage is built.
#include "seed/seed_set.h"

namespace lumo {

void install_default_seeds() {}
void InitSeedPatterns() {}
bool SeedKey(int64_t, const uint8_t*, int64_t*) { return false; }
void initialise_deltashift() {}

}  // namespace lumo

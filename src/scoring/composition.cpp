// Placeholder until this stage is built.
#include "scoring/composition.h"

namespace lumo {

void computeWordMutationProbabilities(const int64_t*) {}
void computeNucleotideFrequencies(int64_t*) {}
void computePairProbabilities() {}
int adjustMatrixToComposition() { return 0; }

}  // namespace lumo

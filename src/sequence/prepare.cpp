// Placeholder until this stage is built.
#include "sequence/prepare.h"

namespace lumo {

void CreateDataReverseComplement(const SequenceStore&, std::vector<uint8_t>&) {}
std::vector<int64_t> ComputeDotsTable(int64_t, const std::vector<int64_t>&) { return {}; }
double Entropy(const uint8_t*, int64_t, int64_t, int64_t) { return 0.0; }

}  // namespace lumo

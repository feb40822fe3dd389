// Placeholder until this stage is built.
#include "sort/filter.h"

namespace lumo {

void filter_alignments(feature&, const uint8_t*, const uint8_t*, const int64_t*) {}

}  // namespace lumo

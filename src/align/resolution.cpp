// Placeholder until this stage is built.
#include "align/resolution.h"

namespace lumo {

void ResolveTupleList(TupleList*, const uint8_t*, int64_t, const uint8_t*, int64_t, feature&) {}

}  // namespace lumo

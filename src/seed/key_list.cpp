// Placeholder until this stage is built.
#include "seed/key_list.h"

namespace lumo {

void CreateKeyList(const uint8_t*, int64_t, int64_t, KeyList&, feature&) {}

}  // namespace lumo

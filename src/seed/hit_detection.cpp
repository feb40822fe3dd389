// Placeholder until this stage is built.
#include "seed/hit_detection.h"

namespace lumo {

void Assemble(const uint8_t*, int64_t, const uint8_t*, int64_t, int64_t, const std::vector<std::string>&,
              const std::vector<int64_t>&, const std::vector<int64_t>&, feature&) {}
void Assemble_self(const uint8_t*, int64_t, feature&) {}
void Assemble_reverse_self(const uint8_t*, const uint8_t*, int64_t, feature&) {}

}  // namespace lumo

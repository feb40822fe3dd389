// Placeholder until this stage is built.
#include "scoring/matrix.h"

namespace lumo {

void buildSubstitutionMatrix() {}
void fillSubstitutionMatrix(const int64_t*) {}

}  // namespace lumo

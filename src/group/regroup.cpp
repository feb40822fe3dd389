// Placeholder until this stage is built.
#include "group/regroup.h"

namespace lumo {

void regroup_pass(feature&) {}

}  // namespace lumo

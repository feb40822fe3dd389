// Placeholder until this stage is built.
#include "sequence/reader.h"

namespace lumo {

void CreateData(const std::string&, SequenceStore&) {}

}  // namespace lumo

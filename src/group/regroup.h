// Grouping: joins neighbouring alignments of one strand pass.
#pragma once
#include "driver/pass_record.h"

namespace lumo {

void regroup_pass(feature& pass);

}  // namespace lumo

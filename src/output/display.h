// Text display of an alignment in 80-column blocks.
#pragma once
#include <cstdint>

#include "align/ma.h"

namespace lumo {

void display_alignment(const uint8_t* query, const uint8_t* subject, const MA& a);

}  // namespace lumo

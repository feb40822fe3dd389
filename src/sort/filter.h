// Filtering after grouping: score and low-complexity tests, statistics.
#pragma once
#include <cstdint>

#include "driver/pass_record.h"

namespace lumo {

void filter_alignments(feature& pass, const uint8_t* query, const uint8_t* subject_data,
                       const int64_t* chunkstart);

}  // namespace lumo

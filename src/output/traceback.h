// Rebuilds an alignment's columns: PSL blocks, statistics, display columns.
#pragma once
#include <cstdint>

#include "align/ma.h"
#include "driver/pass_record.h"

namespace lumo {

// Allocates pass.buffer01 with n + 1 entries.
void initialise_aligment(int64_t n, feature& pass);
// Adds the alignment's statistics to a's counters and the pass's tables.
void alignment_statistics(const uint8_t* query, const uint8_t* subject, MA& a, feature& pass);
// Prints one PSL block list: 1 query starts, 2 target starts, 3 sizes, 4 count.
void write_psl_blocks(const uint8_t* query, const uint8_t* subject, const MA& a, int kind);

}  // namespace lumo

// The statistics of an alignment's columns, taken by filtering: mutations per
// codon position, transitions, transversions, gap columns, bases and runs, and
// the trinucleotide counters of the pass.
#pragma once
#include <cstdint>

#include "align/alignment_walk.h"
#include "align/ma.h"
#include "seed/pass_record.h"

namespace lumo {

// Nucleotide of a code for comparisons: case ignored, U taken as T.
inline constexpr uint8_t normalised_code(uint8_t c) {
  const uint8_t n = static_cast<uint8_t>(c & 15);
  return n == 7 ? 3 : n;
}

// Adds the alignment's statistics to a's counters and the pass's tables.
void alignment_statistics(const Realigner& r, const uint8_t* query, const uint8_t* subject, LocalAlignment& a,
                          PassRecord& pass);

}  // namespace lumo

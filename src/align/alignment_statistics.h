// The statistics of an alignment's columns, taken by filtering: mutations per
// codon position, transitions, transversions, gap columns, bases and runs, and
// the trinucleotide counters of the walk.
#pragma once
#include <cstdint>

#include "align/alignment_walk.h"
#include "align/ma.h"

namespace lumo {

// Nucleotide of a code for comparisons: case ignored, U taken as T.
inline constexpr uint8_t normalised_code(uint8_t c) {
  const uint8_t n = static_cast<uint8_t>(c & 15);
  return n == 7 ? 3 : n;
}

// The trinucleotide counters of one alignment's columns, read by filtering:
// the words of the query, of the subject and of the matched columns, and the
// query-subject word pairs.
struct TripletCounts {
  int64_t query_triplets[64] = {};
  int64_t subject_triplets[64] = {};
  int64_t matched_triplets[64] = {};
  int64_t triplet_pairs[64][64] = {};
};

// What the statistics walks of one thread work in: the segment tables of the
// walk and the trinucleotide counters (about 34 KiB), lent to every pass and
// filtering task that thread runs.
struct StatisticsWorkspace {
  SegmentTables segments;
  TripletCounts triplets;
};

// Adds the alignment's statistics to a's counters and to `counts`.
void alignment_statistics(const Realigner& r, const uint8_t* query, const uint8_t* subject, LocalAlignment& a,
                          TripletCounts& counts);

}  // namespace lumo

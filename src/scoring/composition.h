// Background composition of the two inputs and the composition-bias adjustment.
#pragma once
#include <cstdint>

#include "scoring/matrix.h"

namespace lumo {

struct CompositionTables {
  double nucleotide_frequencies[2][4] = {};  // row 0 first file, row 1 second file
  double pair_probabilities[4][4] = {};      // [first-file base][second-file base]
  double prtable[64][64] = {};               // trinucleotide pair background
};

// counts: 64 trinucleotide counters of the first file, then 64 of the second.
void compute_word_mutation_probabilities(CompositionTables& c, const int64_t counts[128]);
// counts: A C G T of the first file, then of the second; may be overwritten.
void compute_nucleotide_frequencies(CompositionTables& c, int64_t counts[8]);
void compute_pair_probabilities(CompositionTables& c);
// Adjusts m in place to the pair probabilities; returns 1 if a cell changed.
int adjust_matrix_to_composition(ScoringMatrix& m, const double pair_probabilities[4][4]);

}  // namespace lumo

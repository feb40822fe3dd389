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
void computeWordMutationProbabilities(CompositionTables& c, const int64_t counts[128]);
// counts: A C G T of the first file, then of the second; may be overwritten.
void computeNucleotideFrequencies(CompositionTables& c, int64_t counts[8]);
void computePairProbabilities(CompositionTables& c);
// Adjusts m in place to the pair probabilities; returns 1 if a cell changed.
int adjustMatrixToComposition(ScoringMatrix& m, const double pair_probabilities[4][4]);

}  // namespace lumo

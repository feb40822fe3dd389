// Background composition of the two inputs and the composition-bias adjustment.
#pragma once
#include <cstdint>

namespace lumo {

inline double nucleotide_frequencies[2][4] = {};  // row 0 first file, row 1 second file
inline double pair_probabilities[4][4] = {};      // [first-file base][second-file base]
inline double prtable[64][64] = {};               // trinucleotide pair background

// counts: 64 trinucleotide counters of the first file, then 64 of the second.
void computeWordMutationProbabilities(const int64_t counts[128]);
// counts: A C G T of the first file, then of the second; may be overwritten.
void computeNucleotideFrequencies(int64_t counts[8]);
void computePairProbabilities();
// Adjusts substitution_matrix in place; returns 1 if a cell changed.
int adjustMatrixToComposition();

}  // namespace lumo

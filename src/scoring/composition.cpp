// Background composition of the two inputs (base frequencies, pair
// probabilities, trinucleotide pair table) and the composition-bias
// adjustment of the substitution matrix.
#include "scoring/composition.h"

#include <cmath>
#include <cstdint>

#include "scoring/matrix.h"

namespace lumo {

void compute_word_mutation_probabilities(CompositionTables& c, const int64_t counts[128]) {
  int64_t n1 = 0;
  int64_t n2 = 0;
  for (int i = 0; i < 64; ++i) {
    n1 += counts[i];
    n2 += counts[64 + i];
  }
  // A file without any complete trinucleotide has no background: all zero.
  if (n1 == 0 || n2 == 0) {
    for (auto& row : c.prtable)
      for (double& cell : row) cell = 0.0;
    return;
  }
  const double n1n2 = static_cast<double>(n1) * static_cast<double>(n2);
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 64; ++j)
      c.prtable[i][j] = static_cast<double>(counts[i]) * static_cast<double>(counts[64 + j]) / n1n2;
}

void compute_nucleotide_frequencies(CompositionTables& tables, int64_t counts[8]) {
  for (int f = 0; f < 2; ++f) {
    int64_t* c = counts + 4 * f;
    int64_t total = c[0] + c[1] + c[2] + c[3];
    if (total == 0) {  // no A, C, G or T at all: uniform composition
      c[0] = c[1] = c[2] = c[3] = 1;
      total = 4;
    }
    for (int b = 0; b < 4; ++b)
      tables.nucleotide_frequencies[f][b] = static_cast<double>(c[b]) / static_cast<double>(total);
  }
}

void compute_pair_probabilities(CompositionTables& c) {
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b)
      c.pair_probabilities[a][b] = c.nucleotide_frequencies[0][a] * c.nucleotide_frequencies[1][b];
}

int adjust_matrix_to_composition(ScoringMatrix& m, const double pair_probabilities[4][4]) {
  constexpr double kLogUniform = 2.772588722239781;  // ln 16 = -ln(1/16)
  constexpr int kU = 7;
  constexpr int kT = 3;
  constexpr int offsets[4][2] = {{0, 0}, {0, 16}, {16, 0}, {16, 16}};
  int changed = 0;
  for (const auto& block : offsets) {
    const int row0 = block[0];
    const int col0 = block[1];
    for (int a = 0; a < 4; ++a) {
      for (int b = 0; b < 4; ++b) {
        const double q = pair_probabilities[a][b] + 0.01;
        const double l = std::fabs(std::log(q));
        int64_t& cell = m[row0 + a][col0 + b];
        const double s = static_cast<double>(cell);
        int64_t adjusted = cell;
        if (a == b) {
          adjusted = static_cast<int64_t>(s * l / kLogUniform + 0.5);
        } else if (l != 0.0) {
          // A pair probability of 0.99 gives l = 0: the cell keeps its value.
          adjusted = static_cast<int64_t>(s * kLogUniform / l - 0.5);
        }
        if (adjusted != cell) changed = 1;
        cell = adjusted;
        if (a == kT) m[row0 + kU][col0 + b] = adjusted;
      }
      m[row0 + a][col0 + kU] = m[row0 + a][col0 + kT];
      if (a == kT) m[row0 + kU][col0 + kU] = m[row0 + a][col0 + kT];
    }
  }
  return changed;
}

}  // namespace lumo

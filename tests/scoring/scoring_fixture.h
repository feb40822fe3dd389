// Shared set-up of the scoring suites: default settings, a fresh matrix and
// background frequencies given as base counts.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "base/run_settings.h"
#include "scoring/composition.h"
#include "scoring/matrix.h"
#include "sequence/alphabet.h"

namespace scoring_test {

// Settings back to their defaults and the matrix built from the default costs,
// as at program start (substitution_matrix.max_abs starts at 0).
inline void reset_scoring() {
  lumo::settings = lumo::RunSettings{};
  lumo::substitution_matrix.max_abs = 0;
  lumo::build_substitution_matrix(lumo::substitution_matrix, lumo::settings.cost_match,
                                lumo::settings.cost_transversion, lumo::settings.cost_transition,
                                lumo::settings.cost_other);
}

// Both files with the same base counts A, C, G, T.
inline void set_composition(int64_t a, int64_t c, int64_t g, int64_t t) {
  int64_t counts[8] = {a, c, g, t, a, c, g, t};
  lumo::compute_nucleotide_frequencies(lumo::composition, counts);
  lumo::compute_pair_probabilities(lumo::composition);
}

// Matrix cell by letters, e.g. cell('A', 'G').
inline int64_t cell(char row, char col) {
  return lumo::substitution_matrix[lumo::symbol_code[static_cast<unsigned char>(row)]]
                                  [lumo::symbol_code[static_cast<unsigned char>(col)]];
}

// Costs of a preset row copied into the settings, as -M does, then rebuilt.
inline void apply_preset(int row) {
  lumo::settings.cost_match = lumo::scoring_presets[row][0];
  lumo::settings.cost_transversion = lumo::scoring_presets[row][1];
  lumo::settings.cost_transition = lumo::scoring_presets[row][2];
  lumo::settings.cost_other = lumo::scoring_presets[row][3];
  lumo::settings.full_matrix_given = 0;
  lumo::build_substitution_matrix(lumo::substitution_matrix, lumo::settings.cost_match,
                                lumo::settings.cost_transversion, lumo::settings.cost_transition,
                                lumo::settings.cost_other);
}

}  // namespace scoring_test

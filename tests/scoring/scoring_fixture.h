// Shared set-up of the scoring suites: the tables a scoring test works on
// (settings, matrix, composition), a fresh matrix and background frequencies
// given as base counts.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "base/run_settings.h"
#include "scoring/composition.h"
#include "scoring/matrix.h"
#include "sequence/alphabet.h"

namespace scoring_test {

// The scoring tables of one test.
struct ScoringTables {
  lumo::RunSettings settings;
  lumo::ScoringMatrix matrix;
  lumo::CompositionTables composition;
};

// Settings back to their defaults and the matrix built from the default costs,
// as at program start (matrix.max_abs starts at 0).
inline void reset_scoring(ScoringTables& t) {
  t.settings = lumo::RunSettings{};
  t.matrix.max_abs = 0;
  lumo::build_substitution_matrix(t.matrix, t.settings.cost_match, t.settings.cost_transversion,
                                  t.settings.cost_transition, t.settings.cost_other);
}

// Both files with the same base counts A, C, G, T.
inline void set_composition(ScoringTables& t, int64_t a, int64_t c, int64_t g, int64_t tc) {
  int64_t counts[8] = {a, c, g, tc, a, c, g, tc};
  lumo::compute_nucleotide_frequencies(t.composition, counts);
  lumo::compute_pair_probabilities(t.composition);
}

// Matrix cell by letters, e.g. cell(t, 'A', 'G').
inline int64_t cell(const ScoringTables& t, char row, char col) {
  return t.matrix[lumo::symbol_code[static_cast<unsigned char>(row)]]
                 [lumo::symbol_code[static_cast<unsigned char>(col)]];
}

// Costs of a preset row copied into the settings, as -M does, then rebuilt.
inline void apply_preset(ScoringTables& t, int row) {
  lumo::RunSettings& s = t.settings;
  s.cost_match = lumo::scoring_presets[row][0];
  s.cost_transversion = lumo::scoring_presets[row][1];
  s.cost_transition = lumo::scoring_presets[row][2];
  s.cost_other = lumo::scoring_presets[row][3];
  s.full_matrix_given = 0;
  lumo::build_substitution_matrix(t.matrix, s.cost_match, s.cost_transversion, s.cost_transition,
                                  s.cost_other);
}

}  // namespace scoring_test

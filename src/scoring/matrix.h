// Substitution scores: the five presets, the 32x32 matrix indexed by symbol
// codes and the score bound of one aligned column.
#pragma once
#include <cstdint>

namespace lumo {

// Rows of -M: match, transversion, transition, other, gap opening, gap extension.
inline constexpr int64_t scoring_presets[5][6] = {
    {1, -3, -2, -3, -8, -2},
    {2, -3, -2, -3, -12, -4},
    {3, -3, -2, -3, -16, -4},
    {5, -4, -3, -4, -16, -4},
    {5, -4, -2, -4, -16, -4}};

// substitution_matrix[row][col]: row = first-file symbol unless a stage says otherwise.
inline int64_t substitution_matrix[32][32] = {};
// Largest absolute value ever placed by a build or fill; never lowered.
inline int64_t max_abs_score = 0;

// Rebuilds the matrix from settings.cost_* and raises max_abs_score.
void buildSubstitutionMatrix();
// Fills the matrix from 16 values (A, C, G, T rows and columns).
void fillSubstitutionMatrix(const int64_t values[16]);

}  // namespace lumo

// Substitution scores: the five presets, the 32x32 matrix indexed by symbol
// codes and the score bound of one aligned column.
#pragma once
#include <cstdint>
#include <limits>

namespace lumo {

// Rows of -M: match, transversion, transition, other, gap opening, gap extension.
inline constexpr int64_t scoring_presets[5][6] = {
    {1, -3, -2, -3, -8, -2},
    {2, -3, -2, -3, -12, -4},
    {3, -3, -2, -3, -16, -4},
    {5, -4, -3, -4, -16, -4},
    {5, -4, -2, -4, -16, -4}};

// Scores of the 32 symbol codes: m[row][col], row = first-file symbol unless
// a stage says otherwise.
struct ScoringMatrix {
  int64_t cell[32][32] = {};
  // Largest absolute value ever placed by a build or fill; never lowered.
  int64_t max_abs = 0;

  int64_t* operator[](int64_t row) { return cell[row]; }
  const int64_t* operator[](int64_t row) const { return cell[row]; }
};

// |v| without overflow: the most negative value gives the largest one.
inline int64_t magnitude(int64_t v) {
  if (v == std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::max();
  return v < 0 ? -v : v;
}

// Rebuilds m from the four costs and raises m.max_abs.
void build_substitution_matrix(ScoringMatrix& m, int64_t match, int64_t transversion, int64_t transition,
                               int64_t other);
// Fills m from 16 values (A, C, G, T rows and columns).
void fill_substitution_matrix(ScoringMatrix& m, const int64_t values[16]);

}  // namespace lumo

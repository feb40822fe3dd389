// Substitution matrix builds: from the four costs of the run settings, or from
// the 16 values of a full 4x4 matrix. U and u are always scored like T.
#include "scoring/matrix.h"

#include <cstdint>

namespace lumo {

namespace {

constexpr int kCodes = 32;
constexpr int kT = 3;

// A C G T R Y in either case take part in the cost-based scores.
inline bool is_scored(int code) { return (code & 15) <= 5; }
inline bool is_u(int code) { return code == 7 || code == 23; }

inline void raise_bound(ScoringMatrix& m, int64_t cell) {
  const int64_t a = magnitude(cell);
  if (a > m.max_abs) m.max_abs = a;
}

// U rows and columns copy the T cell already filled (T comes earlier in the
// visiting order).
inline void copy_u(ScoringMatrix& m, int r, int c) {
  const bool ur = is_u(r);
  const bool uc = is_u(c);
  if (ur && uc) m[r][c] = m[kT][kT];
  else if (uc) m[r][c] = m[r][kT];
  else if (ur) m[r][c] = m[kT][c];
}

}  // namespace

void build_substitution_matrix(ScoringMatrix& m, int64_t match_cost, int64_t transversion_cost,
                               int64_t transition_cost, int64_t other_cost) {
  const int32_t match = static_cast<int32_t>(match_cost);
  const int32_t transversion = static_cast<int32_t>(transversion_cost);
  const int32_t transition = static_cast<int32_t>(transition_cost);
  const int32_t other = static_cast<int32_t>(other_cost);
  for (int r = 0; r < kCodes; ++r) {
    for (int c = 0; c < kCodes; ++c) {
      int32_t v = other;
      if (is_scored(r) && is_scored(c)) {
        if ((r & 15) == (c & 15)) v = match;
        else if ((r & 1) == (c & 1)) v = transition;  // A/G, C/T, R and Y share the parity
        else v = transversion;
      }
      m[r][c] = v;
      raise_bound(m, v);
      copy_u(m, r, c);
    }
  }
}

void fill_substitution_matrix(ScoringMatrix& m, const int64_t values[16]) {
  for (int r = 0; r < kCodes; ++r) {
    for (int c = 0; c < kCodes; ++c) {
      int64_t v;
      if (is_scored(r) && is_scored(c)) v = values[(r & 3) * 4 + (c & 3)];
      else v = -m.max_abs;  // the running bound, which later cells may still raise
      m[r][c] = v;
      raise_bound(m, v);
      copy_u(m, r, c);
    }
  }
}

}  // namespace lumo

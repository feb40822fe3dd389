// The band of the layered dynamic programming, shared by the extension and
// the bridge kernels.
//
// Layer t holds the cells with min(i, j) = t; on diagonal k = j - i it has
// exactly one cell, (t, t + k) for k >= 0 and (t - k, t) for k < 0, so one
// band row indexed by diagonal holds a whole layer. Each kernel computes a
// side of a layer outwards from the corner (k = 0): the subject arm k > 0 and
// the query arm k < 0.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/messages.h"
#include "seed/pass_record.h"

namespace lumo {

// Sizes the pass workspace to n + 1 values.
inline void reserve_dp_rows(int64_t n, std::vector<int64_t>& rows) {
  checked_resize(rows, static_cast<std::size_t>(n + 1), "feature->buffer01", "initialise_aligment()");
}
inline void reserve_dp_rows(int64_t n, PassRecord& pass) { reserve_dp_rows(n, pass.dp_rows); }

// The values a pass's workspace starts with; it grows to the widest band used.
inline constexpr int64_t dp_rows_start = 4096;

// At least `need` values of the pass workspace (a bridge across a large
// length difference needs a wider band: the workspace grows once).
inline int64_t* band_workspace(PassRecord& pass, std::size_t need) {
  if (pass.dp_rows.size() < need) reserve_dp_rows(static_cast<int64_t>(need) - 1, pass);
  return pass.dp_rows.data();
}

// The X-drop cut after a layer of the band [lo, hi] whose cells in [kl, kh]
// were computed: drops each edge diagonal whose M fell below the cut in this
// and the previous layer (dead(k); drop(k) clears both layers' cells), the
// centre never on its own, and narrows [lo, hi]. Returns false when only the
// centre is left.
//
// The G of a cell was computed from its inner neighbour and its outer one
// of the previous layer; a dropped outer neighbour no longer counts, so
// redo_g(k, outer, inner) computes G(k) again from what is left. A new edge
// cell loses its outer neighbour; when a side died down to the centre the
// corner's G changes (redo_corner), and with it every G of the other side,
// outwards.
template <class Dead, class Drop, class RedoCorner, class RedoG>
[[gnu::always_inline]] inline bool xdrop_cut(int64_t& lo, int64_t& hi, int64_t kl, int64_t kh, Dead dead,
                                             Drop drop, RedoCorner redo_corner, RedoG redo_g) {
  const int64_t lo0 = lo;
  const int64_t hi0 = hi;
  while (lo < 0 && dead(lo)) {
    drop(lo);
    ++lo;
  }
  while (hi > 0 && dead(hi)) {
    drop(hi);
    --hi;
  }
  if (lo == 0 && hi == 0) return false;

  if ((lo != lo0 && lo == 0) || (hi != hi0 && hi == 0)) {
    redo_corner();
    const int64_t gh = std::min(hi, kh);
    for (int64_t k = 1; k <= gh; ++k) redo_g(k, k + 1, k - 1);
    const int64_t gl = std::max(lo, kl);
    for (int64_t k = -1; k >= gl; --k) redo_g(k, k - 1, k + 1);
  } else {
    if (hi != hi0 && hi <= kh) redo_g(hi, hi + 1, hi - 1);
    if (lo != lo0 && lo >= kl) redo_g(lo, lo - 1, lo + 1);
  }
  return true;
}

}  // namespace lumo

// The bridge between two tuples: its band, the choice between the scalar
// kernel (here) and the vector one (bridge_vector.cpp), and the byte scores
// of the vector kernel.
#include "align/bridge.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "align/band.h"
#include "align/bridge_vector.h"
#include "align/minus_infinity.h"

namespace lumo {

namespace {

constexpr int64_t NEG = dp_minus_infinity;

// The scalar kernel: the layers of the extension without best-cell tracking,
// rightwards, returning the far corner; tuned for the short, narrow bands
// between two tuples. A cell keeps three values side by side: M,
// A = max(M, G) (what the next layer's M adds its pair score to) and
// B = max(G + ge, M + go) (what a neighbour's G takes from it). The G rule reads
// G(k) = max(B(inner neighbour), Bp(outer neighbour)), equal to the outwards
// rule exactly in integer arithmetic; G itself is never stored. A cleared cell
// holds M = A = NEG and B = max(NEG + ge, NEG + go), what NEG values give.
// The self-pair test is compiled in only when the identity diagonal lies in
// the band (it can only leave it).
template <bool SelfInBand>
int64_t bridge_dp(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                  const uint8_t* subject, int64_t b0, int64_t ws, int64_t lo, int64_t hi, int64_t cut,
                  PassRecord& pass) {
  constexpr int64_t W = 3;  // values per cell: M, A, B
  const int64_t go = ctx.settings.gap_open;
  const int64_t ge = ctx.settings.gap_extend;
  const int64_t bneg = std::max(NEG + ge, NEG + go);
  const int64_t width = hi - lo + 3;
  // Two rows, then the matrix row offset of every query position of the window.
  int64_t* base = band_workspace(pass, static_cast<std::size_t>(2 * W * width + wq));
  int64_t* p = base + W * (1 - lo);  // previous layer
  int64_t* c = p + W * width;        // current layer
  int64_t* qoff = base + 2 * W * width;
  for (int64_t i = 0; i < wq; ++i) qoff[i] = 32 * int64_t{query[a0 + i]};
  auto clear = [&](int64_t* row, int64_t k) {
    row[W * k] = row[W * k + 1] = NEG;
    row[W * k + 2] = bneg;
  };
  // A, B of a cell from its M and G.
  auto set_cell = [&](int64_t* row, int64_t k, int64_t m, int64_t g) {
    row[W * k] = m;
    row[W * k + 1] = std::max(m, g);
    row[W * k + 2] = std::max(g + ge, m + go);
  };
  // G of the corner from the B of its two neighbours in the previous layer.
  auto corner_g = [&]() { return std::max(p[W + 2], p[-W + 2]); };

  // Layer -1: M = 0 on the centre, G = a leading gap of |k| positions elsewhere.
  // Layer 0 writes or clears every cell of the band, so of the current row
  // only the two end slots need setting.
  for (int64_t* row : {p, c}) {
    clear(row, lo - 1);
    clear(row, hi + 1);
  }
  for (int64_t k = lo; k <= hi; ++k)
    set_cell(p, k, k == 0 ? 0 : NEG, k == 0 ? NEG : go + ((k < 0 ? -k : k) - 1) * ge);

  const uint8_t* qb = query + a0;
  const uint8_t* sb = subject + b0;
  const int64_t kself = a0 - b0;
  const int64_t layers = std::min(wq, ws);

  for (int64_t t = 0; t < layers; ++t) {
    // Cells inside both the band and the region; only the last two diagonals
    // lost by the region can still hold values from two layers ago.
    const int64_t kl = std::max(lo, t - wq + 1);
    const int64_t kh = std::min(hi, ws - 1 - t);
    for (int64_t k = t >= 2 ? std::max(lo, kl - 2) : lo; k < kl; ++k) clear(c, k);
    for (int64_t k = t >= 2 ? std::min(hi, kh + 2) : hi; k > kh; --k) clear(c, k);

    const int64_t g0 = corner_g();
    const int64_t* row = ctx.matrix[qb[t]];
    const uint8_t* sp = sb + t;
    int64_t m0 = p[1] + row[sp[0]];
    if constexpr (SelfInBand) m0 = kself == 0 ? NEG : m0;
    set_cell(c, 0, m0, g0);
    const int64_t b0c = c[2];
    {
      // Subject arm, k = 1..kh:
      // M(k) = Ap(k) + S[query(t)][subject(t + k)], G(k) = max(B(k - 1), Bp(k + 1))
      int64_t b_in = b0c;
      const int64_t* pk = p + W;
      int64_t* ck = c + W;
      for (int64_t k = 1; k <= kh; ++k, pk += W, ck += W) {
        int64_t m = pk[1] + row[sp[k]];
        if constexpr (SelfInBand) m = k == kself ? NEG : m;
        const int64_t g = std::max(b_in, pk[W + 2]);
        const int64_t b = std::max(g + ge, m + go);
        ck[0] = m;
        ck[1] = std::max(m, g);
        ck[2] = b;
        b_in = b;
      }
    }
    {
      // Query arm, k = -1..kl:
      // M(k) = Ap(k) + S[query(t - k)][subject(t)], G(k) = max(B(k + 1), Bp(k - 1))
      const int64_t* col = &ctx.matrix[0][sb[t]];
      const int64_t* qp = qoff + t;
      int64_t b_in = b0c;
      const int64_t* pk = p - W;
      int64_t* ck = c - W;
      for (int64_t k = -1; k >= kl; --k, pk -= W, ck -= W) {
        int64_t m = pk[1] + col[qp[-k]];
        if constexpr (SelfInBand) m = k == kself ? NEG : m;
        const int64_t g = std::max(b_in, pk[-W + 2]);
        const int64_t b = std::max(g + ge, m + go);
        ck[0] = m;
        ck[1] = std::max(m, g);
        ck[2] = b;
        b_in = b;
      }
    }

    // X-drop cut. G(k) = max(B(inner), Bp(outer)) again where an outer
    // neighbour was dropped; a new G changes the cell's A and B.
    const bool alive = xdrop_cut(
        lo, hi, kl, kh, [&](int64_t k) { return c[W * k] < cut && p[W * k] < cut; },
        [&](int64_t k) {
          clear(p, k);
          clear(c, k);
        },
        [&]() { set_cell(c, 0, c[0], corner_g()); },
        [&](int64_t k, int64_t outer, int64_t inner) {
          set_cell(c, k, c[W * k], std::max(p[W * outer + 2], c[W * inner + 2]));
        });
    if (!alive) return cut;
    std::swap(p, c);
  }
  const int64_t far = ws - wq;
  return p[W * far + 1];
}

// The bridge's band: delta + 1 diagonals on the side where the shorter gap's
// sequence runs ahead, D + delta + 1 on the other, so that the longer gap's
// side reaches the far corner's diagonal g2 - g1.
void bridge_band(int64_t delta, int64_t g1, int64_t g2, int64_t& lo, int64_t& hi) {
  const int64_t d = g2 > g1 ? g2 - g1 : g1 - g2;
  lo = g1 > g2 ? -(d + delta + 1) : -(delta + 1);
  hi = g2 > g1 ? d + delta + 1 : delta + 1;
}

}  // namespace

bool vector_bridge_applies(const SearchContext& ctx, int64_t g1, int64_t g2, int64_t bound) {
  if (g1 == 0 || g2 == 0) return false;
  int64_t lo, hi;
  bridge_band(ctx.model.delta, g1, g2, lo, hi);
  return vector_bridge_fits(ctx, g1, g2, lo, hi, bound);
}

int64_t bridge_tuples(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t g1,
                      const uint8_t* subject, int64_t b0, int64_t g2, int64_t bound, PassRecord& pass) {
  const int64_t d = g2 > g1 ? g2 - g1 : g1 - g2;
  // With one gap empty the far corner is a start value: one leading gap of D.
  if (g1 == 0 || g2 == 0) return d == 0 ? 0 : ctx.settings.gap_open + (d - 1) * ctx.settings.gap_extend;
  int64_t lo, hi;
  bridge_band(ctx.model.delta, g1, g2, lo, hi);
  // A self pair whose identity diagonal lies in the band takes the kernel with its test.
  const int64_t kself = a0 - b0;
  const bool self_in_band = query == subject && kself >= lo && kself <= hi;
  if (vector_bridge_fits(ctx, g1, g2, lo, hi, bound)) {
    if (ctx.bridge_scores.case_free) {
      if (self_in_band) return bridge_vector<true, true>(ctx, query, a0, g1, subject, b0, g2, lo, hi, -bound);
      return bridge_vector<false, true>(ctx, query, a0, g1, subject, b0, g2, lo, hi, -bound);
    }
    if (self_in_band) return bridge_vector<true, false>(ctx, query, a0, g1, subject, b0, g2, lo, hi, -bound);
    return bridge_vector<false, false>(ctx, query, a0, g1, subject, b0, g2, lo, hi, -bound);
  }
  if (self_in_band) return bridge_dp<true>(ctx, query, a0, g1, subject, b0, g2, lo, hi, -bound, pass);
  return bridge_dp<false>(ctx, query, a0, g1, subject, b0, g2, lo, hi, -bound, pass);
}

ByteScores make_bridge_scores(const ScoringMatrix& m) {
  ByteScores b;
  if (!__builtin_cpu_supports("ssse3") || !__builtin_cpu_supports("sse4.1")) return b;
  int64_t max_abs = 0;
  for (int x = 0; x < 32; ++x)
    for (int y = 0; y < 32; ++y) {
      const int64_t v = m[x][y];
      if (v < -127 || v > 127) return ByteScores{};
      max_abs = std::max(max_abs, v < 0 ? -v : v);
      b.rows[x][y] = static_cast<int8_t>(v);
      b.cols[y][x] = static_cast<int8_t>(v);
    }
  b.case_free = true;
  for (int x = 0; x < 32; ++x)
    for (int y = 0; y < 32; ++y)
      if (m[x][y] != m[x & 15][y & 15]) b.case_free = false;
  b.max_abs = max_abs;
  b.usable = true;
  return b;
}

}  // namespace lumo

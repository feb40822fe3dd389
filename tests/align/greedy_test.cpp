// The greedy walks, portable and SSE4.1 kernels, against the first plain
// version (reference_extension.cpp) on seeded random inputs: every output bit
// for bit, over unrelated, related and self pairs, lowercase and N-rich
// sequence, positions next to both sequence ends, random delta, X-drop, gap
// costs and matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "align/greedy.h"
#include "align_support.h"
#include "reference_align.h"
#include "search_context_util.h"

namespace {

namespace ref = lumo::reference;

using Case = align_test::SeqPair;

// Lowercase forms (code + 16) at `lower` and other IUPAC symbols (R .. B,
// mostly N) at `other`, per position.
void sprinkle(std::mt19937& rng, std::vector<uint8_t>& v, unsigned lower, unsigned other) {
  for (auto& c : v) {
    if (rng() % 100 < other) c = static_cast<uint8_t>(rng() % 2 ? 6 : 4 + rng() % 12);
    if (rng() % 100 < lower) c = static_cast<uint8_t>(c | 16);
  }
}

Case random_case(std::mt19937& rng) {
  Case c;
  c.q = align_test::random_codes(rng, 20 + rng() % 400);
  switch (rng() % 5) {
    case 0:
      c.s = align_test::random_codes(rng, 20 + rng() % 400);
      break;
    case 1:
      c.s = align_test::mutate(rng, c.q, 0.02 + 0.01 * (rng() % 30));
      break;
    case 2:  // an exact copy behind a few extra bases: long walks that reach L
      c.s = align_test::random_codes(rng, rng() % 8);
      c.s.insert(c.s.end(), c.q.begin(), c.q.end());
      break;
    case 3:  // a repeat-rich self comparison
      for (std::size_t i = 30; i < c.q.size(); ++i)
        if (rng() % 3) c.q[i] = c.q[i - 1 - rng() % 20];
      c.self = true;
      break;
    default:  // a related pair with lowercase and N-rich stretches
      c.s = align_test::mutate(rng, c.q, 0.1);
      sprinkle(rng, c.q, rng() % 3 ? 30 : 0, rng() % 2 ? 10 : 1);
      sprinkle(rng, c.s, rng() % 3 ? 30 : 0, rng() % 2 ? 10 : 1);
  }
  return c;
}

class GreedyKernels : public align_test::AlignTest {
 protected:
  // The kernels to compare: portable, and SSE4.1 when the processor has it.
  static std::vector<lumo::GreedyKernel> kernels() {
    std::vector<lumo::GreedyKernel> k{lumo::GreedyKernel::portable};
    if (lumo::greedy_kernel_available(lumo::GreedyKernel::sse41)) k.push_back(lumo::GreedyKernel::sse41);
    return k;
  }

  // Both sides from (a0, b0) with windows (wq, ws) and start score `best`:
  // every kernel must leave the three outputs exactly as the reference does.
  void compare(const Case& c, int64_t a0, int64_t b0, int64_t wq, int64_t ws, int64_t x, int64_t best) {
    // Starting positions that no result has, so that an untouched output shows.
    const int64_t p1 = -7777, p2 = -8888;
    int64_t rb = best, r1 = p1, r2 = p2, lb = best, l1 = p1, l2 = p2;
    ref::ref_greedy_extend_right(cx_, c.qd(), a0, wq, c.sd(), b0, ws, x, rb, r1, r2, c.qn(), c.sn());
    ref::ref_greedy_extend_left(cx_, c.qd(), a0, wq, c.sd(), b0, ws, x, lb, l1, l2, c.qn(), c.sn());
    for (const auto kernel : kernels()) {
      ASSERT_TRUE(lumo::greedy_kernel_available(kernel));
      cx_.greedy = kernel;
      SCOPED_TRACE(testing::Message()
                   << "kernel " << static_cast<int>(kernel) << " a0 " << a0 << " b0 " << b0 << " wq " << wq
                   << " ws " << ws << " x " << x << " best " << best << " delta " << cx_.model.delta);
      int64_t b = best, e1 = p1, e2 = p2;
      lumo::greedy_extend_right(cx_.context(), c.qd(), a0, wq, c.sd(), b0, ws, x, b, e1, e2, c.qn(), c.sn());
      EXPECT_EQ(b, rb);
      EXPECT_EQ(e1, r1);
      EXPECT_EQ(e2, r2);
      b = best, e1 = p1, e2 = p2;
      lumo::greedy_extend_left(cx_.context(), c.qd(), a0, wq, c.sd(), b0, ws, x, b, e1, e2, c.qn(), c.sn());
      EXPECT_EQ(b, lb);
      EXPECT_EQ(e1, l1);
      EXPECT_EQ(e2, l2);
    }
  }

  // A point of the case: mostly anywhere, often within 20 of either end of
  // either sequence; b0 on a nearby diagonal.
  static void random_point(std::mt19937& rng, const Case& c, int64_t& a0, int64_t& b0) {
    switch (rng() % 4) {
      case 0:
        a0 = std::min<int64_t>(c.qn(), rng() % 20);
        break;
      case 1:
        a0 = std::max<int64_t>(0, c.qn() - static_cast<int64_t>(rng() % 20));
        break;
      default:
        a0 = rng() % (c.qn() + 1);
    }
    b0 = std::clamp<int64_t>(a0 + static_cast<int64_t>(rng() % 31) - 15, 0, c.sn());
    if (rng() % 8 == 0) b0 = std::max<int64_t>(0, c.sn() - static_cast<int64_t>(rng() % 10));
  }
};

// Default scoring, the run's parameters (delta 6, W = 142, X 25, gaps -16/-4),
// full windows and windows cut at the sequence ends, start score 0: the call
// mix of the resolution.
TEST_F(GreedyKernels, MatchTheReferenceWithTheRunParameters) {
  set_windows(135, 6);
  std::mt19937 rng(17);
  for (int round = 0; round < 3000; ++round) {
    const Case c = random_case(rng);
    int64_t a0, b0;
    random_point(rng, c, a0, b0);
    const int64_t w = cx_.model.rho_delta_1;
    const int64_t wq = std::min(w, rng() % 2 ? c.qn() - a0 : a0);
    const int64_t ws = std::min(w, rng() % 2 ? c.sn() - b0 : b0);
    compare(c, a0, b0, rng() % 4 ? w : wq, rng() % 4 ? w : ws, 25, 0);
    if (HasFailure()) return;
  }
}

// Random delta (0 .. 9: beyond 7 the SSE4.1 kernel walks one diagonal at a
// time), X-drop (also huge), gap costs (also large), start scores, windows
// (also L <= 0) and matrices: the default, random small costs with lowercase
// scored differently from uppercase, and 16-value-like matrices with large
// scores that the byte table cannot hold.
TEST_F(GreedyKernels, MatchTheReferenceOverRandomParameters) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 6000; ++round) {
    if (round % 40 == 0) {
      set_windows(10 + rng() % 140, rng() % 10);
      cx_.settings.gap_open = -static_cast<int64_t>(rng() % 4 ? 1 + rng() % 20 : rng() % 5000);
      cx_.settings.gap_extend = -static_cast<int64_t>(rng() % 4 ? rng() % 6 : rng() % 3000);
      switch (rng() % 4) {
        case 0:
          align_test::fill_default_matrix(cx_.matrix);
          break;
        case 1:  // small costs, any case
          for (auto& row : cx_.matrix.cell)
            for (auto& v : row) v = static_cast<int64_t>(rng() % 15) - 7;
          break;
        case 2: {  // 16 values with large scores, case-blind
          int64_t v16[16];
          for (auto& v : v16) v = static_cast<int64_t>(rng() % 200) - 100;
          for (int a = 0; a < 32; ++a)
            for (int b = 0; b < 32; ++b)
              cx_.matrix[a][b] = ((a & 15) < 4 && (b & 15) < 4) ? v16[(a & 3) * 4 + (b & 3)] : -100;
          break;
        }
        default:  // default scores but one lowercase entry apart
          align_test::fill_default_matrix(cx_.matrix);
          cx_.matrix[16 + rng() % 4][rng() % 32] = 7;
      }
    }
    const Case c = random_case(rng);
    int64_t a0, b0;
    random_point(rng, c, a0, b0);
    const int64_t wq = rng() % 160;
    const int64_t ws = rng() % 160;
    const int64_t x = rng() % 8 == 0 ? (rng() % 2 ? 1000000 : 0) : 1 + rng() % 60;
    const int64_t best = rng() % 4 == 0 ? static_cast<int64_t>(rng() % 40) - 10 : 0;
    compare(c, a0, b0, wq, ws, x, best);
    if (HasFailure()) return;
  }
}

// The SSE4.1 kernel copies the A, C, G, T scores into a table: changing one
// matrix entry between calls (uppercase or lowercase) must show at once.
TEST_F(GreedyKernels, FollowMatrixChangesBetweenCalls) {
  set_windows(135, 6);
  std::mt19937 rng(99);
  Case c;
  c.q = align_test::random_codes(rng, 600);
  c.s = align_test::mutate(rng, c.q, 0.1);
  for (std::size_t i = 300; i < c.q.size(); ++i) c.q[i] |= 16;
  for (std::size_t i = 300; i < c.s.size(); ++i) c.s[i] |= 16;
  const int64_t entries[][2] = {{0, 0}, {2, 2}, {0, 2}, {16, 16}, {3, 19}, {17, 1}};
  for (const auto& e : entries) {
    for (const int64_t v : {-7, 7, 1}) {
      cx_.matrix[e[0]][e[1]] = v;
      for (const int64_t p : {150, 200, 350, 450}) compare(c, p, p, 142, 142, 25, 0);
    }
    align_test::fill_default_matrix(cx_.matrix);
  }
}

// The SSE4.1 kernel is available exactly when the processor has SSE4.1; the
// portable one always is.
TEST_F(GreedyKernels, KernelChoice) {
  EXPECT_TRUE(lumo::greedy_kernel_available(lumo::GreedyKernel::portable));
  EXPECT_TRUE(lumo::greedy_kernel_available(lumo::GreedyKernel::automatic));
  if (!__builtin_cpu_supports("sse4.1")) {
    EXPECT_FALSE(lumo::greedy_kernel_available(lumo::GreedyKernel::sse41));
    GTEST_SKIP() << "no SSE4.1 on this processor";
  }
  EXPECT_TRUE(lumo::greedy_kernel_available(lumo::GreedyKernel::sse41));
}

// A context takes the kernel it asks for, and the vector walk only where the
// pair scores fit its bytes; two contexts of one process choose apart.
TEST_F(GreedyKernels, ContextsTakeTheKernelChosenAndTheScoresThatFit) {
  cx_.greedy = lumo::GreedyKernel::portable;
  EXPECT_FALSE(cx_.context().greedy_tables.use_vector);
  if (!lumo::greedy_kernel_available(lumo::GreedyKernel::sse41))
    GTEST_SKIP() << "no SSE4.1 on this processor";
  lumo_test::ContextBuilder other;
  align_test::fill_default_matrix(other.matrix);
  other.model = cx_.model;
  other.greedy = lumo::GreedyKernel::sse41;
  EXPECT_TRUE(other.context().greedy_tables.use_vector) << "default scores fit a byte";
  EXPECT_FALSE(cx_.context().greedy_tables.use_vector) << "the portable context keeps its kernel";
  cx_.greedy = lumo::GreedyKernel::sse41;
  EXPECT_TRUE(cx_.context().greedy_tables.use_vector) << "default scores fit a byte";
  cx_.matrix[2][1] = -8;  // one pair beyond +-7
  EXPECT_FALSE(cx_.context().greedy_tables.use_vector);
}

}  // namespace

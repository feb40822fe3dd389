// Banded layer dynamic programming against a plain full-table version of the
// same recurrences, hand-worked band and cut fixtures, and the greedy walks.
#include "align/extension.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "align/bridge.h"
#include "align/greedy.h"
#include "align_support.h"
#include "search_context_util.h"

namespace {

using align_test::AlignTest;
using align_test::codes;
using lumo::dp_minus_infinity;

constexpr int64_t NEG = dp_minus_infinity;
constexpr int64_t NO_CUT = int64_t{1} << 40;  // below every sentinel-based value: nothing is cut

// Plain full table over the window, cells outside diagonals lo..hi at minus
// infinity, no cut. Left reads the cells at a0 - 1 - i and b0 - 1 - j.
struct Reference {
  int64_t wq, ws;
  std::vector<int64_t> M, G;  // (wq + 1) x (ws + 1), index 0 is the virtual row/column -1
  int64_t& m(int64_t i, int64_t j) { return M[(i + 1) * (ws + 1) + (j + 1)]; }
  int64_t& g(int64_t i, int64_t j) { return G[(i + 1) * (ws + 1) + (j + 1)]; }

  Reference(const lumo::SearchContext& cx_, const uint8_t* query, int64_t a0, int64_t wq_,
            const uint8_t* subject, int64_t b0, int64_t ws_, int64_t lo, int64_t hi, bool left)
      : wq(wq_), ws(ws_), M((wq_ + 1) * (ws_ + 1), NEG), G((wq_ + 1) * (ws_ + 1), NEG) {
    const int64_t go = cx_.settings.gap_open;
    const int64_t ge = cx_.settings.gap_extend;
    m(-1, -1) = 0;
    // Leading gaps: cell (-1, j) lies on diagonal j + 1, cell (i, -1) on -(i + 1).
    for (int64_t j = 0; j < ws && j + 1 <= hi; ++j) g(-1, j) = go + j * ge;
    for (int64_t i = 0; i < wq && -(i + 1) >= lo; ++i) g(i, -1) = go + i * ge;
    for (int64_t i = 0; i < wq; ++i)
      for (int64_t j = 0; j < ws; ++j) {
        if (j - i < lo || j - i > hi) continue;
        const int64_t qp = left ? a0 - 1 - i : a0 + i;
        const int64_t sp = left ? b0 - 1 - j : b0 + j;
        // M(i,j) = max(M(i-1,j-1), G(i-1,j-1)) + S[q][s]; a self pair is never used
        m(i, j) = (query + qp == subject + sp)
                      ? NEG
                      : std::max(m(i - 1, j - 1), g(i - 1, j - 1)) + cx_.matrix[query[qp]][subject[sp]];
        // G(i,j) = max(max(G(i-1,j), G(i,j-1)) + ge, max(M(i-1,j), M(i,j-1)) + go)
        g(i, j) = std::max(std::max(g(i - 1, j), g(i, j - 1)) + ge,
                           std::max(m(i - 1, j), m(i, j - 1)) + go);
      }
  }

  // Best M cell, strictly improving, in layer order; within a layer from the
  // lowest diagonal up when wq < ws, from the highest down otherwise.
  void best(int64_t& best, int64_t& bi, int64_t& bj) {
    for (int64_t t = 0; t < std::min(wq, ws); ++t) {
      std::vector<std::pair<int64_t, int64_t>> cells;
      for (int64_t i = wq - 1; i > t; --i) cells.push_back({i, t});
      for (int64_t j = t; j < ws; ++j) cells.push_back({t, j});
      if (wq >= ws) std::reverse(cells.begin(), cells.end());
      for (auto [i, j] : cells)
        if (m(i, j) > best) {
          best = m(i, j);
          bi = i;
          bj = j;
        }
    }
  }
};

struct Outcome {
  int64_t best, q, s;
  bool operator==(const Outcome&) const = default;
};

Outcome reference_extend(const lumo::SearchContext& cx_, const uint8_t* query, int64_t a0, int64_t wq,
                         const uint8_t* subject, int64_t b0, int64_t ws, bool left) {
  Reference ref(cx_, query, a0, wq, subject, b0, ws, -(cx_.model.delta + 1), cx_.model.delta + 1, left);
  int64_t best = 0, bi = -1, bj = -1;
  ref.best(best, bi, bj);
  if (bi < 0) return {0, a0, b0};
  if (left) return {best, a0 - 1 - bi, b0 - 1 - bj};
  return {best, a0 + bi + 1, b0 + bj + 1};
}

int64_t reference_bridge(const lumo::SearchContext& cx_, const uint8_t* query, int64_t a0, int64_t g1,
                         const uint8_t* subject, int64_t b0, int64_t g2) {
  const int64_t d = std::abs(g2 - g1);
  const int64_t lo = g1 > g2 ? -(d + cx_.model.delta + 1) : -(cx_.model.delta + 1);
  const int64_t hi = g2 > g1 ? d + cx_.model.delta + 1 : cx_.model.delta + 1;
  Reference ref(cx_, query, a0, g1, subject, b0, g2, lo, hi, false);
  return std::max(ref.m(g1 - 1, g2 - 1), ref.g(g1 - 1, g2 - 1));
}

class Extension : public AlignTest {
 protected:
  Outcome right(const std::vector<uint8_t>& q, int64_t a0, int64_t wq, const std::vector<uint8_t>& s,
                int64_t b0, int64_t ws, int64_t x) {
    Outcome o{0, a0, b0};
    lumo::extend_right(cx_.context(), q.data(), a0, wq, s.data(), b0, ws, x, o.best, o.q, o.s, pass_);
    return o;
  }
  Outcome left(const std::vector<uint8_t>& q, int64_t a0, int64_t wq, const std::vector<uint8_t>& s,
               int64_t b0, int64_t ws, int64_t x) {
    Outcome o{0, a0, b0};
    lumo::extend_left(cx_.context(), q.data(), a0, wq, s.data(), b0, ws, x, o.best, o.q, o.s, pass_);
    return o;
  }
};

// Random related and unrelated pairs, random windows and band widths, self
// comparisons included; with no cut the band DP equals the full table.
TEST_F(Extension, MatchesFullTableReferenceWithoutCut) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 400; ++round) {
    set_windows(10, static_cast<int64_t>(rng() % 5));
    auto q = align_test::random_codes(rng, 20 + rng() % 60);
    auto s = (round % 3 == 0) ? align_test::random_codes(rng, 20 + rng() % 60)
                              : align_test::mutate(rng, q, 0.2);
    if (s.size() < 8) continue;
    const bool self = round % 7 == 0;
    const std::vector<uint8_t>& sub = self ? q : s;
    const int64_t qn = static_cast<int64_t>(q.size());
    const int64_t sn = static_cast<int64_t>(sub.size());
    const int64_t a0 = rng() % (qn / 2);
    const int64_t b0 = self ? static_cast<int64_t>(rng() % (qn / 2)) : static_cast<int64_t>(rng() % (sn / 2));
    const int64_t wq = 1 + rng() % (qn - a0);
    const int64_t ws = 1 + rng() % (sn - b0);
    SCOPED_TRACE(testing::Message() << "round " << round << " delta " << cx_.model.delta << " a0 " << a0
                                    << " b0 " << b0 << " wq " << wq << " ws " << ws);
    EXPECT_EQ(right(q, a0, wq, sub, b0, ws, NO_CUT),
              reference_extend(cx_, q.data(), a0, wq, sub.data(), b0, ws, false));
    // Left: the window ends at the starting point.
    const int64_t la0 = qn - a0, lb0 = sn - b0;
    const int64_t lwq = std::min(wq, la0), lws = std::min(ws, lb0);
    EXPECT_EQ(left(q, la0, lwq, sub, lb0, lws, NO_CUT),
              reference_extend(cx_, q.data(), la0, lwq, sub.data(), lb0, lws, true));
    // Bridge over the same regions.
    EXPECT_EQ(lumo::bridge_tuples(cx_.context(), q.data(), a0, wq, sub.data(), b0, ws, NO_CUT, pass_),
              reference_bridge(cx_, q.data(), a0, wq, sub.data(), b0, ws));
  }
}

// The cut only removes paths: with a real X the best never exceeds the uncut one.
TEST_F(Extension, CutNeverImprovesOnUncutBest) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    set_windows(20, static_cast<int64_t>(rng() % 4));
    auto q = align_test::random_codes(rng, 80);
    auto s = align_test::mutate(rng, q, 0.3);
    const int64_t w = std::min<int64_t>(60, static_cast<int64_t>(s.size()));
    const int64_t x = 5 + rng() % 30;
    const Outcome cut = right(q, 0, w, s, 0, w, x);
    const Outcome full = right(q, 0, w, s, 0, w, NO_CUT);
    EXPECT_LE(cut.best, full.best) << "round " << round;
    EXPECT_GE(cut.best, 0);
  }
}

// Identical windows: best = window x match on the centre, ends at the window's end.
// Mismatches everywhere: best stays 0 and the ends keep their start values.
TEST_F(Extension, IdenticalAndMismatchingExtensions) {
  const auto a = codes("ACGTTGCAACGTAGGCTTAC");
  EXPECT_EQ(right(a, 3, 10, a, 3, 12, 25), (Outcome{0, 3, 3}))
      << "the identity of a self comparison is never extended";
  const auto b = a;  // same letters, another array
  EXPECT_EQ(right(a, 3, 10, b, 3, 12, 25), (Outcome{50, 13, 13}));
  EXPECT_EQ(left(a, 15, 10, b, 15, 12, 25), (Outcome{50, 5, 5}));
  const auto as = codes("AAAAAAAAAAAA");
  const auto cs = codes("CCCCCCCCCCCC");
  EXPECT_EQ(right(as, 0, 12, cs, 0, 12, 25), (Outcome{0, 0, 0}));
  EXPECT_EQ(left(as, 12, 12, cs, 12, 12, 25), (Outcome{0, 12, 12}));
}

// Band edges, worked by hand. Query GATTACA, subject CCGATTACA: the matching
// path needs two leading subject gaps (diagonal +2).
// delta = 1, band +-2: M(0,2) = -16 - 4 + 5 = -15, then six matches: 15 at
// cell (6, 8), ends (7, 9).
// delta = 0, band +-1: diagonals -1, 0, +1 hold one match each behind four or
// more mismatches or a -16 opening, so no cell reaches above 0.
// The mirror (two extra query bases) needs diagonal -2 likewise, and the left
// extension over the reversed letters meets the same cells.
TEST_F(Extension, BandEdgesDecideReach) {
  const auto q = codes("GATTACA");
  const auto s = codes("CCGATTACA");
  set_windows(10, 1);
  EXPECT_EQ(right(q, 0, 7, s, 0, 9, 100), (Outcome{15, 7, 9}));
  EXPECT_EQ(right(s, 0, 9, q, 0, 7, 100), (Outcome{15, 9, 7}));
  const auto qr = codes("ACATTAG");
  const auto sr = codes("ACATTAGCC");
  EXPECT_EQ(left(qr, 7, 7, sr, 9, 9, 100), (Outcome{15, 0, 0}));
  set_windows(10, 0);
  EXPECT_EQ(right(q, 0, 7, s, 0, 9, 100), (Outcome{0, 0, 0}));
  EXPECT_EQ(right(s, 0, 9, q, 0, 7, 100), (Outcome{0, 0, 0}));
  EXPECT_EQ(left(qr, 7, 7, sr, 9, 9, 100), (Outcome{0, 7, 9}));
}

// The X-drop cut, worked by hand on identical sequence with delta = 1.
// X = 5: layer 0 puts 5 on the centre; the side cells are -16 + S = -20
// (diagonals +-1: A/C, C/A) and -20 - 3 = -23 (+-2: A/G, G/A), below -5 with
// minus infinity before them, so
// both edges fall to the centre and the extension stops after layer 0.
// X = 25: -20 and -23 stay above -25; the side cells then follow the centre's
// growing score, the band lives and the whole window is taken.
TEST_F(Extension, CutStopsWhenOnlyTheCentreIsLeft) {
  set_windows(10, 1);
  const auto a = codes("ACGTTGCAACGT");
  const auto b = a;
  EXPECT_EQ(right(a, 0, 12, b, 0, 12, 5), (Outcome{5, 1, 1}));
  EXPECT_EQ(right(a, 0, 12, b, 0, 12, 25), (Outcome{60, 12, 12}));
}

// Ties keep the first cell in computing order, worked by hand on a self
// comparison (delta 1): GG AAAAAAAA CTACTACTACTACT from position 2. The
// identity is never used; diagonals +1 and -1 open at -16 and take seven A/A
// pairs: 19 at cells (6, 7) and (7, 6), both in layer 6; every later pair on
// diagonals +-1 and +-2 is a mismatch and diagonal +-2 peaks at -20 + 30 = 10.
// Equal windows compute the subject arm first, a shorter query window the query arm.
TEST_F(Extension, TiesKeepTheFirstCellInComputingOrder) {
  set_windows(10, 1);
  const auto a = codes("GGAAAAAAAACTACTACTACTACT");
  EXPECT_EQ(right(a, 2, 12, a, 2, 12, 25), (Outcome{19, 9, 10}));
  EXPECT_EQ(right(a, 2, 12, a, 2, 13, 25), (Outcome{19, 10, 9}));
}

// Bridges worked by hand (default costs, gap_open -16, gap_extend -4).
TEST_F(Extension, BridgeFixtures) {
  set_windows(10, 1);
  const auto q = codes("ACGTAC");
  const auto s = codes("ACGTTAC");
  const auto three = codes("ACG");
  const auto six = codes("ACGTTT");
  struct Case {
    const std::vector<uint8_t>& q;
    int64_t g1;
    const std::vector<uint8_t>& s;
    int64_t g2;
    int64_t expected;
    const char* what;
  } cases[] = {
      {q, 0, s, 0, 0, "both gaps empty"},
      {q, 0, s, 4, -16 - 3 * 4, "one-sided: a gap of 4"},
      {q, 3, s, 0, -16 - 2 * 4, "one-sided the other way: a gap of 3"},
      {q, 6, s, 7, 6 * 5 - 16, "one inserted subject base: six matches, one opening"},
      {three, 3, six, 6, 15 - 16 - 2 * 4, "three matches, a gap of 3 beyond delta + 1"},
      {six, 6, three, 3, 15 - 16 - 2 * 4, "the mirror, on the query side"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lumo::bridge_tuples(cx_.context(), c.q.data(), 0, c.g1, c.s.data(), 0, c.g2, 1000, pass_),
              c.expected)
        << c.what;
  set_windows(10, 0);
  EXPECT_EQ(lumo::bridge_tuples(cx_.context(), three.data(), 0, 3, six.data(), 0, 6, 1000, pass_),
            15 - 16 - 2 * 4)
      << "the far corner's side of the band reaches diagonal D even with delta = 0";
}

// Mismatches only, bound 5: layer 0 gives -4 on the centre and at most -20 on
// the sides, which are cut; the band dies and the result is -bound.
TEST_F(Extension, BridgeThatDiesReturnsMinusBound) {
  set_windows(10, 1);
  const auto as = codes("AAAAAAAAAA");
  const auto cs = codes("CCCCCCCCCC");
  EXPECT_EQ(lumo::bridge_tuples(cx_.context(), as.data(), 0, 10, cs.data(), 0, 10, 5, pass_), -5);
}

// A bridge wider than the workspace grows it instead of overrunning it.
TEST_F(Extension, WideBridgeGrowsTheWorkspace) {
  set_windows(10, 2);
  std::mt19937 rng(3);
  auto q = align_test::random_codes(rng, 6);
  auto s = align_test::random_codes(rng, 3000);
  pass_.dp_rows.assign(16, 0);
  const int64_t got = lumo::bridge_tuples(cx_.context(), q.data(), 0, 6, s.data(), 0, 3000, NO_CUT, pass_);
  EXPECT_EQ(got, reference_bridge(cx_, q.data(), 0, 6, s.data(), 0, 3000));
  EXPECT_GE(pass_.dp_rows.size(), 4u * (2994 + 2 * 2 + 3));
}

class Greedy : public AlignTest {
 protected:
  Outcome right(const std::vector<uint8_t>& q, int64_t a0, int64_t wq, const uint8_t* s, int64_t sn,
                int64_t b0, int64_t ws, int64_t x) {
    Outcome o{0, a0, b0};
    lumo::greedy_extend_right(cx_.context(), q.data(), a0, wq, s, b0, ws, x, o.best, o.q, o.s,
                              static_cast<int64_t>(q.size()), sn);
    return o;
  }
  Outcome left(const std::vector<uint8_t>& q, int64_t a0, int64_t wq, const uint8_t* s, int64_t sn,
               int64_t b0, int64_t ws, int64_t x) {
    Outcome o{0, a0, b0};
    lumo::greedy_extend_left(cx_.context(), q.data(), a0, wq, s, b0, ws, x, o.best, o.q, o.s,
                             static_cast<int64_t>(q.size()), sn);
    return o;
  }
};

// Identical: the right walk takes L = window - delta steps, the left one L - 1.
// A window shorter than delta + 1 does nothing at all.
TEST_F(Greedy, WindowsAndIdenticalWalks) {
  set_windows(10, 3);
  const auto a = codes("ACGTTGCAACGTAGGCTTAC");
  const auto b = a;
  EXPECT_EQ(right(a, 2, 10, b.data(), 20, 2, 12, 25), (Outcome{35, 9, 9}));
  EXPECT_EQ(left(a, 18, 10, b.data(), 20, 18, 12, 25), (Outcome{30, 12, 12}));
  EXPECT_EQ(right(a, 2, 3, b.data(), 20, 2, 12, 25), (Outcome{0, 2, 2}));
  EXPECT_EQ(left(a, 18, 12, b.data(), 20, 18, 3, 25), (Outcome{0, 18, 18}));
}

// One hop, worked by hand (delta 1, X 20). Query AC + (GA)x8, subject AC T (GA)x8.
// Shift 0: A, C match (10, best at step 1), then G/T -4 and eight transitions
// -3 ... reach -21 at step 11: the walk stops. Shift +1 starts at 10 - 16 - 4
// = -10 from step 1: C/T -3 gives -13, then matches: 12 > 10 at step 6, and so
// on up to step L - 1 = 16: 62, ends (17, 18).
TEST_F(Greedy, HopsToTheNextDiagonal) {
  set_windows(10, 1);
  const auto q = codes("ACGAGAGAGAGAGAGAGA");
  const auto s = codes("ACTGAGAGAGAGAGAGAGA");
  EXPECT_EQ(right(q, 0, 18, s.data(), 19, 0, 19, 20), (Outcome{62, 17, 18}));
}

// Self comparison of a homopolymer (delta 1, X 25, L = 9): the identity walk
// ends at once; shift +1 starts at -20 and gains 5 a step: 25 at step 8.
TEST_F(Greedy, SelfPairEndsTheWalk) {
  set_windows(10, 1);
  const auto a = codes("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
  EXPECT_EQ(right(a, 5, 10, a.data(), 30, 5, 10, 25), (Outcome{25, 14, 15}));
  const auto b = a;
  EXPECT_EQ(right(a, 5, 10, b.data(), 30, 5, 10, 25), (Outcome{45, 14, 14}));
}

// Walks that would step outside the subject end there: the bytes around the
// subject never change the result.
TEST_F(Greedy, WalksNeverLeaveTheSubject) {
  set_windows(10, 3);
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    auto q = align_test::random_codes(rng, 40);
    // Subject: the query shifted by one or two, framed by guard bytes that
    // would match if they were read.
    const int64_t shift = 1 + round % 2;
    std::vector<uint8_t> framed_a(44), framed_b(44);
    for (int64_t j = 0; j < 40; ++j) framed_a[2 + j] = framed_b[2 + j] = q[(j + shift) % 40];
    framed_a[0] = framed_a[1] = framed_a[42] = framed_a[43] = q[0];
    framed_b[0] = framed_b[1] = framed_b[42] = framed_b[43] = static_cast<uint8_t>((q[0] + 1) % 4);
    const uint8_t* sa = framed_a.data() + 2;
    const uint8_t* sb = framed_b.data() + 2;
    const int64_t x = 5 + round % 40;
    // Rightwards from the subject's start (negative shifts reach before it).
    EXPECT_EQ(right(q, 0, 20, sa, 40, 0, 20, x), right(q, 0, 20, sb, 40, 0, 20, x)) << round;
    // Leftwards from the subject's end (negative shifts reach past it).
    EXPECT_EQ(left(q, 39, 20, sa, 40, 39, 20, x), left(q, 39, 20, sb, 40, 39, 20, x)) << round;
    EXPECT_EQ(left(q, 40, 20, sa, 40, 40, 20, x), left(q, 40, 20, sb, 40, 40, 20, x)) << round;
  }
}

}  // namespace

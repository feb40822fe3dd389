// Grouping of hand-built alignment lists: window sizes, the join and its
// score, refused pairs, preferences, absorbed first alignments, subject
// chunks, stale partners and the window border.
#include "group/regroup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "align/ma.h"
#include "base/run_settings.h"
#include "driver/driver.h"
#include "group/avl.h"
#include "group/window.h"
#include "scoring/matrix.h"
#include "scoring/model_params.h"
#include "search_context_util.h"
#include "seed/pass_record.h"
#include "seed/tuple.h"

namespace {

using lumo::LocalAlignment;
using lumo::Tuple;

// What the tests compare of an alignment.
struct Shape {
  LocalAlignment* record;
  int64_t s1, s2, e1, e2, score;
  bool operator==(const Shape&) const = default;
};

class Grouping : public ::testing::Test {
 protected:
  lumo_test::ContextBuilder cx;
  void SetUp() override {
    cx.settings = lumo::RunSettings{};
    cx.matrix.max_abs = 5;
    cx.model.delta = 2;
    store_.size = 100000;
    cx.second = &store_;
    pass_ = std::make_unique<lumo::StrandPass>();
    tuples_before_ = pass_->tuples.tuples.live();
    wrappers_before_ = pass_->grouping->wrappers.live();
    tables_before_ = pass_->grouping->tables.live();
    nodes_before_ = pass_->grouping->tree.nodes.live();
  }

  void TearDown() override {
    release_list();
    // Every wrapper, table and tree node of the window is gone after a run.
    EXPECT_EQ(pass_->grouping->wrappers.live(), wrappers_before_);
    EXPECT_EQ(pass_->grouping->tables.live(), tables_before_);
    EXPECT_EQ(pass_->grouping->tree.nodes.live(), nodes_before_);
    EXPECT_EQ(pass_->grouping->queue_head, nullptr);
    EXPECT_EQ(pass_->grouping->tree.root, nullptr);
    // No tuple was lost or released twice by the junctions.
    EXPECT_EQ(pass_->tuples.tuples.live(), tuples_before_);
    cx.second = nullptr;
  }

  void release_list() {
    for (LocalAlignment* m = pass_->ma_head; m;) {
      LocalAlignment* n = m->next;
      lumo::release_ma(*pass_, m);
      m = n;
    }
    pass_->ma_head = pass_->ma_tail = nullptr;
  }

  // A new pass record with an empty list, counters at zero.
  void fresh() {
    release_list();
    pass_ = std::make_unique<lumo::StrandPass>();
  }

  // Appends an ungapped alignment of `len` positions starting at (q, s),
  // covered by one tuple.
  LocalAlignment* add(int64_t q, int64_t s, int64_t len, int64_t score, int64_t chunk = 0) {
    LocalAlignment* a = lumo::allocate_ma(*pass_);
    a->query_start = q;
    a->subject_start = s;
    a->query_end = q + len;
    a->subject_end = s + len;
    a->score = score;
    a->subject_chunk = chunk;
    a->tuples = lumo::new_tuple(pass_->tuples, s + len, s - q, len);
    a->tuples->serial = 0;
    if (pass_->ma_tail) pass_->ma_tail->next = a;
    else pass_->ma_head = a;
    pass_->ma_tail = a;
    return a;
  }

  std::vector<Shape> shapes() const {
    std::vector<Shape> v;
    for (LocalAlignment* m = pass_->ma_head; m; m = m->next)
      v.push_back({m, m->query_start, m->subject_start, m->query_end, m->subject_end, m->score});
    return v;
  }

  // The chain as (subject end, size) pairs.
  static std::vector<std::pair<int64_t, int64_t>> chain(const LocalAlignment* a) {
    std::vector<std::pair<int64_t, int64_t>> v;
    for (const Tuple* t = a->tuples; t; t = t->next) v.emplace_back(t->pos, t->size);
    return v;
  }

  void group() {
    testing::internal::CaptureStderr();
    lumo::regroup_pass(cx.context(), *pass_);
    err_ = testing::internal::GetCapturedStderr();
  }

  lumo::SequenceStore store_;
  std::unique_ptr<lumo::StrandPass> pass_;
  std::size_t tuples_before_ = 0;
  std::size_t wrappers_before_ = 0;
  std::size_t tables_before_ = 0;
  std::size_t nodes_before_ = 0;
  std::string err_;
};

TEST_F(Grouping, CoefficientOneOrLessLeavesListAndCountersAlone) {
  for (double coefficient : {0.0, 1.0, 0.5}) {
    fresh();
    cx.settings.window_coefficient = coefficient;
    // The 79-point pair of the join test would be joined by any window.
    add(100, 1100, 50, 50);
    add(151, 1151, 50, 50);
    const std::vector<Shape> before = shapes();
    group();
    EXPECT_EQ(shapes(), before) << coefficient;
    EXPECT_EQ(pass_->grouping_tests, 0);
    EXPECT_EQ(pass_->alignments_postprocessed, 0);
    EXPECT_EQ(pass_->alignments_linked, 0);
    EXPECT_EQ(err_, "");
  }
}

TEST_F(Grouping, MinimumAboveMaximumLeavesListUnchanged) {
  cx.settings.window_min = 100;
  cx.settings.window_max = 99;
  add(100, 1100, 50, 50);
  add(151, 1151, 50, 50);
  const std::vector<Shape> before = shapes();
  group();
  EXPECT_EQ(shapes(), before);
  EXPECT_EQ(pass_->alignments_postprocessed, 0);
  EXPECT_EQ(pass_->alignments_linked, 0);
}

// Pieces 260 apart in the query and 4960 in the subject: never a pair.
TEST_F(Grouping, WindowSizesFollowMinimumTimesCoefficientPlusOne) {
  // Maximum -> number of grouping runs with the default minimum 64 and
  // coefficient 16: sizes 64, 1025, 16401, 262417.
  const struct {
    int64_t min, max, runs, last_size;
  } cases[] = {{64, 65536, 3, 16401}, {64, 1024, 1, 64},   {64, 1025, 2, 1025},
               {64, 16400, 2, 1025},  {64, 16401, 3, 16401}, {0, 0, 1, 0},
               {0, 1, 2, 1},          {0, 16, 2, 1},       {0, 17, 3, 17}};
  for (const auto& c : cases) {
    fresh();
    for (int i = 0; i < 4; ++i) add(1000 + 300 * i, 5000 * i, 40, 30);
    cx.settings.window_min = c.min;
    cx.settings.window_max = c.max;
    const std::vector<Shape> before = shapes();
    group();
    EXPECT_EQ(pass_->alignments_postprocessed, 4 * c.runs) << c.min << "," << c.max;
    EXPECT_EQ(pass_->window_size, c.last_size) << c.min << "," << c.max;
    EXPECT_EQ(pass_->alignments_linked, 0);
    EXPECT_EQ(shapes(), before);
  }
}

TEST_F(Grouping, HugeCoefficientStopsGrowthInsteadOfWrapping) {
  cx.settings.window_coefficient = 1e16;
  cx.settings.window_max = std::numeric_limits<int64_t>::max();
  add(100, 1100, 50, 50);
  add(2000, 9000, 50, 50);
  group();
  // Sizes 64 and 64e16 + 1; the next product leaves the 64-bit range.
  EXPECT_EQ(pass_->alignments_postprocessed, 4);
  EXPECT_EQ(pass_->window_size, 640000000000000001);
}

// Two pieces of score 50 on one diagonal, the second starting one position
// after the first ends in both sequences: 50 + 50 - 1 * 5 - 16 - 4 * 0 = 79.
TEST_F(Grouping, JoinsTheSeventyNinePointPair) {
  LocalAlignment* a = add(100, 1100, 50, 50);
  add(151, 1151, 50, 50);
  group();
  ASSERT_EQ(shapes(), (std::vector<Shape>{{a, 100, 1100, 201, 1201, 79}}));
  EXPECT_EQ(pass_->ma_tail, a);
  EXPECT_EQ(a->next, nullptr);
  EXPECT_EQ(chain(a), (std::vector<std::pair<int64_t, int64_t>>{{1150, 50}, {1201, 50}}));
  EXPECT_EQ(pass_->alignments_linked, 1);
  // Run 64: 2 entries (1 + 2 wrappers examined) and the re-entry (1); runs
  // 1025 and 16401: the one survivor, examining itself.
  EXPECT_EQ(pass_->alignments_postprocessed, 4);
  EXPECT_EQ(pass_->grouping_tests, 6);
  EXPECT_EQ(err_, "");
}

// Scores and gaps of a second piece after a first one (both ungapped, on
// neighbouring diagonals when the gaps differ): joined or not, and the score.
TEST_F(Grouping, EstimateMustBeatTheBetterPieceAndTheBandMustBeSmall) {
  const struct {
    int64_t score_a, score_b, gap1, gap2;
    bool joined;
    int64_t joined_score;
  } cases[] = {
      {50, 21, 1, 1, false, 0},            // 71 - 5 - 16 = 50: not above 50
      {50, 22, 1, 1, true, 51},            // 51
      {21, 50, 1, 1, false, 0},            // the better score may be either one
      {10000, 10000, 500, 500, true, 17484},   // 20000 - 2500 - 16
      {10000, 10000, 500, 750, true, 16484},   // band (250 + 5) * 500 = 127500
      {10000, 10000, 500, 760, false, 0},      // band (260 + 5) * 500 = 132500
      {10000, 10000, 800, 500, false, 0},      // band (300 + 5) * 500
  };
  for (const auto& c : cases) {
    fresh();
    LocalAlignment* a = add(100, 1100, 50, c.score_a);
    LocalAlignment* b = add(150 + c.gap1, 1150 + c.gap2, 50, c.score_b);
    const std::vector<Shape> before = shapes();
    group();
    if (c.joined) {
      EXPECT_EQ(shapes(), (std::vector<Shape>{{a, 100, 1100, b->query_end, b->subject_end, c.joined_score}}))
          << c.score_a << " " << c.score_b << " " << c.gap1 << " " << c.gap2;
    } else {
      EXPECT_EQ(shapes(), before) << c.score_a << " " << c.score_b << " " << c.gap1 << " " << c.gap2;
      EXPECT_EQ(pass_->alignments_linked, 0);
    }
  }
}

// A1 and A2 both may precede Y; Y prefers A2 (79 against 74). A1 leaves
// first, is refused by Y and stays as it is; A2 then joins Y.
TEST_F(Grouping, NonMutualPreferenceLeavesTheEarlierPieceUnchanged) {
  LocalAlignment* a1 = add(248, 1248, 50, 50);  // ends at (298, 1298): 2 before Y
  LocalAlignment* a2 = add(249, 1249, 50, 50);  // ends at (299, 1299): 1 before Y
  add(300, 1300, 50, 50);
  group();
  EXPECT_EQ(shapes(), (std::vector<Shape>{{a1, 248, 1248, 298, 1298, 50}, {a2, 249, 1249, 350, 1350, 79}}));
  EXPECT_EQ(pass_->alignments_linked, 1);
  EXPECT_EQ(pass_->ma_tail, a2);
}

// F (first of its run) absorbs G; F's new incarnation is then preceded by P,
// which overlaps it by 100 positions and absorbs it:
// F+G = 1000 + 1000 - 16 - 5 = 1979; P+F = 1000 + 1979 - 16 - 100 * 5 = 2463.
TEST_F(Grouping, AbsorbedFirstAlignmentOfARunLeavesTheListIntact) {
  for (bool leading_chunk : {false, true}) {
    fresh();
    LocalAlignment* lead = leading_chunk ? add(10, 10, 40, 30, 0) : nullptr;
    add(1000, 1000, 100, 1000, 1);  // F
    add(1101, 1101, 99, 1000, 1);   // G
    LocalAlignment* p = add(800, 800, 300, 1000, 1);
    group();
    std::vector<Shape> expected;
    if (lead) expected.push_back({lead, 10, 10, 50, 50, 30});
    expected.push_back({p, 800, 800, 1200, 1200, 2463});
    EXPECT_EQ(shapes(), expected) << leading_chunk;
    EXPECT_EQ(pass_->ma_head, lead ? lead : p);
    EXPECT_EQ(pass_->ma_tail, p);
    EXPECT_EQ(p->next, nullptr);
    // P's chain runs into F's first tuple, cut to nothing, then G's.
    EXPECT_EQ(chain(p), (std::vector<std::pair<int64_t, int64_t>>{{1100, 300}, {1100, 0}, {1200, 99}}));
    EXPECT_EQ(pass_->alignments_linked, 2);
    EXPECT_EQ(err_, "* Warning : \"main_regroup() : prev_MA undefined\" \n");
  }
}

TEST_F(Grouping, PiecesOfDifferentSubjectChunksAreNeverJoined) {
  // The 79-point pair split over chunks, and interleaved: three runs.
  add(100, 1100, 50, 50, 0);
  add(151, 1151, 50, 50, 1);
  add(202, 1202, 50, 50, 0);
  const std::vector<Shape> before = shapes();
  group();
  EXPECT_EQ(shapes(), before);
  EXPECT_EQ(pass_->alignments_linked, 0);
  EXPECT_EQ(pass_->alignments_postprocessed, 9);
  EXPECT_EQ(pass_->grouping_tests, 3 * 3);  // each run: the piece itself
}

// P may be followed by C1 (2084) or C2 (2079). C1 ends before P does, so it
// leaves the window first (refused by C2, which prefers P) and P's table
// still names C1's freed wrapper. P must skip it and join C2:
// 2000 + 100 - 16 - 5 = 2079.
TEST_F(Grouping, FreedPartnerIsSkippedAndTheNextOneJoined) {
  LocalAlignment* p = add(0, 0, 1000, 2000);
  LocalAlignment* c1 = add(900, 900, 90, 600);
  add(1001, 1001, 99, 100);
  group();
  EXPECT_EQ(shapes(), (std::vector<Shape>{{p, 0, 0, 1100, 1100, 2079}, {c1, 900, 900, 990, 990, 600}}));
  EXPECT_EQ(pass_->alignments_linked, 1);
  EXPECT_EQ(err_, "");
}

// A and B form the 79-point pair; C, far off its diagonal, enters between
// them at subject 1300 and moves the border to 1300 - size. A (subject end
// 1150) stays while the border does not pass its end.
TEST_F(Grouping, BorderLetsOnlyEarlierEndsLeave) {
  const struct {
    int64_t size;
    bool joined;
  } cases[] = {{150, true}, {151, true}, {149, false}, {64, false}};
  for (const auto& c : cases) {
    fresh();
    cx.settings.window_min = cx.settings.window_max = c.size;
    LocalAlignment* a = add(100, 1100, 50, 50);
    add(5000, 1300, 40, 30);
    add(151, 1151, 50, 50);
    group();
    EXPECT_EQ(pass_->alignments_linked, c.joined ? 1 : 0) << c.size;
    EXPECT_EQ(a->score, c.joined ? 79 : 50) << c.size;
    EXPECT_EQ(shapes().size(), c.joined ? 2u : 3u) << c.size;
  }
}

// A new piece of score 40 looks at diagonals within r + 1 = 40 / 4 + 16 / 4
// + 1 = 15 of its start diagonal, in both directions.
TEST_F(Grouping, DiagonalWalkStopsBeyondTheScoreRadius) {
  const struct {
    int64_t offset, tests;
  } cases[] = {{15, 3}, {16, 2}, {-15, 3}, {-16, 2}, {0, 3}};
  cx.settings.window_min = cx.settings.window_max = 64;
  for (const auto& c : cases) {
    fresh();
    // Y (score 10) at diagonal -1000 + offset, X (score 40) at -1000 after it.
    add(2000 + c.offset, 3000, 40, 10);
    add(3100, 4100, 40, 40);
    group();
    EXPECT_EQ(pass_->grouping_tests, c.tests) << c.offset;
  }
}

}  // namespace

namespace {

// Many pieces along a few noisy diagonals, in a slightly shuffled order:
// whatever is joined, each join removes exactly one record, the list stays
// well formed, no tuple ends in two chains, and the window is left empty
// (checked by the fixture) under several settings.
TEST_F(Grouping, RandomPiecesKeepListAndTuplesConsistent) {
  const struct {
    int64_t gap_open, gap_extend, wmin, wmax;
    double coefficient;
  } variants[] = {{-16, -4, 64, 65536, 16.0}, {-16, 0, 64, 65536, 16.0}, {-16, -4, 0, 0, 16.0},
                  {-8, -2, 10, 5000, 2.0}};
  std::mt19937_64 rng(77);
  for (const auto& v : variants) {
    for (int round = 0; round < 20; ++round) {
      fresh();
      cx.settings.gap_open = v.gap_open;
      cx.settings.gap_extend = v.gap_extend;
      cx.settings.window_min = v.wmin;
      cx.settings.window_max = v.wmax;
      cx.settings.window_coefficient = v.coefficient;
      struct Piece {
        int64_t q, s, len, score, chunk;
      };
      std::vector<Piece> pieces;
      for (int h = 0; h < 6; ++h) {
        int64_t q = static_cast<int64_t>(rng() % 2000);
        int64_t s = static_cast<int64_t>(rng() % 2000);
        const int64_t chunk = static_cast<int64_t>(rng() % 2);
        for (int k = 0; k < 8; ++k) {
          const int64_t len = 5 + static_cast<int64_t>(rng() % 60);
          pieces.push_back({q, s, len, 20 + static_cast<int64_t>(rng() % 150), chunk});
          const int64_t gap = static_cast<int64_t>(rng() % 40) - 8;
          const int64_t shift = static_cast<int64_t>(rng() % 5) - 2;
          q += len + gap;
          s += len + gap + shift;
          if (q < 0) q = 0;
          if (s < 0) s = 0;
        }
      }
      std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
        return a.chunk != b.chunk ? a.chunk < b.chunk : a.s < b.s;
      });
      for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
        if (rng() % 4 == 0 && pieces[i].chunk == pieces[i + 1].chunk) std::swap(pieces[i], pieces[i + 1]);
      for (const Piece& p : pieces) {
        // Two or three tuples along the piece, the middle one shifted by one diagonal.
        LocalAlignment* a = add(p.q, p.s, p.len, p.score, p.chunk);
        if (p.len >= 20) {
          lumo::release_tuple_chain(pass_->tuples, a->tuples);
          const int64_t third = p.len / 3;
          Tuple* t1 = lumo::new_tuple(pass_->tuples, p.s + third, p.s - p.q, third);
          Tuple* t2 = lumo::new_tuple(pass_->tuples, p.s + 2 * third, p.s - p.q + 1, third - 2);
          Tuple* t3 = lumo::new_tuple(pass_->tuples, p.s + p.len, p.s - p.q, p.len - 2 * third);
          t1->next = t2;
          t2->next = t3;
          a->tuples = t1;
        }
      }
      const int64_t count_before = static_cast<int64_t>(pieces.size());
      group();
      int64_t count_after = 0;
      std::set<const Tuple*> seen;
      LocalAlignment* last = nullptr;
      for (LocalAlignment* m = pass_->ma_head; m; m = m->next) {
        ++count_after;
        last = m;
        ASSERT_NE(m->tuples, nullptr);
        for (const Tuple* t = m->tuples; t; t = t->next) {
          ASSERT_TRUE(seen.insert(t).second) << "tuple in two chains";
          ASSERT_GE(t->size, 0);
        }
        if (m->next) {
          ASSERT_LE(m->subject_chunk, m->next->subject_chunk);
        }
      }
      EXPECT_EQ(pass_->ma_tail, last);
      EXPECT_EQ(count_before - count_after, pass_->alignments_linked);
      EXPECT_EQ(err_.find("Warning : \"t"), std::string::npos) << err_;
      EXPECT_EQ(err_.find("Warning : \"q"), std::string::npos) << err_;
      EXPECT_EQ(err_.find("Warning : \"w"), std::string::npos) << err_;
      EXPECT_EQ(err_.find("Warning : \"c"), std::string::npos) << err_;
    }
  }
}

}  // namespace

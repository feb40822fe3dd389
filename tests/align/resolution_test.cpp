// Tuple-list resolution: the walk's decisions, the finishing of chains, the
// overlap trimming, the output limit and the alignment records it builds.
#include "align/resolution.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "align_support.h"
#include "search_context_util.h"
#include "sequence/prepare.h"

namespace {

using align_test::AlignTest;
using lumo::Tuple;

// A tuple covering query [q, q + size) and subject [s, s + size), with the
// diagonal offset u in its diag as hit detection leaves it.
Tuple* make_tuple(lumo::TuplePools& pools, int64_t q, int64_t s, int64_t size, int64_t u) {
  const int64_t pos = s + size;
  return lumo::new_tuple(pools, pos, pos + u - (q + size), size);
}

struct Span {
  int64_t q, s, size;
  bool operator==(const Span&) const = default;
};

// Coordinates of a tuple kept in an alignment (no offset).
Span span_of(const Tuple& t) { return {t.pos - t.diag - t.size, t.pos - t.size, t.size}; }

class Resolution : public AlignTest {
 protected:
  void SetUp() override {
    pass_.clear();
    AlignTest::SetUp();
    cx_.settings.entropy_min = 1.0;
    pass_.diagonal_offset = u_;
    pass_.score_threshold = 0;
    pass_.query_chunk = 3;
    pass_.subject_chunk = 5;
    pass_.reverse = 1;
    pass_.dp_rows.assign(4096, 0);
    list_ = lumo::new_tuple_list(pass_.tuples);
    live_before_ = pass_.tuples.tuples.live();
  }
  void TearDown() override {
    for (lumo::LocalAlignment* m = pass_.ma_head; m;) {
      lumo::LocalAlignment* n = m->next;
      lumo::release_ma(pass_, m);
      m = n;
    }
    lumo::release_tuple_chain(pass_.tuples, list_->tuples);
    lumo::release_tuple_list(pass_.tuples, list_);
    AlignTest::TearDown();
  }
  // Builds the list from spans, in order.
  void set_list(const std::vector<Span>& spans) {
    Tuple** link = &list_->tuples;
    for (const Span& sp : spans) {
      *link = make_tuple(pass_.tuples, sp.q, sp.s, sp.size, u_);
      link = &(*link)->next;
    }
  }
  void resolve() {
    lumo::resolve_tuple_list(cx_.context(), list_, q_.data(), static_cast<int64_t>(q_.size()), s_.data(),
                             static_cast<int64_t>(s_.size()), pass_);
  }
  std::vector<lumo::LocalAlignment*> mas() const {
    std::vector<lumo::LocalAlignment*> v;
    for (lumo::LocalAlignment* m = pass_.ma_head; m; m = m->next) v.push_back(m);
    return v;
  }
  std::vector<Span> spans(const lumo::LocalAlignment* m) const {
    std::vector<Span> v;
    for (const Tuple* t = m->tuples; t; t = t->next) v.push_back(span_of(*t));
    return v;
  }
  // Tuples still in use: exactly those of the alignments once the list is resolved.
  int64_t tuples_in_mas() const {
    int64_t n = 0;
    for (lumo::LocalAlignment* m = pass_.ma_head; m; m = m->next)
      for (const Tuple* t = m->tuples; t; t = t->next) ++n;
    return n;
  }
  void expect_nothing_leaked() const {
    EXPECT_EQ(list_->tuples, nullptr);
    EXPECT_EQ(static_cast<int64_t>(pass_.tuples.tuples.live() - live_before_), tuples_in_mas());
  }

  const int64_t u_ = 1000;  // general-mode offset, removed by new_alignment
  std::vector<uint8_t> q_, s_;
  lumo::TupleList* list_ = nullptr;
  std::size_t live_before_ = 0;
};

// One tuple covering both sequences whole: no window on either side, so the
// total is the tuple's 40 matches, 200. Kept above the threshold and above
// the entropy floor; a total equal to the threshold, or an entropy equal to
// entropy_min, rejects it.
TEST_F(Resolution, SingleTupleAtAndAroundTheThreshold) {
  std::mt19937 rng(5);
  q_ = align_test::random_codes(rng, 40);
  s_ = q_;
  const double e = lumo::window_entropy(q_.data(), 0, 40, 3);
  struct Case {
    int64_t threshold;
    double entropy_min;
    bool kept;
  } cases[] = {{199, e - 1e-9, true}, {200, e - 1e-9, false}, {150, e, false}, {0, 0.0, true}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    q_ = s_;  // the same sequences in every case
    pass_.score_threshold = c.threshold;
    cx_.settings.entropy_min = c.entropy_min;
    set_list({{0, 0, 40}});
    resolve();
    SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << " entropy_min " << c.entropy_min);
    expect_nothing_leaked();
    ASSERT_EQ(mas().size(), c.kept ? 1u : 0u);
    EXPECT_EQ(pass_.score_class_counts[8], 1) << "200 has bit length 8; every candidate counts";
    if (!c.kept) continue;
    const lumo::LocalAlignment& m = *pass_.ma_head;
    EXPECT_EQ(pass_.ma_tail, pass_.ma_head);
    EXPECT_EQ(pass_.alignments_detected, 1);
    EXPECT_EQ((Span{m.query_start, m.subject_start, m.query_end - m.query_start}), (Span{0, 0, 40}));
    EXPECT_EQ(m.subject_end, 40);
    EXPECT_EQ(m.score, 200);
    EXPECT_EQ(m.query_chunk, 3);
    EXPECT_EQ(m.subject_chunk, 5);
    EXPECT_EQ(m.reverse, 1);
    EXPECT_EQ(m.next, nullptr);
    ASSERT_NE(m.tuples, nullptr);
    EXPECT_EQ(m.tuples->diag, 0) << "subject end minus query end, offset removed";
    EXPECT_EQ(m.tuples->serial, 0u);
  }
}

// The last chain is extended whatever its own score: a 10-base tuple (50) in
// the middle of 60 identical bases, threshold 250, windows under W = 43:
// left 20 x 5 and right 30 x 5 lift it to 300 over the whole sequences.
TEST_F(Resolution, LastChainIsExtendedEvenBelowThreshold) {
  set_windows(40, 2);
  std::mt19937 rng(9);
  q_ = align_test::random_codes(rng, 60);
  s_ = q_;
  pass_.score_threshold = 250;
  set_list({{20, 20, 10}});
  resolve();
  expect_nothing_leaked();
  ASSERT_EQ(mas().size(), 1u);
  const lumo::LocalAlignment& m = *pass_.ma_head;
  EXPECT_EQ(m.score, 300);
  EXPECT_EQ(m.query_start, 0);
  EXPECT_EQ(m.subject_start, 0);
  EXPECT_EQ(m.query_end, 60);
  EXPECT_EQ(m.subject_end, 60);
}

// A chain closed in the middle of the list is only extended when its own
// score is above the threshold. Query and subject are identical except for a
// 60-base stretch of A against C between the tuples: any bridge across it
// loses at least 240 - 60 - 75, so nothing connects.
// First tuple: 6 bases (30) inside identical sequence that extension would
// lift far above the threshold; it is released unextended. Second: 20 bases.
TEST_F(Resolution, MidListChainBelowThresholdIsReleased) {
  std::mt19937 rng(13);
  auto head = align_test::random_codes(rng, 30);
  auto tail = align_test::random_codes(rng, 30);
  q_ = head;
  s_ = head;
  q_.insert(q_.end(), 60, 0);  // A
  s_.insert(s_.end(), 60, 1);  // C
  q_.insert(q_.end(), tail.begin(), tail.end());
  s_.insert(s_.end(), tail.begin(), tail.end());
  pass_.score_threshold = 60;
  set_list({{12, 12, 6}, {95, 95, 20}});
  resolve();
  expect_nothing_leaked();
  ASSERT_EQ(mas().size(), 1u);
  EXPECT_EQ(spans(pass_.ma_head), (std::vector<Span>{{95, 95, 20}}));
}

// Step 5 with the weaker tuple above the threshold: it becomes its own alignment,
// appended first, with the earlier tuple as predecessor; the earlier chain is
// finished at the end of the list.
TEST_F(Resolution, WeakerTupleAboveThresholdIsItsOwnAlignment) {
  std::mt19937 rng(17);
  auto head = align_test::random_codes(rng, 30);
  auto tail = align_test::random_codes(rng, 30);
  q_ = head;
  s_ = head;
  q_.insert(q_.end(), 60, 0);
  s_.insert(s_.end(), 60, 1);
  q_.insert(q_.end(), tail.begin(), tail.end());
  s_.insert(s_.end(), tail.begin(), tail.end());
  pass_.score_threshold = 60;
  set_list({{5, 5, 20}, {95, 95, 15}});
  resolve();
  expect_nothing_leaked();
  const auto all = mas();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(spans(all[0]), (std::vector<Span>{{95, 95, 15}}));
  EXPECT_EQ(spans(all[1]), (std::vector<Span>{{5, 5, 20}}));
  EXPECT_EQ(pass_.alignments_detected, 2);
}

// Overlap cost, worked by hand. R is random with R[17..20) = AAA; query =
// R[0..37), subject = R[0..18) + R[17..37). A = query [0, 20) x subject
// [0, 20), B = query [17, 37) x subject [18, 38): both all matches (100).
// Gaps g1 = -3, g2 = -2: bridge = -3 x 5 - 16 - 1 x 4 = -35, J = 165 > 100.
// resolve_overlaps shortens both by max(3, 2) = 3: A keeps its start, B its end.
// No window on either side (the chain covers both sequences): score 165.
TEST_F(Resolution, OverlapCostAndTrimming) {
  std::mt19937 rng(21);
  auto r = align_test::random_codes(rng, 40);
  r[17] = r[18] = r[19] = 0;
  q_.assign(r.begin(), r.begin() + 37);
  s_.assign(r.begin(), r.begin() + 18);
  s_.insert(s_.end(), r.begin() + 17, r.begin() + 37);
  set_list({{0, 0, 20}, {17, 18, 20}});
  Tuple& a = *list_->tuples;
  Tuple& b = *a.next;
  EXPECT_EQ(lumo::tuple_score(cx_.context().matrix, a, q_.data(), s_.data(), u_), 100);
  EXPECT_EQ(lumo::tuple_score(cx_.context().matrix, b, q_.data(), s_.data(), u_), 100);
  EXPECT_EQ(lumo::bridge_score(cx_.context(), a, b, 100, q_.data(), s_.data(), pass_), -35);
  resolve();
  expect_nothing_leaked();
  ASSERT_EQ(mas().size(), 1u);
  const lumo::LocalAlignment& m = *pass_.ma_head;
  EXPECT_EQ(m.score, 165);
  EXPECT_EQ(spans(&m), (std::vector<Span>{{0, 0, 17}, {20, 21, 17}}));
  EXPECT_EQ(m.tuples->diag, 0);
  EXPECT_EQ(m.tuples->next->diag, 1);
  EXPECT_EQ(m.query_end, 37);
  EXPECT_EQ(m.subject_end, 38);
}

// Look-ahead, worked by hand on identical query and subject of 50 bases, with
// R[22..29) = ACGACGA so that W = query [22, 26) x subject [25, 29) matches (20).
// A = [0, 20) and B = [30, 50) on diagonal 0 (100 each). A to W: 2 x 5 bases,
// best 10 - 16 - 8 = -14, so J = 106 > 100 and W would connect; but B lies
// within rho of A, scores more than W, bridges from A at 50 (ten matches), and
// W to B costs at least 5 - 24: 50 > -14 + 20 + c2. W is skipped and released;
// A..B scores 100 + 50 + 100 = 250 over the whole sequences.
TEST_F(Resolution, LookAheadSkipsAWeakTupleBetweenStrongOnes) {
  std::mt19937 rng(25);
  q_ = align_test::random_codes(rng, 50);
  const auto period = align_test::codes("ACGACGA");
  std::copy(period.begin(), period.end(), q_.begin() + 22);
  s_ = q_;
  set_list({{0, 0, 20}, {22, 25, 4}, {30, 30, 20}});
  EXPECT_EQ(lumo::tuple_score(cx_.context().matrix, *list_->tuples->next, q_.data(), s_.data(), u_), 20);
  resolve();
  expect_nothing_leaked();
  ASSERT_EQ(mas().size(), 1u);
  EXPECT_EQ(pass_.ma_head->score, 250);
  EXPECT_EQ(spans(pass_.ma_head), (std::vector<Span>{{0, 0, 20}, {30, 30, 20}}));
}

// Step 4, worked by hand: A = [0, 20) (100), then a weak tuple far off A's
// diagonal, then C = [30, 50) within rho of A. The weak tuple N = query
// [40, 43) x subject [21, 24) (its letters copied so that it scores 15) has a
// bridge from A whose far corner is cut, so J <= M; there is no prev; C joins
// A with H = 100 + 100 + 50 = 250 >= max(100, 100), and N is dropped, not kept
// on its own although it scores above the threshold.
TEST_F(Resolution, WeakTupleIsDroppedWhenTheNextOneJoins) {
  std::mt19937 rng(29);
  q_ = align_test::random_codes(rng, 50);
  std::copy(q_.begin() + 21, q_.begin() + 24, q_.begin() + 40);
  s_ = q_;
  cx_.settings.entropy_min = -1.0;
  pass_.score_threshold = 10;
  set_list({{0, 0, 20}, {40, 21, 3}, {30, 30, 20}});
  EXPECT_EQ(lumo::tuple_score(cx_.context().matrix, *list_->tuples->next, q_.data(), s_.data(), u_), 15);
  resolve();
  expect_nothing_leaked();
  ASSERT_EQ(mas().size(), 1u);
  EXPECT_EQ(pass_.ma_head->score, 250);
  EXPECT_EQ(spans(pass_.ma_head), (std::vector<Span>{{0, 0, 20}, {30, 30, 20}}));
}

// Step 3, worked by hand on identical query and subject of 60 bases with
// R[22..35) = ACGTTACGTTACG. A = [0, 20) (100). B = query [22, 30) x subject
// [27, 35) (40) joins A: bridge 2 matches and a gap of 5, 10 - 32 = -22,
// J = 118. C = [35, 41) (30) is weaker than B, so the look-ahead passes it.
// B to C: g1 = 5, g2 = 0, -16 - 16 = -32, J = 116 <= 118. But C lies within
// rho of A: F = 100 + 30 + 75 (fifteen matches) = 205 >= 118, so B is dropped.
// The right window (19 identical bases) adds 95: 300 over both sequences.
TEST_F(Resolution, CurrentTupleIsDroppedWhenThePreviousJoinsTheNext) {
  std::mt19937 rng(31);
  q_ = align_test::random_codes(rng, 60);
  const auto period = align_test::codes("ACGTTACGTTACG");
  std::copy(period.begin(), period.end(), q_.begin() + 22);
  s_ = q_;
  set_list({{0, 0, 20}, {22, 27, 8}, {35, 35, 6}});
  resolve();
  expect_nothing_leaked();
  ASSERT_EQ(mas().size(), 1u);
  const lumo::LocalAlignment& m = *pass_.ma_head;
  EXPECT_EQ(m.score, 300);
  EXPECT_EQ(spans(&m), (std::vector<Span>{{0, 0, 20}, {35, 35, 6}}));
  EXPECT_EQ(m.query_end, 60);
  EXPECT_EQ(m.subject_end, 60);
}

TEST(ResolveOverlaps, TrimsOrLeavesTuples) {
  lumo::TuplePools pools;
  struct Case {
    Span a, b;      // query start, subject start, size (offset 0)
    Span a2, b2;    // after trimming
    const char* what;
  } cases[] = {
      {{0, 0, 10}, {12, 11, 5}, {0, 0, 10}, {12, 11, 5}, "apart: unchanged"},
      {{0, 0, 10}, {10, 10, 5}, {0, 0, 10}, {10, 10, 5}, "touching: unchanged"},
      {{0, 0, 20}, {17, 18, 20}, {0, 0, 17}, {20, 21, 17}, "overlap 3 and 2: both lose 3"},
      {{5, 5, 4}, {2, 6, 10}, {5, 5, 0}, {9, 13, 3}, "overlap 7 > a's size: a empty at its start"},
      {{0, 0, 10}, {2, 3, 4}, {0, 0, 2}, {6, 7, 0}, "b inside a: b emptied at its end"},
  };
  for (const Case& c : cases) {
    Tuple* a = make_tuple(pools, c.a.q, c.a.s, c.a.size, 0);
    Tuple* b = make_tuple(pools, c.b.q, c.b.s, c.b.size, 0);
    lumo::resolve_overlaps(*a, *b);
    EXPECT_EQ(span_of(*a), c.a2) << c.what;
    EXPECT_EQ(span_of(*b), c.b2) << c.what;
    lumo::release_tuple(pools, a);
    lumo::release_tuple(pools, b);
  }
}

// B ending before A starts: the warning and both tuples on standard error,
// or all of it in a pass's kept messages, nothing on standard output, tuples
// unchanged.
TEST(ResolveOverlaps, NegativeSizeWarning) {
  lumo::TuplePools pools;
  Tuple* a = lumo::new_tuple(pools, 50, 0, 10);
  Tuple* b = lumo::new_tuple(pools, 30, 0, 5);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  lumo::resolve_overlaps(*a, *b);
  lumo::MessageBuffer kept;
  kept.live = false;
  lumo::resolve_overlaps(*a, *b, &kept);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string warning =
      "* Warning : \"negative tuple size in RESOLVE_OVERLAPS\" \n"
      "\t tuple : [(       40,       50),(       40,       50)] \t diag :         0 \t size :        10 \n"
      "\t tuple : [(       25,       30),(       25,       30)] \t diag :         0 \t size :         5 \n";
  EXPECT_EQ(err, warning);
  EXPECT_EQ(kept.text, warning);
  EXPECT_EQ(out, "");
  EXPECT_EQ(a->pos, 50);
  EXPECT_EQ(a->size, 10);
  EXPECT_EQ(b->pos, 30);
  EXPECT_EQ(b->size, 5);
  lumo::release_tuple(pools, a);
  lumo::release_tuple(pools, b);
}

// The bridge over such a pair takes the overlap cost; no gapped alignment runs.
TEST_F(AlignTest, BridgeOverReversedTuplesReadsNothing) {
  std::vector<uint8_t> q(50, 0), s(50, 0);
  Tuple* a = make_tuple(pass_.tuples, 40, 40, 10, 0);
  Tuple* b = make_tuple(pass_.tuples, 25, 45, 5, 0);  // ends on the query before a starts
  // g1 = 25 - 50 = -25, g2 = 45 - 50 = -5: -25 x 5 - 16 - 20 x 4.
  EXPECT_EQ(lumo::bridge_score(cx_.context(), *a, *b, 25, q.data(), s.data(), pass_), -125 - 16 - 80);
  lumo::release_tuple(pass_.tuples, a);
  lumo::release_tuple(pass_.tuples, b);
}

// Score classes by bit length, and the -O limit: with -O 1 the second
// candidate in [32, 63] raises the threshold to 63 with the three message
// lines; later candidates of that class stay silent.
TEST_F(AlignTest, OutputLimit) {
  cx_.settings.max_output_alignments = 1;
  pass_.score_threshold = 10;
  const std::pair<int64_t, int> classes[] = {{-5, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3},
                                             {7, 3}, {8, 4}, {int64_t{1} << 40, 41}};
  for (auto [score, cls] : classes) {
    const int64_t before = pass_.score_class_counts[cls];
    testing::internal::CaptureStderr();
    lumo::check_output_limit(cx_.context(), pass_, score);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(pass_.score_class_counts[cls], before + 1) << score;
  }
  // Classes 0, 2 and 3 exceeded the limit, but 2^i - 1 <= 10 raised nothing.
  EXPECT_EQ(pass_.score_threshold, 10);
  testing::internal::CaptureStderr();
  lumo::check_output_limit(cx_.context(), pass_, 40);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  lumo::check_output_limit(cx_.context(), pass_, 63);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\n* Warning : \"-O limit reached => increasing score threshold\" \n"
            "the score threshold is now = 63\n");
  EXPECT_EQ(pass_.score_threshold, 63);
  testing::internal::CaptureStderr();
  lumo::check_output_limit(cx_.context(), pass_, 33);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(pass_.score_class_counts[6], 3);
}

// new_alignment moves first..last out of the list after the predecessor (or from
// its head), removes the offset, clears the serials and appends to the pass.
TEST_F(AlignTest, CreateMAMovesTuplesAndRemovesTheOffset) {
  pass_.diagonal_offset = 500;
  lumo::TupleList* list = lumo::new_tuple_list(pass_.tuples);
  Tuple* t1 = make_tuple(pass_.tuples, 0, 0, 10, 500);
  Tuple* t2 = make_tuple(pass_.tuples, 20, 22, 10, 500);
  Tuple* t3 = make_tuple(pass_.tuples, 40, 44, 10, 500);
  Tuple* t4 = make_tuple(pass_.tuples, 60, 66, 10, 500);
  list->tuples = t1;
  t1->next = t2;
  t2->next = t3;
  t3->next = t4;
  lumo::LocalAlignment* m1 = lumo::new_alignment(20, 22, 50, 54, list, t1, t2, t3, 77, pass_);
  EXPECT_EQ(list->tuples, t1);
  EXPECT_EQ(t1->next, t4);
  EXPECT_EQ(m1->tuples, t2);
  EXPECT_EQ(t2->next, t3);
  EXPECT_EQ(t3->next, nullptr);
  EXPECT_EQ(t2->diag, 2);
  EXPECT_EQ(t3->diag, 4);
  EXPECT_EQ(t2->serial, 0u);
  EXPECT_NE(t1->serial, 0u) << "tuples left in the list keep their identity";
  EXPECT_EQ(t1->diag, 500);
  lumo::LocalAlignment* m2 = lumo::new_alignment(0, 0, 10, 10, list, nullptr, t1, t1, 50, pass_);
  EXPECT_EQ(list->tuples, t4);
  EXPECT_EQ(t1->diag, 0);
  EXPECT_EQ(pass_.ma_head, m1);
  EXPECT_EQ(m1->next, m2);
  EXPECT_EQ(pass_.ma_tail, m2);
  EXPECT_EQ(pass_.alignments_detected, 2);
  EXPECT_EQ((Span{m1->query_start, m1->subject_start, m1->score}), (Span{20, 22, 77}));
  EXPECT_EQ((Span{m1->query_end, m1->subject_end, m2->score}), (Span{50, 54, 50}));
  lumo::release_ma(pass_, m1);
  lumo::release_ma(pass_, m2);
  lumo::release_tuple_chain(pass_.tuples, list->tuples);
  lumo::release_tuple_list(pass_.tuples, list);
}

}  // namespace

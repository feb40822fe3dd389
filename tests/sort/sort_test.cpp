// Sort keys, radix sorts, strand and result merges, and the result orders of
// every -s code range.
#include "sort/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/run_settings.h"
#include "search_context_util.h"

namespace lumo {
namespace {

// Owns the records of one test and lends them out as lists; its context
// holds the sort code and a first store of three chunks.
class SortTest : public ::testing::Test {
 protected:
  lumo_test::ContextBuilder cx;
  void SetUp() override {
    store_.nbchunks = 3;
    store_.chunksize = {1000, 500, 800};
    cx.first = &store_;
  }
  void TearDown() override {
    for (LocalAlignment* a : owned_) release_ma(lumo_test::record_pass(), a);
  }

  // The order of the current code over the test's first store.
  SortOrder order() const { return sort_order_of(cx.settings, cx.first); }

  void set_code(int64_t code) {
    cx.settings.sort_code = code;
    cx.settings.sort_major = code / 10;
    cx.settings.sort_criterion = code % 10;
  }

  LocalAlignment* make(const std::string& name, int64_t score, int64_t qc = 0, int64_t sc = 0, int rev = 0) {
    LocalAlignment* a = allocate_ma(lumo_test::record_pass());
    a->score = score;
    a->query_chunk = qc;
    a->subject_chunk = sc;
    a->reverse = static_cast<int8_t>(rev);
    owned_.push_back(a);
    names_[a] = name;
    return a;
  }

  // Chains the records in the given order; returns head and sets tail.
  static LocalAlignment* chain(const std::vector<LocalAlignment*>& v, LocalAlignment*& tail) {
    tail = nullptr;
    LocalAlignment* head = nullptr;
    for (LocalAlignment* a : v) {
      a->next = nullptr;
      if (tail) tail->next = a;
      else head = a;
      tail = a;
    }
    return head;
  }

  // The list as names separated by spaces; checks that the tail is the last record.
  std::string names(LocalAlignment* head, LocalAlignment* tail) {
    std::string s;
    LocalAlignment* last = nullptr;
    int guard = 0;
    for (LocalAlignment* a = head; a && guard < 100000; a = a->next, ++guard) {
      if (!s.empty()) s += ' ';
      s += names_.count(a) ? names_[a] : std::string("?");
      last = a;
    }
    EXPECT_EQ(last, tail) << "tail is not the last record of " << s;
    return s;
  }

  static std::vector<LocalAlignment*> to_vector(LocalAlignment* head) {
    std::vector<LocalAlignment*> v;
    for (LocalAlignment* a = head; a && v.size() < 1000000; a = a->next) v.push_back(a);  // stops on a cycle
    return v;
  }

  SequenceStore store_;
  ResultList result;  // the run's result list of the test
  std::vector<LocalAlignment*> owned_;
  std::map<LocalAlignment*, std::string> names_;
};

// ---------------------------------------------------------------- keys

TEST_F(SortTest, CriterionKeysFollowTheirFormulas) {
  LocalAlignment* a = make("a", 77, 1, 2, 0);
  a->query_start = 10;
  a->query_end = 110;
  a->subject_start = 200;
  a->subject_end = 303;
  a->entropy = 2.5f;
  a->mutual_information = -0.75f;
  a->transitions = 3;
  a->transversions = 2;
  a->gap_columns = 7;
  a->query_gap_bases = 4;
  a->subject_gap_bases = 3;
  struct Case {
    int criterion;
    int64_t expected;
    const char* why;
  } cases[] = {
      {0, 77, "score"},
      {1, 2500, "1000 x 2.5"},
      {2, -750, "1000 x -0.75"},
      {3, 192, "77 x 2.5 = 192.5 truncated"},
      {4, 390, "forward: Q(500) - qe(110)"},
      {5, 2147483447, "2147483647 - 200"},
      {6, 888, "1000 - 12000 / 107"},
      {7, 910, "1000 - 9000 / 100"},
      {8, 923, "1000 - 8000 / 103"},
  };
  for (const Case& c : cases) EXPECT_EQ(criterion_key(order(), c.criterion, *a), c.expected) << c.why;

  a->reverse = 1;
  EXPECT_EQ(criterion_key(order(), 4, *a), 10) << "reverse: qs";
}

TEST_F(SortTest, CriterionKeysUseSinglePrecision) {
  LocalAlignment* a = make("a", 16777217);  // 2^24 + 1 is not a float
  a->entropy = 1.0f;
  EXPECT_EQ(criterion_key(order(), 3, *a), 16777216);
  a->entropy = 2.8f;  // 1000 x 2.8f is 2799.99995 in double, 2800 in float
  EXPECT_EQ(criterion_key(order(), 1, *a), 2800);
  a->mutual_information = -2.8f;
  EXPECT_EQ(criterion_key(order(), 2, *a), -2800);
}

TEST_F(SortTest, IdentityKeysOfAnEmptyLengthDoNotDivideByZero) {
  LocalAlignment* a = make("a", 1);
  a->query_start = a->query_end = 5;
  a->subject_start = a->subject_end = 9;
  EXPECT_EQ(criterion_key(order(), 6, *a), 1000);
  EXPECT_EQ(criterion_key(order(), 7, *a), 1000);
  EXPECT_EQ(criterion_key(order(), 8, *a), 1000);
}

TEST_F(SortTest, ChunkKeysSeparateChunksAndPairs) {
  EXPECT_FALSE(has_chunk_key(0));
  EXPECT_FALSE(has_chunk_key(3));
  LocalAlignment* a = make("a", 1, 2, 5);
  for (int m : {4, 6}) EXPECT_EQ(chunk_key(order(), m, *a), 2);
  for (int m : {5, 7}) EXPECT_EQ(chunk_key(order(), m, *a), 5);
  // Every (qc, sc) pair of the first store's 3 chunks gets its own value.
  std::map<int64_t, int> seen;
  for (int64_t qc = 0; qc < 3; ++qc)
    for (int64_t sc = 0; sc < 50; ++sc) {
      a->query_chunk = qc;
      a->subject_chunk = sc;
      ++seen[chunk_key(order(), 8, *a)];
    }
  EXPECT_EQ(seen.size(), 150u);
}

// ---------------------------------------------------------------- radix sorts

// Keys over the whole signed range, so that the low-31-bit rule matters.
int64_t random_key(std::mt19937_64& rng, int kind) {
  switch (kind) {
    case 0: return static_cast<int64_t>(rng() % 8);  // many ties
    case 1: return static_cast<int64_t>(rng());      // any 64-bit value
    default: return static_cast<int64_t>(rng() % 4000) - 2000;
  }
}

TEST_F(SortTest, RadixSortMatchesStableSortOnLow31Bits) {
  std::mt19937_64 rng(20240611);
  set_code(0);
  for (int round = 0; round < 300; ++round) {
    const int n = static_cast<int>(rng() % 200);
    std::vector<LocalAlignment*> v;
    for (int i = 0; i < n; ++i) v.push_back(make(std::to_string(i), random_key(rng, round % 3)));
    std::vector<LocalAlignment*> expected = v;
    std::stable_sort(expected.begin(), expected.end(), [](const LocalAlignment* x, const LocalAlignment* y) {
      return (x->score & 0x7FFFFFFF) > (y->score & 0x7FFFFFFF);
    });
    LocalAlignment* tail;
    LocalAlignment* head = chain(v, tail);
    radix_sort(order(), head, tail, radix_start_mask);
    ASSERT_EQ(to_vector(head), expected) << "round " << round;
    ASSERT_EQ(tail, n ? expected.back() : nullptr);
    if (tail) {
      ASSERT_EQ(tail->next, nullptr);
    }
  }
}

TEST_F(SortTest, RadixSortOrdersNegativeAndLargeKeysByLow31Bits) {
  set_code(0);
  LocalAlignment* tail;
  LocalAlignment* head = chain({make("big", (int64_t{1} << 31) + 3), make("five", 5), make("minus1", -1),
                                make("zero", 0), make("max", 2147483647)},
                               tail);
  radix_sort(order(), head, tail, radix_start_mask);
  // -1 has all low 31 bits set, like 2147483647; 2^31 + 3 sorts as 3.
  EXPECT_EQ(names(head, tail), "minus1 max five big zero");
}

// Plain reference of the grouped sort: runs of equal chunk key are found in
// each sublist, classified by their first record, and the halves recursed.
template <class Key, class Chunk>
void reference_grouped(std::vector<LocalAlignment*>& v, int64_t mask, const Key& key, const Chunk& chunk) {
  if (mask == 0 || v.size() < 2) return;
  std::vector<LocalAlignment*> ones, zeros;
  for (size_t i = 0; i < v.size();) {
    size_t j = i + 1;
    while (j < v.size() && chunk(*v[j]) == chunk(*v[j - 1])) ++j;
    std::vector<LocalAlignment*>& side = (key(*v[i]) & mask) ? ones : zeros;
    side.insert(side.end(), v.begin() + i, v.begin() + j);
    i = j;
  }
  reference_grouped(ones, mask >> 1, key, chunk);
  reference_grouped(zeros, mask >> 1, key, chunk);
  v = ones;
  v.insert(v.end(), zeros.begin(), zeros.end());
}

TEST_F(SortTest, GroupedRadixSortMatchesPlainReference) {
  std::mt19937_64 rng(77);
  for (int round = 0; round < 300; ++round) {
    set_code(50 + 10 * static_cast<int>(round % 4));  // majors 5, 6, 7, 8
    const int n = static_cast<int>(rng() % 120);
    std::vector<LocalAlignment*> v;
    for (int i = 0; i < n; ++i)
      v.push_back(make(std::to_string(i), random_key(rng, round % 3),
                       static_cast<int64_t>(rng() % 3), static_cast<int64_t>(rng() % 3)));
    std::vector<LocalAlignment*> expected = v;
    const SortOrder o = order();
    reference_grouped(
        expected, radix_start_mask, [&](const LocalAlignment& a) { return criterion_key(o, 0, a); },
        [&](const LocalAlignment& a) { return chunk_key(o, o.major, a); });
    LocalAlignment* tail;
    LocalAlignment* head = chain(v, tail);
    radix_sort_grouped(order(), head, tail, radix_start_mask);
    ASSERT_EQ(to_vector(head), expected) << "round " << round;
    ASSERT_EQ(tail, n ? expected.back() : nullptr);
  }
}

TEST_F(SortTest, GroupedRadixSortOrdersOneRunPerChunkLikeStableSortOfRuns) {
  std::mt19937_64 rng(5);
  set_code(70);  // chunk key: subject chunk
  for (int round = 0; round < 200; ++round) {
    const int runs = 1 + static_cast<int>(rng() % 12);
    std::vector<std::vector<LocalAlignment*>> groups(runs);
    std::vector<LocalAlignment*> v;
    for (int g = 0; g < runs; ++g) {
      const int len = 1 + static_cast<int>(rng() % 5);
      for (int i = 0; i < len; ++i) {
        groups[g].push_back(make(std::to_string(g) + "." + std::to_string(i),
                                 random_key(rng, round % 3), 0, g));
        v.push_back(groups[g].back());
      }
    }
    std::stable_sort(groups.begin(), groups.end(), [](const auto& x, const auto& y) {
      return (x.front()->score & 0x7FFFFFFF) > (y.front()->score & 0x7FFFFFFF);
    });
    std::vector<LocalAlignment*> expected;
    for (const auto& g : groups) expected.insert(expected.end(), g.begin(), g.end());
    LocalAlignment* tail;
    LocalAlignment* head = chain(v, tail);
    radix_sort_grouped(order(), head, tail, radix_start_mask);
    ASSERT_EQ(to_vector(head), expected) << "round " << round;
  }
}

TEST_F(SortTest, GroupedSortJoinsRunsThatBecomeNeighbours) {
  set_code(70);
  // Subject chunks 1, 2, 1: the two runs of chunk 1 meet in the ones list at
  // bit 3 (keys 8 and 9) and move on as one run, tested on x's key only.
  LocalAlignment* tail;
  LocalAlignment* head = chain({make("x", 8, 0, 1), make("y", 4, 0, 2), make("z", 9, 0, 1)}, tail);
  radix_sort_grouped(order(), head, tail, radix_start_mask);
  EXPECT_EQ(names(head, tail), "x z y");
}

TEST_F(SortTest, EmptyAndSingleListsAreLeftUnchanged) {
  for (int code : {0, 10, 20, 40, 50, 70, 80}) {
    set_code(code);
    LocalAlignment* head = nullptr;
    LocalAlignment* tail = nullptr;
    radix_sort(order(), head, tail, radix_start_mask);
    radix_sort_grouped(order(), head, tail, radix_start_mask);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(tail, nullptr);
    LocalAlignment* one = make("one", 3);
    head = chain({one}, tail);
    radix_sort(order(), head, tail, radix_start_mask);
    radix_sort_grouped(order(), head, tail, radix_start_mask);
    EXPECT_EQ(names(head, tail), "one");

    PassRecord fwd, rev;
    sort_pass_list(order(), fwd);
    EXPECT_EQ(fwd.ma_head, nullptr);
    merge_strand_lists(order(), fwd, rev, head, tail);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(tail, nullptr);
    merge_into_results(order(), result, nullptr, nullptr);
    EXPECT_EQ(result.head, nullptr);
    sort_result_list(order(), result);
    EXPECT_EQ(result.head, nullptr);
  }
}

// ---------------------------------------------------------------- pass sort

TEST_F(SortTest, PassSortBelow20SortsTheWholeListStably) {
  set_code(10);
  PassRecord pass;
  pass.ma_head = chain({make("a", 5, 0, 0), make("b", 9, 0, 0), make("c", 5, 0, 1),
                        make("d", 9, 0, 2), make("e", 1, 0, 2)},
                       pass.ma_tail);
  sort_pass_list(order(), pass);
  EXPECT_EQ(names(pass.ma_head, pass.ma_tail), "b d a c e");
}

TEST_F(SortTest, PassSortFrom20SortsEachSubjectRunInPlace) {
  set_code(70);
  PassRecord pass;
  // Runs: sc 2 (a b c), sc 0 (d), sc 1 (e f); their order is kept.
  pass.ma_head = chain({make("a", 5, 0, 2), make("b", 9, 0, 2), make("c", 5, 0, 2),
                        make("d", 1, 0, 0), make("e", 2, 0, 1), make("f", 8, 0, 1)},
                       pass.ma_tail);
  sort_pass_list(order(), pass);
  EXPECT_EQ(names(pass.ma_head, pass.ma_tail), "b a c d f e");
}

TEST_F(SortTest, PassSortByPositionsOnTheFiles) {
  // Code 5: increasing start on the second file.
  set_code(5);
  PassRecord pass;
  std::vector<LocalAlignment*> v = {make("a", 1), make("b", 1), make("c", 1)};
  v[0]->subject_start = 300;
  v[1]->subject_start = 7;
  v[2]->subject_start = 42;
  pass.ma_head = chain(v, pass.ma_tail);
  sort_pass_list(order(), pass);
  EXPECT_EQ(names(pass.ma_head, pass.ma_tail), "b c a");

  // Code 4: increasing end on the forward strand of query chunk 1 (Q = 500);
  // a reverse alignment [qs, qe) ends at Q - qs there.
  set_code(4);
  LocalAlignment* f1 = make("f1", 1, 1);
  f1->query_end = 120;           // ends at 120
  LocalAlignment* r1 = make("r1", 1, 1, 0, 1);
  r1->query_start = 450;         // ends at 50
  LocalAlignment* f2 = make("f2", 1, 1);
  f2->query_end = 300;           // ends at 300
  LocalAlignment* r2 = make("r2", 1, 1, 0, 1);
  r2->query_start = 300;         // ends at 200
  pass.ma_head = chain({f1, r1, f2, r2}, pass.ma_tail);
  sort_pass_list(order(), pass);
  EXPECT_EQ(names(pass.ma_head, pass.ma_tail), "r1 f1 r2 f2");
}

// ---------------------------------------------------------------- strand merge

TEST_F(SortTest, StrandMergeTakesReverseFirstAmongEquals) {
  set_code(0);
  PassRecord fwd, rev;
  fwd.ma_head = chain({make("f9", 9), make("f5", 5), make("f5b", 5), make("f1", 1)}, fwd.ma_tail);
  rev.ma_head = chain({make("r5", 5), make("r3", 3)}, rev.ma_tail);
  LocalAlignment* head;
  LocalAlignment* tail;
  merge_strand_lists(order(), fwd, rev, head, tail);
  EXPECT_EQ(names(head, tail), "f9 r5 f5 f5b r3 f1");
  EXPECT_EQ(fwd.ma_head, nullptr);
  EXPECT_EQ(fwd.ma_tail, nullptr);
  EXPECT_EQ(rev.ma_head, nullptr);
  EXPECT_EQ(rev.ma_tail, nullptr);
}

TEST_F(SortTest, StrandMergeFrom20GoesBySubjectChunkThenKey) {
  set_code(20);
  PassRecord fwd, rev;
  fwd.ma_head = chain({make("f0a", 7, 0, 0), make("f1a", 9, 0, 1), make("f1b", 4, 0, 1),
                       make("f3", 1, 0, 3)},
                      fwd.ma_tail);
  rev.ma_head = chain({make("r0", 8, 0, 0), make("r1", 4, 0, 1), make("r2", 2, 0, 2)},
                      rev.ma_tail);
  LocalAlignment* head;
  LocalAlignment* tail;
  merge_strand_lists(order(), fwd, rev, head, tail);
  EXPECT_EQ(names(head, tail), "r0 f0a f1a r1 f1b r2 f3");
}

TEST_F(SortTest, StrandMergeWithOneEmptySideIsTheOtherSide) {
  set_code(70);
  for (int side = 0; side < 2; ++side) {
    PassRecord fwd, rev;
    PassRecord& full = side ? rev : fwd;
    full.ma_head = chain({make("a", 1), make("b", 2)}, full.ma_tail);
    LocalAlignment* head;
    LocalAlignment* tail;
    merge_strand_lists(order(), fwd, rev, head, tail);
    EXPECT_EQ(names(head, tail), "a b");
    EXPECT_EQ(full.ma_head, nullptr);
  }
}

TEST_F(SortTest, MergesCompareFullKeysWhereRadixUsesLow31Bits) {
  set_code(0);
  PassRecord fwd, rev;
  fwd.ma_head = chain({make("big", (int64_t{1} << 31) + 3), make("minus1", -1)}, fwd.ma_tail);
  rev.ma_head = chain({make("five", 5)}, rev.ma_tail);
  LocalAlignment* head;
  LocalAlignment* tail;
  merge_strand_lists(order(), fwd, rev, head, tail);
  EXPECT_EQ(names(head, tail), "big five minus1");
}

// ---------------------------------------------------------------- result merge

TEST_F(SortTest, ResultMergeByKeyTakesEarlierResultFirstAmongEquals) {
  set_code(0);
  LocalAlignment* tail;
  LocalAlignment* head = chain({make("r7", 7, 0), make("r4", 4, 0)}, tail);
  merge_into_results(order(), result, head, tail);
  EXPECT_EQ(names(result.head, result.tail), "r7 r4");
  head = chain({make("c9", 9, 1), make("c7", 7, 1), make("c4", 4, 1), make("c2", 2, 1)}, tail);
  merge_into_results(order(), result, head, tail);
  EXPECT_EQ(names(result.head, result.tail), "c9 r7 c7 r4 c4 c2");
}

TEST_F(SortTest, ResultMergeBySubjectChunkTakesEarlierResultFirstAmongEquals) {
  for (int code : {20, 50}) {
    set_code(code);
    result = ResultList{};
    LocalAlignment* tail;
    LocalAlignment* head = chain({make("r0", 5, 0, 0), make("r1", 6, 0, 1), make("r2", 3, 0, 2)}, tail);
    merge_into_results(order(), result, head, tail);
    head = chain({make("c0", 5, 1, 0), make("c1", 8, 1, 1), make("c2a", 3, 1, 2),
                  make("c2b", 1, 1, 2), make("c4", 9, 1, 4)},
                 tail);
    merge_into_results(order(), result, head, tail);
    EXPECT_EQ(names(result.head, result.tail), "r0 c0 c1 r1 r2 c2a c2b c4") << code;
  }
}

TEST_F(SortTest, ResultBlockInsertionByQueryChunk) {
  set_code(70);
  LocalAlignment* tail;
  LocalAlignment* head = chain({make("q2a", 1, 2), make("q2b", 9, 2)}, tail);
  merge_into_results(order(), result, head, tail);
  // Smaller query chunk than every result: prepended.
  head = chain({make("q0", 5, 0)}, tail);
  merge_into_results(order(), result, head, tail);
  EXPECT_EQ(names(result.head, result.tail), "q0 q2a q2b");
  // Larger: appended.
  head = chain({make("q4a", 3, 4), make("q4b", 2, 4)}, tail);
  merge_into_results(order(), result, head, tail);
  EXPECT_EQ(names(result.head, result.tail), "q0 q2a q2b q4a q4b");
  // In between: after the last record with a smaller query chunk.
  head = chain({make("q3", 3, 3)}, tail);
  merge_into_results(order(), result, head, tail);
  EXPECT_EQ(names(result.head, result.tail), "q0 q2a q2b q3 q4a q4b");
  head = chain({make("q1", 3, 1)}, tail);
  merge_into_results(order(), result, head, tail);
  EXPECT_EQ(names(result.head, result.tail), "q0 q1 q2a q2b q3 q4a q4b");
  // A chunk equal to the first result's and not smaller than the last's goes to the head.
  head = chain({make("q0b", 3, 0)}, tail);
  merge_into_results(order(), result, head, tail);
  EXPECT_EQ(names(result.head, result.tail), "q0b q0 q1 q2a q2b q3 q4a q4b");
}

TEST_F(SortTest, ResultBlockInsertionWarnsWhenTheChunkListIsCorrupted) {
  set_code(10);
  LocalAlignment* tail;
  LocalAlignment* head = chain({make("q0", 1, 0), make("q2", 1, 2)}, tail);
  merge_into_results(order(), result, head, tail);
  LocalAlignment* stray = make("stray", 1, 7);
  head = chain({make("q1", 1, 1)}, tail);
  tail->next = stray;  // the chunk list's tail still has a successor
  ::testing::internal::CaptureStderr();
  merge_into_results(order(), result, head, tail);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "* Warning : \"MergeSort_MALists() : \\\"query chunk sorted\\\" list is corrupted\" \n");
  EXPECT_EQ(names(result.head, result.tail), "q0 q1 q2");

  // A well-formed insertion prints nothing.
  head = chain({make("q1b", 1, 1)}, tail);
  ::testing::internal::CaptureStderr();
  merge_into_results(order(), result, head, tail);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// ---------------------------------------------------------------- whole-run orders

TEST_F(SortTest, Code70WithOneChunkEachIsByDecreasingScore) {
  set_code(70);
  PassRecord fwd, rev;
  fwd.ma_head = chain({make("f3", 3), make("f8", 8), make("f5", 5)}, fwd.ma_tail);
  rev.ma_head = chain({make("r5", 5, 0, 0, 1), make("r9", 9, 0, 0, 1)}, rev.ma_tail);
  sort_pass_list(order(), fwd);
  sort_pass_list(order(), rev);
  LocalAlignment* head;
  LocalAlignment* tail;
  merge_strand_lists(order(), fwd, rev, head, tail);
  sort_chunk_list(order(), head, tail);
  merge_into_results(order(), result, head, tail);
  sort_result_list(order(), result);
  EXPECT_EQ(names(result.head, result.tail), "r9 f8 r5 f5 f3");
}

// Two query chunks, two subject chunks, both strands; scores are the keys.
//   qc 0 forward a(sc0,10) b(sc0,30) c(sc1,50); reverse d(sc0,20) e(sc1,5)
//   qc 1 forward f(sc0,40) g(sc1,60);           reverse h(sc1,15)
// Each expected order below was derived by hand, step by step, from the pass
// sort, the strand merge, the chunk sort, the result merge and the final sort:
//   0  one list by score: g60 c50 f40 b30 d20 h15 a10 e5
//   10 qc0 "c b d a e", qc1 "g f h", appended
//   20 chunk lists "b d a c e" and "f g h" merged by sc then score
//   30 the same chunk lists appended
//   40, 60 appended, then the qc groups ordered by first score (f40 > b30)
//   50 chunk lists grouped by sc: "c e b d a" and "g h f", then merged by sc
//      and score: g (sc1 60 > 50), c, h (15 > 5), f (sc0 < sc1), rest e b d a
//   70 the grouped chunk lists appended
//   80 (qc, sc) groups ce(50) bda(30) gh(60) f(40) ordered by first score
TEST_F(SortTest, ResultOrdersOfEveryCodeRange) {
  struct Case {
    int code;
    const char* expected;
  } cases[] = {
      {0, "g c f b d h a e"},  {10, "c b d a e g f h"}, {20, "f b d a g c h e"},
      {30, "b d a c e f g h"}, {40, "f g h b d a c e"}, {50, "g c h f e b d a"},
      {60, "f g h b d a c e"}, {70, "c e b d a g h f"}, {80, "g h c e f b d a"},
  };
  for (const Case& c : cases) {
    set_code(c.code);
    result = ResultList{};
    struct Pass {
      std::vector<LocalAlignment*> fwd, rev;
    } chunks[2] = {
        {{make("a", 10, 0, 0), make("b", 30, 0, 0), make("c", 50, 0, 1)},
         {make("d", 20, 0, 0, 1), make("e", 5, 0, 1, 1)}},
        {{make("f", 40, 1, 0), make("g", 60, 1, 1)}, {make("h", 15, 1, 1, 1)}},
    };
    for (Pass& p : chunks) {
      PassRecord fwd, rev;
      fwd.ma_head = chain(p.fwd, fwd.ma_tail);
      rev.ma_head = chain(p.rev, rev.ma_tail);
      sort_pass_list(order(), fwd);
      sort_pass_list(order(), rev);
      LocalAlignment* head;
      LocalAlignment* tail;
      merge_strand_lists(order(), fwd, rev, head, tail);
      sort_chunk_list(order(), head, tail);
      merge_into_results(order(), result, head, tail);
    }
    sort_result_list(order(), result);
    EXPECT_EQ(names(result.head, result.tail), c.expected) << "code " << c.code;
  }
}

// The property each code range promises, checked on random runs with keys
// below 2^31 (where radix sorts and merges agree).
TEST_F(SortTest, ResultOrdersHoldOnRandomRuns) {
  std::mt19937_64 rng(99);
  for (int round = 0; round < 200; ++round) {
    const int major = round % 9;
    set_code(10 * major + static_cast<int>(rng() % 2) * 5);  // criteria 0 and 5
    result = ResultList{};
    const int64_t nq = 1 + static_cast<int64_t>(rng() % 3);
    size_t total = 0;
    for (int64_t qc = 0; qc < nq; ++qc) {
      PassRecord passes[2];
      for (int strand = 0; strand < 2; ++strand) {
        std::vector<LocalAlignment*> v;
        for (int64_t sc = 0; sc < 4; ++sc)
          for (int k = static_cast<int>(rng() % 3); k > 0; --k) {
            LocalAlignment* a = make("x", static_cast<int64_t>(rng() % 6), qc, sc, strand);
            a->subject_start = static_cast<int64_t>(rng() % 6);
            v.push_back(a);
          }
        total += v.size();
        passes[strand].ma_head = chain(v, passes[strand].ma_tail);
        sort_pass_list(order(), passes[strand]);
      }
      LocalAlignment* head;
      LocalAlignment* tail;
      merge_strand_lists(order(), passes[0], passes[1], head, tail);
      sort_chunk_list(order(), head, tail);
      merge_into_results(order(), result, head, tail);
    }
    sort_result_list(order(), result);
    const std::vector<LocalAlignment*> r = to_vector(result.head);
    ASSERT_EQ(r.size(), total);
    ASSERT_EQ(result.tail, total ? r.back() : nullptr);
    auto key = [this](const LocalAlignment* a) {
      return criterion_key(order(), cx.settings.sort_criterion, *a);
    };
    // Records of one group value are contiguous; neighbours across a group
    // change satisfy groups_ordered, neighbours inside a group inner_ordered.
    auto check = [&](auto group, auto groups_ordered, auto inner_ordered) {
      for (size_t i = 1; i < r.size(); ++i) {
        if (group(r[i - 1]) == group(r[i])) {
          ASSERT_TRUE(inner_ordered(r[i - 1], r[i])) << "code " << cx.settings.sort_code << " at " << i;
        } else {
          for (size_t j = 0; j + 1 < i; ++j)
            ASSERT_NE(group(r[j]), group(r[i])) << "group split, code " << cx.settings.sort_code;
          ASSERT_TRUE(groups_ordered(r[i - 1], r[i])) << "code " << cx.settings.sort_code << " at " << i;
        }
      }
    };
    auto none = [](const LocalAlignment*) { return 0; };
    auto qc = [](const LocalAlignment* a) { return a->query_chunk; };
    auto pair = [](const LocalAlignment* a) { return a->query_chunk * 100 + a->subject_chunk; };
    auto by_key = [&](const LocalAlignment* x, const LocalAlignment* y) { return key(x) >= key(y); };
    auto by_sc_key = [&](const LocalAlignment* x, const LocalAlignment* y) {
      return x->subject_chunk < y->subject_chunk ||
             (x->subject_chunk == y->subject_chunk && key(x) >= key(y));
    };
    auto by_qc = [](const LocalAlignment* x, const LocalAlignment* y) {
      return x->query_chunk < y->query_chunk;
    };
    // First record of the group that `a` belongs to.
    auto first_of = [&](size_t i, auto group) {
      while (i > 0 && group(r[i - 1]) == group(r[i])) --i;
      return r[i];
    };
    switch (major) {
      case 0: check(none, by_key, by_key); break;
      case 1: check(qc, by_qc, by_key); break;
      case 2: check(none, by_sc_key, by_sc_key); break;
      case 3: check(qc, by_qc, by_sc_key); break;
      case 4:
      case 6:
        check(
            qc,
            [&](const LocalAlignment* x, const LocalAlignment* y) {
              (void)y;
              size_t i = std::find(r.begin(), r.end(), x) - r.begin();
              return key(first_of(i, qc)) >= key(y);
            },
            by_sc_key);
        break;
      case 5: break;  // a merge of lists that are not ordered by sc: no simple property
      case 7:
        check(qc, by_qc, [&](const LocalAlignment* x, const LocalAlignment* y) {
          if (x->subject_chunk == y->subject_chunk) return key(x) >= key(y);
          size_t i = std::find(r.begin(), r.end(), x) - r.begin();
          for (size_t j = 0; j < i; ++j)
            if (r[j]->query_chunk == y->query_chunk && r[j]->subject_chunk == y->subject_chunk)
              return false;  // sc group split
          return key(first_of(i, pair)) >= key(y);
        });
        break;
      case 8:
        check(
            pair,
            [&](const LocalAlignment* x, const LocalAlignment* y) {
              size_t i = std::find(r.begin(), r.end(), x) - r.begin();
              return key(first_of(i, pair)) >= key(y);
            },
            by_key);
        break;
      default: break;
    }
  }
}

}  // namespace
}  // namespace lumo

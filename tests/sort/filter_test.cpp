// Filtering: entropy and mutual information of trinucleotide tables, the
// score and low-complexity tests of one alignment, list maintenance.
#include "sort/filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/run_settings.h"
#include "scoring/composition.h"
#include "search_context_util.h"

namespace lumo {
namespace {

// The position in "ACGT" is the code, 0 to 3. Other letters, lowercase included, are not found and
// have no code here.
std::vector<uint8_t> codes(const std::string& s) {
  std::vector<uint8_t> v;
  for (char c : s) v.push_back(static_cast<uint8_t>(std::string("ACGT").find(c)));
  return v;
}

// Index of a three-letter word in base 4, first letter most significant: CGT is 1 * 16 + 2 * 4 + 3
// = 27.
int word(const char* w) {
  int code = 0;
  for (int i = 0; i < 3; ++i) code = code * 4 + static_cast<int>(std::string("ACGT").find(w[i]));
  return code;
}

// ---------------------------------------------------------------- entropy

TEST(TripletEntropy, ExamplesInBits) {
  struct Case {
    std::vector<std::pair<const char*, int64_t>> counts;
    double expected;
    const char* why;
  } cases[] = {
      {{}, 0.0, "no word"},
      {{{"AAA", 8}}, 0.0, "homopolymer: one word"},
      {{{"ACG", 3}, {"CGA", 3}, {"GAC", 3}}, std::log2(3.0), "trinucleotide repeat: 1.58"},
      {{{"ACG", 2}, {"CGT", 1}, {"TTT", 1}}, 1.5, "1/2 x 1 + 2 x 1/4 x 2"},
  };
  for (const Case& c : cases) {
    int64_t t[64] = {};
    for (const auto& [w, n] : c.counts) t[word(w)] = n;
    EXPECT_NEAR(triplet_entropy(t), c.expected, 1e-12) << c.why;
  }
  // 64 equally frequent words each have p = 1/64, so the entropy is log2(64) = 6 whatever the
  // common count.
  int64_t uniform[64];
  for (int64_t& n : uniform) n = 5;
  EXPECT_NEAR(triplet_entropy(uniform), 6.0, 1e-12) << "the largest value";
}

// ---------------------------------------------------------------- mutual information

class TripletInformation : public ::testing::Test {
 protected:
  lumo_test::ContextBuilder cx;
  int64_t pairs_[64][64] = {};
};

TEST_F(TripletInformation, EmptyTableIsZero) {
  EXPECT_EQ(triplet_information(pairs_, cx.composition.prtable), 0.0);
}

TEST_F(TripletInformation, DiagonalUsesObservedFrequency) {
  // Seven out of seven pairs give p = 1 and 1 * log2(1) = 0. A second cell with 7 more makes both
  // 1/2, and the sum is -1: the value keeps its negative sign.
  pairs_[word("ACG")][word("ACG")] = 7;
  EXPECT_NEAR(triplet_information(pairs_, cx.composition.prtable), 0.0, 1e-15) << "p = 1";
  pairs_[word("CGT")][word("CGT")] = 7;
  EXPECT_NEAR(triplet_information(pairs_, cx.composition.prtable), -1.0, 1e-12) << "2 x 1/2 log2 1/2";
}

TEST_F(TripletInformation, OffDiagonalUsesBackgroundProbabilityWhateverTheCount) {
  for (auto& row : cx.composition.prtable)
    for (double& p : row) p = 1.0 / 4096;
  // The off-diagonal cell contributes 0.25 * log2(0.25) = -0.5 from the table alone. Its 1000
  // counts matter only through the total, 1001, which divides the single diagonal count.
  cx.composition.prtable[word("ACG")][word("ACT")] = 0.25;
  pairs_[word("ACG")][word("ACT")] = 1000;
  pairs_[word("TTT")][word("TTT")] = 1;  // p = 1/1001 on the diagonal
  const double diag = (1.0 / 1001) * std::log2(1.0 / 1001);
  EXPECT_NEAR(triplet_information(pairs_, cx.composition.prtable), -0.5 + diag, 1e-12);
  EXPECT_LE(triplet_information(pairs_, cx.composition.prtable), 0.0);
}

TEST_F(TripletInformation, ZeroBackgroundProbabilityContributesNothing) {
  // The table of a file without trinucleotides holds zeros.
  for (auto& row : cx.composition.prtable)
    for (double& p : row) p = 0.0;
  // Both pairs are off the diagonal, where a zero table value would turn p * log2(p) into 0 times
  // minus infinity, a NaN, if it were evaluated as it stands.
  pairs_[word("ACG")][word("CCC")] = 4;
  pairs_[word("GGG")][word("TAT")] = 2;
  const double mi = triplet_information(pairs_, cx.composition.prtable);
  EXPECT_FALSE(std::isnan(mi));
  EXPECT_EQ(mi, 0.0);
}

// ---------------------------------------------------------------- judging and the list

class Filtering : public ::testing::Test {
 protected:
  lumo_test::ContextBuilder cx;
  // With a zero background table the mismatching word pairs add nothing, so the expected
  // information comes from the diagonal alone.
  void SetUp() override { std::memset(cx.composition.prtable, 0, sizeof cx.composition.prtable); }
  // Runs before pass_ is destroyed, so the alignments go back to the pass they were taken from.
  void TearDown() override {
    for (LocalAlignment* a : leftovers_) release_ma(pass_, a);
  }

  // One alignment over the whole of query and subject: a single tuple, no borders.
  LocalAlignment* make(int64_t score, int64_t length, int64_t subject_chunk = 0) {
    LocalAlignment* a = allocate_ma(pass_);
    a->score = score;
    a->query_start = 0;
    a->query_end = length;
    a->subject_start = 0;
    a->subject_end = length;
    a->subject_chunk = subject_chunk;
    a->tuples = new_tuple(pass_.tuples, length, 0, length);
    a->tuples->serial = 0;
    return a;
  }

  // Plants values that a run of the statistics would overwrite, so that a test can tell whether
  // they were computed. 4.5 is exact in float, which allows comparison with EXPECT_EQ.
  static void set_sentinels(LocalAlignment& a, TripletCounts& counts) {
    a.transitions = 99;
    a.subject_mutations[2] = 99;
    a.entropy = 4.5f;
    a.mutual_information = -4.5f;
    counts.query_triplets[5] = 99;
    counts.triplet_pairs[3][4] = 99;
  }
  TripletCounts& counts() { return pass_.statistics->triplets; }
  // The judging of `a` against the pass's threshold, in the pass's statistics workspace.
  int judge(LocalAlignment& a, const uint8_t* query, const uint8_t* subject) {
    return judge_alignment(cx.context(), pass_.score_threshold, *pass_.statistics, a, query, subject);
  }

  std::vector<LocalAlignment*> leftovers_;
  lumo::StrandPass pass_;
};

TEST_F(Filtering, ScoreEqualToThresholdIsRemovedWithoutStatistics) {
  const std::vector<uint8_t> s = codes("ACGTTGCAAC");
  cx.settings.entropy_min = 0.0;
  pass_.score_threshold = 40;
  LocalAlignment* a = make(40, 10);
  leftovers_.push_back(a);
  set_sentinels(*a, counts());
  // A score equal to the threshold is not enough; the alignment needs more. The planted values
  // must survive because the score test comes before any clearing or walking.
  EXPECT_EQ(judge(*a, s.data(), s.data()), 1);
  EXPECT_EQ(a->transitions, 99);
  EXPECT_EQ(a->subject_mutations[2], 99);
  EXPECT_EQ(a->entropy, 4.5f);
  EXPECT_EQ(a->mutual_information, -4.5f);
  EXPECT_EQ(counts().query_triplets[5], 99);
  EXPECT_EQ(counts().triplet_pairs[3][4], 99);
}

TEST_F(Filtering, ZeroEntropyMinimumKeepsEveryAlignmentAboveThreshold) {
  cx.settings.entropy_min = 0.0;
  pass_.score_threshold = 40;
  // A homopolymer and a two-letter sequence both have entropy 0, which is not below a minimum of
  // 0, so only the score of 41 against 40 decides.
  for (const char* seq : {"AAAAAAAAAA", "ACGACGACGAC", "AC", "ACGTTGCAAC"}) {
    const std::vector<uint8_t> q = codes(seq), s = codes(seq);
    LocalAlignment* a = make(41, static_cast<int64_t>(q.size()));
    leftovers_.push_back(a);
    set_sentinels(*a, counts());
    EXPECT_EQ(judge(*a, q.data(), s.data()), 0) << seq;
    // The counters and the tables are cleared before the walk adds to them.
    EXPECT_EQ(a->transitions, 0) << seq;
    EXPECT_EQ(a->subject_mutations[2], 0) << seq;
    // Query and subject are equal, so the walk cannot add to an off-diagonal cell, and 0 here
    // means the old 99 was cleared.
    EXPECT_EQ(counts().triplet_pairs[3][4], 0) << seq;
    EXPECT_GE(a->entropy, 0.0f) << seq;
    EXPECT_LE(a->mutual_information, 0.0f) << seq;
  }
}

TEST_F(Filtering, ListHeadAndTailFollowTheRemovals) {
  cx.settings.entropy_min = 0.0;
  pass_.score_threshold = 10;
  // The same ten letters twice: a subject read from offset 0 or from offset 10 matches the query
  // equally.
  const std::vector<uint8_t> data = codes("ACGTTGCAACACGTTGCAAC");
  const int64_t chunkstart[2] = {0, 10};
  const std::size_t live_ma = pass_.alignment->records.live(), live_tuples = pass_.tuples.tuples.live();

  struct Case {
    std::vector<int64_t> scores;
    std::vector<int> kept;  // indexes of the alignments that stay
  } cases[] = {
      {{5, 10, 50, 5}, {2}},          // first ones and last one removed
      {{50, 5, 60, 70}, {0, 2, 3}},   // one in the middle
      {{1, 2, 3}, {}},                // all removed
      {{20, 30}, {0, 1}},             // none removed
  };
  for (const Case& c : cases) {
    std::vector<LocalAlignment*> v;
    // The list is started afresh because the alignments of the previous case have been released.
    pass_.ma_head = pass_.ma_tail = nullptr;
    for (std::size_t i = 0; i < c.scores.size(); ++i) {
      LocalAlignment* a = make(c.scores[i], 10, static_cast<int64_t>(i % 2));
      v.push_back(a);
      if (pass_.ma_tail) pass_.ma_tail->next = a;
      else pass_.ma_head = a;
      pass_.ma_tail = a;
    }
    // 17 is unrelated to the length of the list: filtering must leave the number of detected
    // alignments as it was, not lower it by the removals.
    const int64_t detected = pass_.alignments_detected = 17;
    filter_alignments(cx.context(), pass_, data.data(), data.data(), chunkstart);
    std::vector<LocalAlignment*> got;
    for (LocalAlignment* a = pass_.ma_head; a; a = a->next) got.push_back(a);
    std::vector<LocalAlignment*> expected;
    for (int i : c.kept) expected.push_back(v[i]);
    EXPECT_EQ(got, expected);
    // The tail must move back to the last kept alignment, or to null when none stays; a later
    // append through it would otherwise write to a released one.
    EXPECT_EQ(pass_.ma_tail, expected.empty() ? nullptr : expected.back());
    EXPECT_EQ(pass_.alignments_detected, detected);
    // Removed alignments are released with their tuples.
    EXPECT_EQ(pass_.alignment->records.live(), live_ma + expected.size());
    EXPECT_EQ(pass_.tuples.tuples.live(), live_tuples + expected.size());
    // Returns the kept ones as well, so the next case starts from the baseline live counts again.
    for (LocalAlignment* a : expected) release_ma(pass_, a);
  }
}

// These need the statistics walker: the trinucleotide tables come from it.
TEST_F(Filtering, LowComplexityAlignmentsAreRemoved) {
  // The minimum lies between the repeat's log2(3) = 1.58 and the log2(8) = 3 of eight distinct
  // words. The score of 50 is above the threshold, so entropy alone decides.
  cx.settings.entropy_min = 2.8;
  pass_.score_threshold = 10;
  struct Case {
    const char* query;
    const char* subject;
    int removed;
    double entropy;
    double information;
    const char* why;
  } cases[] = {
      {"AAAAAAAAAA", "AAAAAAAAAA", 1, 0.0, 0.0, "homopolymer; AAA words make no pair"},
      {"ACGACGACGAC", "ACGACGACGAC", 1, std::log2(3.0), -std::log2(3.0),
       "ACG CGA GAC three times each"},
      {"ACGTTGCAAC", "ACGTTGCAAC", 0, 3.0, -3.0, "eight distinct words"},
      {"AC", "AC", 1, 0.0, 0.0, "shorter than three columns"},
      // Mismatches at 2, 5, 8: no three consecutive matching pairs.
      // Every pair is off the diagonal, with background probability 0 here.
      {"ACGTTGCAAC", "ACTTTACAGC", 1, 0.0, 0.0, "no matched word"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> q = codes(c.query), s = codes(c.subject);
    LocalAlignment* a = make(50, static_cast<int64_t>(q.size()));
    leftovers_.push_back(a);
    EXPECT_EQ(judge(*a, q.data(), s.data()), c.removed) << c.why;
    // When every word is matched, all pairs lie on the diagonal, so the information is the entropy
    // with its sign reversed.
    EXPECT_NEAR(a->entropy, c.entropy, 1e-6) << c.why;
    EXPECT_NEAR(a->mutual_information, c.information, 1e-6) << c.why;
  }
}

TEST_F(Filtering, EntropyEqualToTheMinimumStays) {
  const std::vector<uint8_t> q = codes("ACGTTGCAAC");
  pass_.score_threshold = 10;
  cx.settings.entropy_min = 3.0;  // exactly the entropy of eight distinct words
  LocalAlignment* a = make(50, 10);
  leftovers_.push_back(a);
  EXPECT_EQ(judge(*a, q.data(), q.data() + 0), 0);
  EXPECT_EQ(a->entropy, 3.0f);
  // This is the next double above 3.0, too close to 3 to exist as a float: the alignment is
  // removed only if the minimum is compared in double precision.
  cx.settings.entropy_min = std::nextafter(3.0, 4.0);
  EXPECT_EQ(judge(*a, q.data(), q.data()), 1);
}

}  // namespace
}  // namespace lumo

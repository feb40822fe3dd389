// The statistics walker on alignments built by hand: the trinucleotide words
// of the query, the subject and the matched columns, mutations and gaps.
#include "align/alignment_statistics.h"

#include <gtest/gtest.h>

#include "align/band.h"
#include "output/output_fixture.h"
#include "search_context_util.h"
#include "seed/pass_record.h"

namespace align_test {
namespace {

using namespace output_test;

using AlignmentStatistics = ColumnWalkTest;

uint32_t word(const char* t) {
  return static_cast<uint32_t>(nucleotide_bits[codes(std::string(1, t[0]))[0]] * 16 +
                               nucleotide_bits[codes(std::string(1, t[1]))[0]] * 4 +
                               nucleotide_bits[codes(std::string(1, t[2]))[0]]);
}

int64_t total(const int64_t* t) {
  int64_t n = 0;
  for (int i = 0; i < 64; ++i) n += t[i];
  return n;
}

TEST_F(AlignmentStatistics, StatisticsOfIdenticalTuple) {
  Stores st(cx, {"ACGTTGCAAC"}, {"ACGTTGCAAC"});
  LocalAlignment* a = make_ma(0, 0, 10, 10, {{0, 0, 10}});
  TripletCounts counts;
  alignment_statistics(cx.realigner(), st.query(0, false), st.subject(0), *a, counts);
  EXPECT_EQ(total(counts.query_triplets), 8);
  EXPECT_EQ(total(counts.subject_triplets), 8);
  EXPECT_EQ(total(counts.matched_triplets), 8);
  EXPECT_EQ(counts.query_triplets[word("ACG")], 1);
  EXPECT_EQ(counts.matched_triplets[word("AAC")], 1);
  EXPECT_EQ(counts.triplet_pairs[word("GTT")][word("GTT")], 1);
  EXPECT_EQ(a->transitions + a->transversions + a->gap_columns, 0);
  EXPECT_EQ(a->query_mutations[0] + a->query_mutations[1] + a->query_mutations[2], 0);
  release_ma(lumo_test::record_pass(), a);
}

// A transversion at query position 4 / subject position 5 empties the matched
// word only: two matched ACG words, five query and five subject words.
TEST_F(AlignmentStatistics, MismatchEmptiesMatchedWordOnly) {
  Stores st(cx, {"GACGTACG"}, {"GGACGAACG"});
  LocalAlignment* a = make_ma(1, 2, 8, 9, {{1, 2, 7}});
  TripletCounts counts;
  alignment_statistics(cx.realigner(), st.query(0, false), st.subject(0), *a, counts);
  EXPECT_EQ(total(counts.query_triplets), 5);
  EXPECT_EQ(total(counts.subject_triplets), 5);
  EXPECT_EQ(total(counts.matched_triplets), 2);
  EXPECT_EQ(counts.matched_triplets[word("ACG")], 2);
  EXPECT_EQ(counts.subject_triplets[word("GAA")], 1);
  EXPECT_EQ(a->transversions, 1);
  EXPECT_EQ(a->transitions, 0);
  EXPECT_EQ(a->query_mutations[1], 1);    // 4 mod 3
  EXPECT_EQ(a->subject_mutations[2], 1);  // 5 mod 3
  release_ma(lumo_test::record_pass(), a);
}

// A subject base against a gap empties the matched word but the query and
// subject words run on across it: ACG CGT GTA TAC on both sides.
TEST_F(AlignmentStatistics, GapKeepsQueryAndSubjectWords) {
  Stores st(cx, {"ACGTAC"}, {"ACGGTAC"});
  LocalAlignment* a = make_ma(0, 0, 6, 7, {{0, 0, 3}, {3, 4, 3}});
  TripletCounts counts;
  alignment_statistics(cx.realigner(), st.query(0, false), st.subject(0), *a, counts);
  EXPECT_EQ(total(counts.query_triplets), 4);
  EXPECT_EQ(total(counts.subject_triplets), 4);
  EXPECT_EQ(counts.subject_triplets[word("GTA")], 1);
  EXPECT_EQ(total(counts.matched_triplets), 2);
  EXPECT_EQ(a->gap_columns, 1);
  EXPECT_EQ(a->subject_gap_bases, 1);
  EXPECT_EQ(a->subject_gap_runs, 1);
  EXPECT_EQ(a->query_gap_runs, 0);
  release_ma(lumo_test::record_pass(), a);
}

TEST(InitialiseAligment, AllocatesNPlusOneEntries) {
  PassRecord pass;
  reserve_dp_rows(4194304, pass);
  EXPECT_EQ(pass.dp_rows.size(), 4194305u);
}

}  // namespace
}  // namespace align_test

// Composition tables and the composition-bias adjustment of the matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "scoring/composition.h"
#include "scoring/matrix.h"
#include "scoring_fixture.h"

namespace {

class CompositionTest : public ::testing::Test {
 protected:
  void SetUp() override { scoring_test::reset_scoring(t_); }
  scoring_test::ScoringTables t_;
};

TEST_F(CompositionTest, FrequenciesPerFileAndUniformWhenEmpty) {
  // First file A 35 C 15 G 15 T 35; the second holds no A, C, G or T (only N's).
  int64_t counts[8] = {35, 15, 15, 35, 0, 0, 0, 0};
  lumo::compute_nucleotide_frequencies(t_.composition, counts);
  const double expected0[4] = {0.35, 0.15, 0.15, 0.35};
  for (int b = 0; b < 4; ++b) {
    EXPECT_EQ(t_.composition.nucleotide_frequencies[0][b], expected0[b]);
    EXPECT_EQ(t_.composition.nucleotide_frequencies[1][b], 0.25);
    EXPECT_EQ(counts[4 + b], 1);  // the empty file's counters become 1
  }
  lumo::compute_pair_probabilities(t_.composition);
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) EXPECT_EQ(t_.composition.pair_probabilities[a][b], expected0[a] * 0.25);
}

TEST_F(CompositionTest, TrinucleotidePairTable) {
  int64_t counts[128];
  for (int i = 0; i < 64; ++i) {
    counts[i] = i + 1;         // N1 = 2080
    counts[64 + i] = i % 3;    // N2 = 63
  }
  lumo::compute_word_mutation_probabilities(t_.composition, counts);
  EXPECT_EQ(t_.composition.prtable[0][1], 1.0 * 1.0 / (2080.0 * 63.0));
  EXPECT_EQ(t_.composition.prtable[63][62], 64.0 * 2.0 / (2080.0 * 63.0));
  EXPECT_EQ(t_.composition.prtable[5][0], 0.0);
  double total = 0.0;
  for (int i = 0; i < 64; ++i) {
    double row = 0.0;
    for (int j = 0; j < 64; ++j) row += t_.composition.prtable[i][j];
    EXPECT_NEAR(row, (i + 1) / 2080.0, 1e-15);
    total += row;
  }
  EXPECT_NEAR(total, 1.0, 1e-12);
  // The 4096 cells are contiguous in row order.
  EXPECT_EQ(&t_.composition.prtable[1][0], &t_.composition.prtable[0][0] + 64);

  // A second file without any trinucleotide: zero probabilities, no NaN left.
  for (int i = 0; i < 64; ++i) counts[64 + i] = 0;
  lumo::compute_word_mutation_probabilities(t_.composition, counts);
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 64; ++j) ASSERT_EQ(t_.composition.prtable[i][j], 0.0) << i << "," << j;
}

TEST_F(CompositionTest, EqualFrequenciesLeaveTheMatrixUnchanged) {
  int64_t before[32][32];
  std::memcpy(before, t_.matrix.cell, sizeof before);
  scoring_test::set_composition(t_, 1, 1, 1, 1);
  EXPECT_EQ(lumo::adjust_matrix_to_composition(t_.matrix, t_.composition.pair_probabilities), 0);
  EXPECT_EQ(std::memcmp(before, t_.matrix.cell, sizeof before), 0);
}

// Expected blocks worked from s' = trunc(s * |ln(p + 0.01)| / ln 16 + 0.5) on the
// diagonal and trunc(s * ln 16 / |ln(p + 0.01)| - 0.5) off it.
TEST_F(CompositionTest, BiasedCompositionAdjustsAllFourBlocks) {
  int64_t before[32][32];
  std::memcpy(before, t_.matrix.cell, sizeof before);
  scoring_test::set_composition(t_, 35, 15, 15, 35);
  EXPECT_EQ(lumo::adjust_matrix_to_composition(t_.matrix, t_.composition.pair_probabilities), 1);
  const int64_t block[4][4] = {{4, -4, -3, -5}, {-4, 6, -3, -3}, {-3, -3, 6, -4}, {-5, -3, -4, 4}};
  for (int r0 : {0, 16})
    for (int c0 : {0, 16})
      for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
          EXPECT_EQ(t_.matrix[r0 + a][c0 + b], block[a][b]) << r0 + a << "," << c0 + b;
  // U and u follow T inside the adjusted blocks.
  for (int r0 : {0, 16})
    for (int c0 : {0, 16})
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(t_.matrix[r0 + 7][c0 + i], block[3][i]);
        EXPECT_EQ(t_.matrix[r0 + i][c0 + 7], block[i][3]);
      }
  EXPECT_EQ(scoring_test::cell(t_, 'U', 'u'), 4);
  // Cells with R, Y or other codes keep their built values; the bound is untouched.
  for (char r : {'R', 'Y', 'N', 'y', 'b'})
    for (int c = 0; c < 32; ++c) {
      const int rc = lumo::symbol_code[static_cast<unsigned char>(r)];
      EXPECT_EQ(t_.matrix[rc][c], before[rc][c]);
      EXPECT_EQ(t_.matrix[c][rc], before[c][rc]);
    }
  EXPECT_EQ(t_.matrix.max_abs, 5);
}

TEST_F(CompositionTest, StrongerBiasGivesLargerRareMatches) {
  scoring_test::set_composition(t_, 40, 10, 10, 40);
  EXPECT_EQ(lumo::adjust_matrix_to_composition(t_.matrix, t_.composition.pair_probabilities), 1);
  EXPECT_EQ(scoring_test::cell(t_, 'A', 'A'), 3);
  EXPECT_EQ(scoring_test::cell(t_, 'C', 'C'), 7);
  EXPECT_EQ(scoring_test::cell(t_, 'G', 'G'), 7);
  EXPECT_EQ(scoring_test::cell(t_, 'T', 'T'), 3);
  EXPECT_EQ(scoring_test::cell(t_, 'A', 'T'), -6);
  EXPECT_EQ(scoring_test::cell(t_, 'T', 'A'), -6);
  EXPECT_EQ(scoring_test::cell(t_, 'c', 'C'), 7);
}

// p = 0.99 makes |ln(p + 0.01)| zero: that cell keeps its value, the rest adjust.
TEST_F(CompositionTest, PairProbabilityOfPointNinetyNineKeepsTheCell) {
  ASSERT_EQ(std::log(0.99 + 0.01), 0.0);
  for (auto& row : t_.composition.pair_probabilities)
    for (double& p : row) p = 0.0;
  t_.composition.pair_probabilities[0][1] = 0.99;  // A against C
  lumo::adjust_matrix_to_composition(t_.matrix, t_.composition.pair_probabilities);
  EXPECT_EQ(scoring_test::cell(t_, 'A', 'C'), -4);
  EXPECT_EQ(scoring_test::cell(t_, 'a', 'c'), -4);
  EXPECT_EQ(scoring_test::cell(t_, 'a', 'C'), -4);
  // p = 0: L = ln 100, so the match 5 becomes trunc(5 * 4.605 / 2.773 + 0.5) = 8
  // and the mismatch -4 becomes trunc(-4 * 2.773 / 4.605 - 0.5) = -2.
  EXPECT_EQ(scoring_test::cell(t_, 'A', 'A'), 8);
  EXPECT_EQ(scoring_test::cell(t_, 'C', 'A'), -2);
}

}  // namespace

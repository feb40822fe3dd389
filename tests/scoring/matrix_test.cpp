// Substitution matrix builds from four costs and fills from 16 values.
#include <gtest/gtest.h>

#include <cstdint>

#include "scoring/matrix.h"
#include "scoring_fixture.h"

namespace {

using scoring_test::cell;

class MatrixTest : public ::testing::Test {
 protected:
  void SetUp() override { scoring_test::reset_scoring(t_); }
  scoring_test::ScoringTables t_;
};

// U and u copy T's row and column: M[U][c] = M[T][c], M[r][U] = M[r][T].
void expect_u_scored_like_t(const scoring_test::ScoringTables& t_) {
  for (int i = 0; i < 32; ++i) {
    for (int u : {7, 23}) {
      EXPECT_EQ(t_.matrix[u][i], t_.matrix[3][i]) << "row " << u << " col " << i;
      EXPECT_EQ(t_.matrix[i][u], t_.matrix[i][3]) << "row " << i << " col " << u;
    }
  }
}

TEST_F(MatrixTest, DefaultCostsGiveTheListedCells) {
  struct Case {
    char r, c;
    int64_t score;
  };
  const Case cases[] = {{'A', 'A', 5},  {'A', 'G', -3}, {'A', 'C', -4}, {'A', 'N', -4}, {'N', 'N', -4},
                        {'a', 'A', 5},  {'U', 'T', 5},  {'u', 't', 5},  {'U', 'A', -4}, {'R', 'A', -3},
                        {'R', 'R', 5},  {'R', 'Y', -4}, {'Y', 'T', -3}, {'C', 'T', -3}, {'r', 'R', 5},
                        {'R', 'C', -4}, {'G', 'W', -4}, {'k', 'k', -4}};
  for (const Case& k : cases) EXPECT_EQ(cell(t_, k.r, k.c), k.score) << k.r << " against " << k.c;
  EXPECT_EQ(t_.matrix.max_abs, 5);
  for (int r = 0; r < 32; ++r)
    for (int c = 0; c < 32; ++c) EXPECT_EQ(t_.matrix[r][c], t_.matrix[c][r]);
  expect_u_scored_like_t(t_);
}

TEST_F(MatrixTest, BoundIsNeverLoweredByLaterBuilds) {
  scoring_test::apply_preset(t_, 0);  // 1, -3, -2, -3
  EXPECT_EQ(cell(t_, 'A', 'A'), 1);
  EXPECT_EQ(cell(t_, 'A', 'G'), -2);
  EXPECT_EQ(cell(t_, 'A', 'T'), -3);
  EXPECT_EQ(t_.matrix.max_abs, 5);

  // -C 9 completes the costs to 9, -9, -9, -9.
  t_.settings.cost_match = 9;
  t_.settings.cost_transversion = t_.settings.cost_transition = t_.settings.cost_other = -9;
  lumo::build_substitution_matrix(t_.matrix, t_.settings.cost_match, t_.settings.cost_transversion,
                                  t_.settings.cost_transition, t_.settings.cost_other);
  EXPECT_EQ(t_.matrix.max_abs, 9);
  scoring_test::apply_preset(t_, 3);
  EXPECT_EQ(cell(t_, 'A', 'A'), 5);
  EXPECT_EQ(t_.matrix.max_abs, 9);
}

TEST_F(MatrixTest, CostsArePlacedAs32BitIntegers) {
  t_.settings.cost_match = (int64_t{1} << 32) + 7;
  lumo::build_substitution_matrix(t_.matrix, t_.settings.cost_match, t_.settings.cost_transversion,
                                  t_.settings.cost_transition, t_.settings.cost_other);
  EXPECT_EQ(cell(t_, 'A', 'A'), 7);
  EXPECT_EQ(cell(t_, 'u', 'U'), 7);
  EXPECT_EQ(t_.matrix.max_abs, 7);
}

// Values by row: A -1 2 -3 -4 | C -5 6 -7 -8 | G -9 -10 11 -12 | T -13 -14 -15 16.
// The bound is 5 from the default build before the fill and grows row by row
// (8 after C, 12 after G, 16 after T), so the other-code cells take -5 in
// row A, -8 in row C, -12 in row G and -16 from row T on.
TEST_F(MatrixTest, FillFromSixteenValues) {
  const int64_t v[16] = {-1, 2, -3, -4, -5, 6, -7, -8, -9, -10, 11, -12, -13, -14, -15, 16};
  lumo::fill_substitution_matrix(t_.matrix, v);
  struct Case {
    char r, c;
    int64_t score;
  };
  const Case cases[] = {
      {'A', 'A', -1}, {'A', 'C', 2},   {'C', 'A', -5},  {'T', 'T', 16},  {'R', 'G', -3},  {'Y', 'Y', 6},
      {'r', 'y', 2},  {'a', 'g', -3},  {'t', 'T', 16},  {'A', 'N', -5},  {'A', 'b', -5},  {'C', 'N', -8},
      {'G', 'N', -12}, {'T', 'N', -16}, {'N', 'A', -16}, {'n', 'n', -16}, {'A', 'U', -4},  {'A', 'u', -4},
      {'U', 'U', 16}, {'u', 'G', -15}, {'G', 'u', -12}, {'K', 'U', -16}};
  for (const Case& k : cases) EXPECT_EQ(cell(t_, k.r, k.c), k.score) << k.r << " against " << k.c;
  EXPECT_EQ(t_.matrix.max_abs, 16);
  expect_u_scored_like_t(t_);
}

}  // namespace

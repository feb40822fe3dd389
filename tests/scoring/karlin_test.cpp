// Karlin-Altschul Lambda, K and the score threshold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "scoring/composition.h"
#include "scoring/karlin.h"
#include "scoring/matrix.h"
#include "scoring_fixture.h"

namespace {

// Checks Lambda, K and the score threshold against slow reference versions written out here, and
// against listed values. A test first sets the background frequencies and the matrix, then takes
// Lambda from them, then K from that Lambda, then the threshold from both; each stage needs the
// one before. The references must return exactly the same doubles as the library, so the order of
// their floating-point operations is part of the test. The death tests expect bad scoring systems
// to end the process with status 1 and an exact message on standard error.
class KarlinTest : public ::testing::Test {
 protected:
  // Rebuilds the default costs (match 5, lowest score -4) before each test but leaves the
  // composition alone, so a test must call set_composition before it reads pair probabilities.
  void SetUp() override { scoring_test::reset_scoring(t_); }
  scoring_test::ScoringTables t_;
};

// The series for K evaluated exactly as described, over every index and every
// pair, zero or not: the reference for the kernel that skips zero entries.
double plain_k(const scoring_test::ScoringTables& t_, const double p[4][4], double lambda) {
  // Starting at 0 keeps hi >= 0 and lo <= 0 even when all scores have one sign.
  int64_t hi = 0, lo = 0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) {
      hi = std::max(hi, t_.matrix[a][b]);
      lo = std::min(lo, t_.matrix[a][b]);
    }
  // Entry `zero` stands for a sum of 0 and entry k for the sum k - zero. With scores from -4 to 5
  // this gives 201 entries and zero = 80, enough for 19 steps down to -76 or up to 95.
  const int64_t length = 20 * (hi - lo + 1) + 1;
  const int64_t zero = 20 * -lo;
  std::vector<double> pr(length, 0.0), pr_new(length, 0.0);
  pr[zero] = 1.0;
  // The slope of moment() at lambda: each score weighted by its probability times exp(lambda * s).
  double tilted = 0.0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) {
      const double s = static_cast<double>(t_.matrix[a][b]);
      tilted += p[a][b] * s * std::exp(lambda * s);
    }
  double sum = 0.0;
  for (int j = 1; j <= 19; ++j) {
    // The bounds keep every write inside the array: for -4 to 5, i runs from 4 to 195, so i +
    // score stays within 0 to 200. No probability is lost, since 18 steps reach only entries 8 to
    // 170.
    for (int64_t i = -lo; i <= length - hi - 1; ++i)
      for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) pr_new[i + t_.matrix[a][b]] += pr[i] * p[a][b];
    // Clearing the old array before the swap hands the next step an all-zero pr_new, which it
    // needs because it accumulates with +=.
    for (double& x : pr) x = 0.0;
    std::swap(pr, pr_new);
    double negative = 0.0;
    for (int64_t k = 0; k < zero; ++k) negative += pr[k] * std::exp(lambda * static_cast<double>(k - zero));
    double positive = 0.0;
    for (int64_t k = zero; k < length; ++k) positive += pr[k];
    sum = sum + (negative + positive) / j;
  }
  // Lambda cancels on paper, but dropping it would change the rounding and could break the exact
  // comparison with compute_k.
  return (std::exp(-2.0 * sum) / (lambda * tilted)) * lambda / (1.0 - std::exp(-lambda));
}

// f(x) is 1 at x = 0. With a negative expected score it first falls below 1, and a positive score
// on a pair that occurs brings it back up, so there is one positive root: Lambda.
double moment(const scoring_test::ScoringTables& t_, double x) {
  double f = 0.0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b)
      f += t_.composition.pair_probabilities[a][b] * std::exp(x * static_cast<double>(t_.matrix[a][b]));
  return f;
}

// Bracketing by doubling, then bisection to 1e-9, keeping the last midpoint.
double plain_lambda(const scoring_test::ScoringTables& t_) {
  double lo = 0.0, hi = 1.0;
  // For a root of 1.361, f(1) < 1 moves the bracket to [1, 2]. Without a positive score on an
  // occurring pair f never gets back above 1, so call this only where Lambda exists.
  while (moment(t_, hi) < 1.0) {
    lo = hi;
    hi *= 2.0;
  }
  double mid = 0.0;
  while (hi - lo > 1e-9) {
    mid = (hi + lo) * 0.5;
    if (moment(t_, mid) > 1.0) hi = mid;
    else lo = mid;
  }
  // The last midpoint is one end of the final bracket, not its centre; returning the centre would
  // differ in the last bits from the value compared.
  return mid;
}

// The five presets on equal frequencies, m = n = 1000000, E = 10.
TEST_F(KarlinTest, PresetsOnEqualFrequencies) {
  struct Case {
    int preset;
    double lambda;
    double lambda_tolerance;
    int64_t threshold;
  };
  const Case cases[] = {
      {0, 1.361, 5e-4, 18}, {1, 0.609, 5e-4, 39}, {2, 0.340, 5e-4, 70}, {3, 0.1776, 5e-5, 132}, {4, 0.159, 5e-4, 147}};
  scoring_test::set_composition(t_, 1, 1, 1, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    scoring_test::apply_preset(t_, c.preset);
    const double lambda = lumo::compute_lambda(t_.composition.pair_probabilities, t_.matrix);
    EXPECT_NEAR(lambda, c.lambda, c.lambda_tolerance);
    // At the root the slope of f is a weighted mean of the scores, at most 5 here, so an error of
    // 1e-9 in Lambda moves f by about 5e-9.
    EXPECT_NEAR(moment(t_, lambda), 1.0, 1e-8);
    EXPECT_EQ(lambda, plain_lambda(t_));
    const double K = lumo::compute_k(t_.composition.pair_probabilities, lambda, t_.matrix);
    if (c.preset == 3) {
      EXPECT_NEAR(K, 0.162, 5e-4);
    }
    EXPECT_EQ(K, plain_k(t_, t_.composition.pair_probabilities, lambda));
    EXPECT_EQ(lumo::minimal_score(1000000, 1000000, K, lambda, 10.0), c.threshold);
  }
}

// Lambda stays the root of f(x) = 1 and K equals the plain series bit for bit
// on adjusted, asymmetric and wide-range scoring systems.
TEST_F(KarlinTest, KernelMatchesPlainSeries) {
  scoring_test::set_composition(t_, 35, 15, 15, 35);
  lumo::adjust_matrix_to_composition(t_.matrix, t_.composition.pair_probabilities);
  double lambda = lumo::compute_lambda(t_.composition.pair_probabilities, t_.matrix);
  EXPECT_NEAR(moment(t_, lambda), 1.0, 1e-8);
  EXPECT_EQ(lambda, plain_lambda(t_));
  EXPECT_EQ(lumo::compute_k(t_.composition.pair_probabilities, lambda, t_.matrix),
            plain_k(t_, t_.composition.pair_probabilities, lambda));

  std::mt19937_64 rng(20240611);
  // Counts start at 1 so that every base occurs and no pair has probability 0.
  std::uniform_int_distribution<int> count(1, 1000);
  std::uniform_int_distribution<int64_t> mismatch(-40, -1);
  for (int round = 0; round < 20; ++round) {
    int64_t counts[8];
    for (int64_t& c : counts) c = count(rng);
    lumo::compute_nucleotide_frequencies(t_.composition, counts);
    lumo::compute_pair_probabilities(t_.composition);
    int64_t v[16];
    // Indices 0, 5, 10 and 15 are the diagonal. Mismatches are drawn one by one, which makes the
    // matrix asymmetric.
    for (int i = 0; i < 16; ++i) v[i] = (i % 5 == 0) ? 1 + round % 7 : mismatch(rng);
    lumo::fill_substitution_matrix(t_.matrix, v);
    double expected = 0.0;
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 4; ++b)
        expected += t_.composition.pair_probabilities[a][b] * static_cast<double>(t_.matrix[a][b]);
    // compute_lambda would end the whole test process on such a draw.
    if (expected >= 0.0) continue;  // no Lambda for this draw
    lambda = lumo::compute_lambda(t_.composition.pair_probabilities, t_.matrix);
    SCOPED_TRACE(round);
    EXPECT_NEAR(moment(t_, lambda), 1.0, 1e-7);
    EXPECT_EQ(lambda, plain_lambda(t_));
    EXPECT_EQ(lumo::compute_k(t_.composition.pair_probabilities, lambda, t_.matrix),
              plain_k(t_, t_.composition.pair_probabilities, lambda));
  }
}

// The threshold is the largest score whose E-value m K n exp(-Lambda S) is still
// at least E (up to rounding); lengths that give m K n < E make it negative.
TEST_F(KarlinTest, ThresholdFollowsTheEValue) {
  const double lambda = 0.1776, K = 0.162;
  const int64_t lengths[][2] = {{1000000, 1000000}, {12, 40}, {1, 1}, {5000, 300000000}};
  for (const auto& mn : lengths)
    for (double E : {1e-100, 1e-5, 10.0, 1e10}) {
      // For lengths 12 and 40 with E = 1e10, m K n is 77.76 and ln(77.76 / 1e10) / 0.1776 is about
      // -105.1. The threshold is then -106: it rounds down, not towards zero.
      const int64_t t = lumo::minimal_score(mn[0], mn[1], K, lambda, E);
      const double mkn = static_cast<double>(mn[0]) * K * static_cast<double>(mn[1]);
      EXPECT_GE(mkn * std::exp(-lambda * static_cast<double>(t)), E * (1 - 1e-12)) << mn[0] << " " << E;
      EXPECT_LT(mkn * std::exp(-lambda * static_cast<double>(t + 1)), E) << mn[0] << " " << E;
      if (mkn < E) {
        EXPECT_LT(t, 0);
      }
    }
  // An empty sequence: ln 0 is minus infinity, and no score is too low.
  EXPECT_EQ(lumo::minimal_score(0, 1000, K, lambda, 10.0), std::numeric_limits<int64_t>::min());
}

using KarlinDeathTest = KarlinTest;

// The message holds literal backslash-n pairs and quote marks; only its last character is a real
// newline.
const std::string kLambdaError =
    "* Error : \"Lambda value cannot be computed\\n\" \" Most common reason is a strong AT/GC sequence "
    "bias ...\\n\" \" Please fix it with the -L option, or change the scoring system with the -C "
    "parameter\\n\" \" Example : -C 5,-4\\n\" \n";

TEST_F(KarlinDeathTest, ZeroExpectedScoreEndsTheRun) {
  // -C 0: every cost 0.
  t_.settings.cost_match = t_.settings.cost_transversion = 0;
  t_.settings.cost_transition = t_.settings.cost_other = 0;
  lumo::build_substitution_matrix(t_.matrix, t_.settings.cost_match, t_.settings.cost_transversion,
                                  t_.settings.cost_transition, t_.settings.cost_other);
  scoring_test::set_composition(t_, 1, 1, 1, 1);
  EXPECT_EXIT(lumo::compute_lambda(t_.composition.pair_probabilities, t_.matrix),
              ::testing::ExitedWithCode(1), ::testing::Eq(kLambdaError));
  // A positive expected score is refused the same way.
  const int64_t v[16] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, -1};
  // The expected score is (15 * 5 - 1) / 16 = 4.625.
  lumo::fill_substitution_matrix(t_.matrix, v);
  EXPECT_EXIT(lumo::compute_lambda(t_.composition.pair_probabilities, t_.matrix),
              ::testing::ExitedWithCode(1), ::testing::Eq(kLambdaError));
}

TEST_F(KarlinDeathTest, NoPositiveScoreEndsTheBracketing) {
  const std::string text =
      "* Error : \"Lambda value cannot be computed\\n\" \" No pair of nucleotides found in the "
      "sequences has a positive score\\n\" \" Please fix it with the -L option, or give a positive "
      "match score with the -C parameter\\n\" \" Example : -C 5,-4\\n\" \n";
  scoring_test::set_composition(t_, 1, 1, 1, 1);
  // The expected score is -0.75, so the sign check is passed, but f(x) = 0.25 + 0.75 exp(-x) stays
  // below 1 for every x > 0.
  const int64_t none_positive[16] = {0, -1, -1, -1, -1, 0, -1, -1, -1, -1, 0, -1, -1, -1, -1, 0};
  lumo::fill_substitution_matrix(t_.matrix, none_positive);
  EXPECT_EXIT(lumo::compute_lambda(t_.composition.pair_probabilities, t_.matrix),
              ::testing::ExitedWithCode(1), ::testing::Eq(text));
  // The only positive score is on a pair absent from the sequences (no A in either file).
  const int64_t absent_positive[16] = {5, -1, -1, -1, -1, 0, -1, -1, -1, -1, 0, -1, -1, -1, -1, 0};
  lumo::fill_substitution_matrix(t_.matrix, absent_positive);
  scoring_test::set_composition(t_, 0, 1, 1, 1);
  EXPECT_EXIT(lumo::compute_lambda(t_.composition.pair_probabilities, t_.matrix),
              ::testing::ExitedWithCode(1), ::testing::Eq(text));
  // Once that pair occurs, however rarely, the root is found.
  scoring_test::set_composition(t_, 1, 1000000, 1000000, 1000000);
  // A against A now has probability near 1.1e-13, which puts the root at about 5.9.
  const double lambda = lumo::compute_lambda(t_.composition.pair_probabilities, t_.matrix);
  EXPECT_GT(lambda, 1.0);
  EXPECT_NEAR(moment(t_, lambda), 1.0, 1e-8);
}

TEST_F(KarlinDeathTest, ScoreSpanLimitOfK) {
  scoring_test::set_composition(t_, 1, 1, 1, 1);
  // Span 5 - (-209710) = 209715: the distribution would exceed 4194304 entries.
  int64_t v[16];
  // By the sizing in plain_k, this span needs 20 * 209716 + 1 = 4194321 entries, while one less
  // needs 4194301.
  for (int i = 0; i < 16; ++i) v[i] = (i % 5 == 0) ? 5 : -209710;
  lumo::fill_substitution_matrix(t_.matrix, v);
  EXPECT_EXIT(lumo::compute_k(t_.composition.pair_probabilities, 0.5, t_.matrix),
              ::testing::ExitedWithCode(1),
              ::testing::Eq("* Error : \"compute K is not possible, because the scores given (-C "
                            "parameter) are too large\\n\" \n"));
  // Span 209714 still fits.
  for (int i = 0; i < 16; ++i) v[i] = (i % 5 == 0) ? 5 : -209709;
  lumo::fill_substitution_matrix(t_.matrix, v);
  // The mismatch terms underflow to 0, leaving exp(5x) / 4 = 1, so Lambda is about 0.277.
  const double lambda = lumo::compute_lambda(t_.composition.pair_probabilities, t_.matrix);
  const double K = lumo::compute_k(t_.composition.pair_probabilities, lambda, t_.matrix);
  EXPECT_TRUE(std::isfinite(K));
  EXPECT_GT(K, 0.0);
}

TEST_F(KarlinDeathTest, NegativeLambdaOverflowsTheNegativePart) {
  // The matrix is the default one from SetUp, whose lowest score -4 puts the zero entry at 20 * 4
  // = 80. A positive Lambda would make these exponents negative and could not overflow.
  scoring_test::set_composition(t_, 1, 1, 1, 1);
  // exp(-1 * (0 - 80)) = e^80 > 1e17 at the first index of the negative part.
  EXPECT_EXIT(lumo::compute_k(t_.composition.pair_probabilities, -1.0, t_.matrix),
              ::testing::ExitedWithCode(1),
              ::testing::Eq("* Error : \"compute K,  exponent is too large\\n\" \n"));
}

}  // namespace

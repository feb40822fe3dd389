// Seed sensitivity model: rho, delta and the walk distribution.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "scoring/sensitivity.h"

namespace {

// The walk distribution exactly as described: full convolutions over all
// 2n + 1 entries, three arrays exchanging roles, u squared after every bit.
std::vector<double> plain_walk(int64_t n, double r) {
  const int64_t size = 2 * n + 1;
  std::vector<double> u(size, 0.0), f(size, 0.0), t(size, 0.0);
  u[0] = r / 2;
  u[1] = 1 - r;
  u[2] = r / 2;
  f[0] = 1.0;
  auto convolve = [size](const std::vector<double>& a, const std::vector<double>& b, std::vector<double>& c) {
    for (int64_t m = 0; m < size; ++m) {
      double s = 0.0;
      for (int64_t j = 0; j <= m; ++j) s += a[m - j] * b[j];
      c[m] = s;
    }
  };
  do {
    if (n & 1) {
      convolve(f, u, t);
      std::swap(f, t);
    }
    convolve(u, u, t);
    std::swap(u, t);
    n >>= 1;
  } while (n != 0);
  return f;
}

TEST(Sensitivity, RhoAndDeltaForTheListedSettings) {
  struct Case {
    int64_t k;
    double mutation, indel, alpha;
    int64_t rho, delta;
  };
  const Case cases[] = {
      {9, 0.25, 0.08, 0.05, 135, 6},  // defaults
      {9, 0.0, 0.08, 0.05, 10, 2},    // no mutations: rho = k + 1
      {9, 0.25, 0.0, 0.05, 135, 0},   // no indels
      {9, 0.5, 0.08, 0.05, 3048, 31},
      {9, 0.1, 0.08, 0.05, 36, 3},
      {9, 0.25, 0.08, 0.01, 204, 10},
      {6, 0.25, 0.08, 0.05, 48, 4},   // first seed of 12 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "k " << c.k << " m " << c.mutation << " i " << c.indel << " a " << c.alpha);
    const int64_t rho = lumo::waiting_time_distribution(c.k, 1.0 - c.mutation, c.alpha);
    EXPECT_EQ(rho, c.rho);
    EXPECT_EQ(lumo::compute_delta(rho, c.indel, c.alpha), c.delta);
    // The skipping kernel and the plain algorithm agree to the last bit.
    const std::vector<double> walk = lumo::randomwalk_probability_of_pos3(rho, c.indel);
    const std::vector<double> plain = plain_walk(rho, c.indel);
    ASSERT_EQ(walk.size(), plain.size());
    for (std::size_t i = 0; i < walk.size(); ++i) ASSERT_EQ(walk[i], plain[i]) << "entry " << i;
  }
}

TEST(Sensitivity, WalkMatchesPlainAlgorithmOnRandomInputs) {
  std::mt19937_64 rng(7321);
  std::uniform_int_distribution<int64_t> steps(1, 600);
  std::uniform_real_distribution<double> rate(0.0, 1.0);
  for (int round = 0; round < 40; ++round) {
    const int64_t n = steps(rng);
    const double r = round == 0 ? 1.0 : rate(rng);
    const std::vector<double> walk = lumo::randomwalk_probability_of_pos3(n, r);
    const std::vector<double> plain = plain_walk(n, r);
    ASSERT_EQ(walk.size(), static_cast<std::size_t>(2 * n + 1));
    for (std::size_t i = 0; i < walk.size(); ++i) ASSERT_EQ(walk[i], plain[i]) << "n " << n << " r " << r << " entry " << i;
  }
}

TEST(Sensitivity, WalkOfOneAndTwoSteps) {
  const double r = 0.3;
  const std::vector<double> one = lumo::randomwalk_probability_of_pos3(1, r);
  ASSERT_EQ(one.size(), 3u);
  EXPECT_DOUBLE_EQ(one[0], 0.15);
  EXPECT_DOUBLE_EQ(one[1], 0.7);
  EXPECT_DOUBLE_EQ(one[2], 0.15);
  // Two steps: -2 (r/2)^2, -1 2 (r/2)(1 - r), 0 2 (r/2)^2 + (1 - r)^2.
  const std::vector<double> two = lumo::randomwalk_probability_of_pos3(2, r);
  ASSERT_EQ(two.size(), 5u);
  const double expected[5] = {0.0225, 0.21, 0.535, 0.21, 0.0225};
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(two[i], expected[i]) << i;
}

TEST(Sensitivity, WalkThatNeverStaysKeepsTheParity) {
  const int64_t n = 135;
  const std::vector<double> walk = lumo::randomwalk_probability_of_pos3(n, 1.0);
  double total = 0.0;
  for (int64_t i = 0; i <= 2 * n; ++i) {
    // Displacement i - n has the parity of n only when i is even.
    if (i % 2 == 1) {
      EXPECT_EQ(walk[i], 0.0) << i;
    }
    total += walk[i];
  }
  EXPECT_GT(walk[n - 1], 0.0);
  EXPECT_EQ(walk[n], 0.0);
  EXPECT_NEAR(total, 1.0, 1e-12);
  // Only odd shifts hold probability, so delta is odd.
  EXPECT_EQ(lumo::compute_delta(n, 1.0, 0.05) % 2, 1);
}

TEST(Sensitivity, DegenerateSettings) {
  EXPECT_EQ(lumo::waiting_time_distribution(0, 0.75, 0.05), 1);  // an empty run is there at once
  EXPECT_EQ(lumo::waiting_time_distribution(9, 0.75, 1.0), 0);   // no sensitivity asked
  EXPECT_EQ(lumo::waiting_time_distribution(9, 1.0, 0.05), 10);
  for (int64_t rho : {1, 2, 135, 3048}) EXPECT_EQ(lumo::compute_delta(rho, 0.0, 0.05), 0) << rho;
  EXPECT_EQ(lumo::compute_delta(0, 0.08, 0.05), 0);
  EXPECT_EQ(lumo::compute_delta(1, 1.0, 0.05), 1);  // one step always moves: delta = n
  EXPECT_EQ(lumo::compute_delta(3, 1.0, 0.0), 3);   // all the mass is needed: h reaches n
  const std::vector<double> none = lumo::randomwalk_probability_of_pos3(0, 0.5);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0], 1.0);
}

TEST(SensitivityDeathTest, UnreachableSeedEndsTheRun) {
  const std::string text =
      "* Error : \"rho value cannot be computed\\n\" \" a seed match is too unlikely with this mutation "
      "rate and seed weight (rho above 4194304)\\n\" \" Please lower the mutation rate with the -m "
      "option, or use lighter seeds with the -p option\\n\" \n";
  // -m 99 with the default seeds: p^k = 1e-18.
  EXPECT_EXIT(lumo::waiting_time_distribution(9, 0.01, 0.05), ::testing::ExitedWithCode(1),
              ::testing::Eq(text));
  // -m 80: rho would be about 7.6 million.
  EXPECT_EXIT(lumo::waiting_time_distribution(9, 0.2, 0.05), ::testing::ExitedWithCode(1),
              ::testing::Eq(text));
  // -m 75 still runs: about 1 million positions.
  const int64_t rho = lumo::waiting_time_distribution(9, 0.25, 0.05);
  EXPECT_GT(rho, 500000);
  EXPECT_LE(rho, 4194304);
}

}  // namespace

// Karlin-Altschul Lambda and K from the uppercase A, C, G, T block of the
// substitution matrix and the pair probabilities, and the score threshold
// that an E-value gives for a pair of sequence lengths.
#include "scoring/karlin.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "base/messages.h"
#include "scoring/matrix.h"

namespace lumo {

namespace {

// sum over the 16 pairs of p[a][b] * exp(x * s[a][b]). A pair that never
// occurs adds nothing, even where exp(x * s) overflows.
double moment(const double p[4][4], const ScoringMatrix& m, double x) {
  double f = 0.0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b)
      if (p[a][b] != 0.0) f += p[a][b] * std::exp(x * static_cast<double>(m[a][b]));
  return f;
}

// Every root lies below this: p * exp(x) >= 1 for x >= 745 and any p > 0.
constexpr double kLambdaBracketLimit = 1024.0;

constexpr int64_t kMaxDistributionLength = 4194304;

}  // namespace

double compute_lambda(const double p[4][4], const ScoringMatrix& m) {
  double expected = 0.0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) expected += p[a][b] * static_cast<double>(m[a][b]);
  if (expected >= 0.0)
    fatal_error(
        "Lambda value cannot be computed\\n\" \" Most common reason is a strong AT/GC sequence bias "
        "...\\n\" \" Please fix it with the -L option, or change the scoring system with the -C "
        "parameter\\n\" \" Example : -C 5,-4\\n");

  double lo = 0.0;
  double hi = 1.0;
  while (!(moment(p, m, hi) >= 1.0)) {
    // Without a positive score on a pair that occurs, f stays below 1.
    if (hi >= kLambdaBracketLimit)
      fatal_error(
          "Lambda value cannot be computed\\n\" \" No pair of nucleotides found in the sequences has "
          "a positive score\\n\" \" Please fix it with the -L option, or give a positive match score "
          "with the -C parameter\\n\" \" Example : -C 5,-4\\n");
    lo = hi;
    hi = 2.0 * hi;
  }
  double mid = 0.0;
  while (hi - lo > 1e-9) {
    mid = (hi + lo) * 0.5;
    if (moment(p, m, mid) > 1.0) hi = mid;
    else lo = mid;
  }
  return mid;
}

double compute_k(const double p[4][4], double lambda, const ScoringMatrix& m) {
  int64_t s[4][4];
  int64_t hi = 0;
  int64_t lo = 0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) {
      s[a][b] = m[a][b];
      if (s[a][b] > hi) hi = s[a][b];
      if (s[a][b] < lo) lo = s[a][b];
    }
  // hi - lo + 1 in unsigned arithmetic, which cannot overflow for hi >= 0 >= lo.
  const uint64_t levels = static_cast<uint64_t>(hi) + (static_cast<uint64_t>(-(lo + 1)) + 1) + 1;
  if (levels > static_cast<uint64_t>((kMaxDistributionLength - 1) / 20))
    fatal_error("compute K is not possible, because the scores given (-C parameter) are too large\\n");
  const int64_t length = 20 * static_cast<int64_t>(levels) + 1;
  const int64_t zero = 20 * -lo;  // index of the score sum 0

  std::vector<double> pr;
  std::vector<double> pr_new;
  checked_assign(pr, static_cast<std::size_t>(length), 0.0, "pr", "computeK()");
  checked_assign(pr_new, static_cast<std::size_t>(length), 0.0, "pr_new", "computeK()");
  pr[zero] = 1.0;

  double tilted = 0.0;  // A: mean score under the tilted distribution
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) {
      const double sc = static_cast<double>(s[a][b]);
      tilted += p[a][b] * sc * std::exp(lambda * sc);
    }

  double sum = 0.0;
  for (int j = 1; j <= 19; ++j) {
    // pr_new[i + s(a,b)] += pr[i] * p[a][b]: the distribution of j pair scores.
    // Entries of pr equal to 0 contribute exactly nothing and are skipped.
    for (int64_t i = -lo; i <= length - hi - 1; ++i) {
      const double w = pr[i];
      if (w == 0.0) continue;
      for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) pr_new[i + s[a][b]] += w * p[a][b];
    }
    std::fill(pr.begin(), pr.end(), 0.0);
    std::swap(pr, pr_new);

    double negative = 0.0;
    for (int64_t k = 0; k < zero; ++k) {
      // For a positive lambda every factor is below 1, so a zero entry needs no factor.
      if (lambda > 0.0 && pr[k] == 0.0) continue;
      const double e = std::exp(lambda * static_cast<double>(k - zero));
      if (e > 1e17) fatal_error("compute K,  exponent is too large\\n");
      negative += pr[k] * e;
    }
    double positive = 0.0;
    for (int64_t k = zero; k < length; ++k) positive += pr[k];
    sum = sum + (negative + positive) / j;
  }
  return (std::exp(-2.0 * sum) / (lambda * tilted)) * lambda / (1.0 - std::exp(-lambda));
}

int64_t minimal_score(int64_t m, int64_t n, double K, double lambda, double E) {
  const double product = (static_cast<double>(m) * K) * static_cast<double>(n);
  const double t = std::floor((1.0 / lambda) * (std::log(product) - std::log(E)));
  // An empty sequence gives minus infinity: no score is too low then.
  if (!(t > static_cast<double>(std::numeric_limits<int64_t>::min())))
    return std::numeric_limits<int64_t>::min();
  if (t >= static_cast<double>(std::numeric_limits<int64_t>::max()))
    return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(t);
}

}  // namespace lumo

// Seed sensitivity model: rho is the waiting time of a run of k matches,
// delta the drift of a lazy random walk of rho steps.
#include "scoring/sensitivity.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/messages.h"

namespace lumo {

namespace {

// Largest rho accepted: the walk arrays then take 3 x 64 MiB, and the
// computation stays within seconds.
constexpr int64_t kMaxRho = 4194304;

// p^k by squaring, lowest bit first.
double integer_power(double p, int64_t k) {
  double result = 1.0;
  double base = p;
  while (k > 0) {
    if (k & 1) result *= base;
    base *= base;
    k >>= 1;
  }
  return result;
}

// A distribution array and the index range outside which it is exactly zero
// (first > last when it is all zero).
struct Distribution {
  std::vector<double> v;
  int64_t first = 0;
  int64_t last = -1;
};

// c[m] = sum_{j=0..m} a[m-j] * b[j] for m = 0..top. Terms with a zero factor
// are skipped; the others are added to each c[m] in increasing j, as in the
// plain sum, so every entry is the same to the last bit.
void convolve(const Distribution& a, const Distribution& b, Distribution& c, int64_t top) {
  if (c.first <= c.last) std::fill(c.v.begin() + c.first, c.v.begin() + c.last + 1, 0.0);
  c.first = 0;
  c.last = -1;
  if (a.first > a.last || b.first > b.last || a.first + b.first > top) return;
  const int64_t m_first = a.first + b.first;
  const int64_t m_last = std::min(a.last + b.last, top);
  const double* av = a.v.data();
  double* cv = c.v.data();
  for (int64_t j = b.first; j <= b.last && j + a.first <= m_last; ++j) {
    const double bj = b.v[j];
    if (bj == 0.0) continue;
    const int64_t end = std::min(a.last + j, m_last);
    for (int64_t m = a.first + j; m <= end; ++m) cv[m] += av[m - j] * bj;
  }
  // Products far in the tails underflow to zero: keep the range tight.
  int64_t f = m_first;
  int64_t l = m_last;
  while (f <= l && cv[f] == 0.0) ++f;
  while (l >= f && cv[l] == 0.0) --l;
  c.first = f;
  c.last = l;
}

}  // namespace

int64_t waiting_time_distribution(int64_t k, double p, double alpha) {
  const double target = 1.0 - alpha;
  if (target <= 0.0) return 0;
  std::vector<double> last_k_prob;
  checked_assign(last_k_prob, static_cast<std::size_t>(k + 1), 0.0, "last_k_prob",
                 "waiting_time_distrib_2()");
  const double pk = integer_power(p, k);
  double acc = 0.0;  // P(0) + ... + P(i - k - 1)
  double sum = 0.0;  // P(0) + ... + P(i - 1)
  int64_t i = 0;
  std::size_t slot = 0;  // i mod (k + 1)
  // P(i) = 0 for i < k, p^k for i = k, (1 - P(0..i-k-1)) * (1 - p) * p^k after.
  while (sum < target) {
    if (i == kMaxRho)
      fatal_error(
          "rho value cannot be computed\\n\" \" a seed match is too unlikely with this mutation rate "
          "and seed weight (rho above 4194304)\\n\" \" Please lower the mutation rate with the -m "
          "option, or use lighter seeds with the -p option\\n");
    double value;
    if (i < k) {
      value = 0.0;
    } else if (i == k) {
      value = pk;
    } else {
      acc = acc + last_k_prob[slot];
      value = (1.0 - acc) * (1.0 - p) * pk;
    }
    last_k_prob[slot] = value;
    sum = sum + value;
    ++i;
    if (++slot == last_k_prob.size()) slot = 0;
  }
  return i;
}

std::vector<double> randomwalk_probability_of_pos3(int64_t n, double r) {
  const int64_t steps = std::max<int64_t>(n, 0);
  const int64_t top = 2 * steps;  // last entry of every array
  const std::size_t size = static_cast<std::size_t>(top + 1);
  Distribution u;
  Distribution f;
  Distribution t;
  checked_assign(u.v, size, 0.0, "u", "randomwalk_probability_of_pos3()");
  checked_assign(f.v, size, 0.0, "f", "randomwalk_probability_of_pos3()");
  checked_assign(t.v, size, 0.0, "t", "randomwalk_probability_of_pos3()");
  f.v[0] = 1.0;
  f.first = f.last = 0;
  if (steps == 0) return std::move(f.v);
  // One step: -1 with r/2, 0 with 1 - r, +1 with r/2.
  u.v[0] = r / 2;
  u.v[1] = 1 - r;
  u.v[2] = r / 2;
  u.first = 0;
  u.last = 2;
  while (u.first <= u.last && u.v[u.first] == 0.0) ++u.first;
  while (u.last >= u.first && u.v[u.last] == 0.0) --u.last;

  // f = u^n by squaring: f <- f * u for every set bit of n, u <- u * u.
  int64_t rest = steps;
  while (rest > 0) {
    if (rest & 1) {
      convolve(f, u, t, top);
      std::swap(f, t);
    }
    rest >>= 1;
    if (rest == 0) break;  // a further square of u would never be used
    convolve(u, u, t, top);
    std::swap(u, t);
  }
  return std::move(f.v);
}

int64_t compute_delta(int64_t n, double r, double alpha) {
  if (n <= 0) return 0;
  const std::vector<double> walk = randomwalk_probability_of_pos3(n, r);
  const double c = walk[n];
  if (c >= 1 - alpha) return 0;
  int64_t h = 1;
  double cum = walk[n - 1] + walk[n + 1] + c;
  if (cum >= 1 - alpha || n <= 1) return 1;
  // cum(h) = cum(h - 1) + P(-h) + P(+h), until 1 - alpha is reached or h = n.
  do {
    h = h + 1;
    cum = cum + walk[n - h] + walk[n + h];
  } while (!(cum >= 1 - alpha || h == n));
  return h;
}

}  // namespace lumo

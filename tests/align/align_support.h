// Shared set-up of the alignment tests: the default scoring, the seed-window
// parameters, a pass record, sequences from letters and random sequences.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "scoring/matrix.h"
#include "search_context_util.h"
#include "seed/pass_record.h"
#include "sequence/alphabet.h"

namespace align_test {

// The default costs: match 5, transversion -4, transition -3, other -4.
inline void fill_default_matrix(lumo::ScoringMatrix& m) {
  for (int a = 0; a < 32; ++a)
    for (int b = 0; b < 32; ++b) {
      const int x = a & 15;
      const int y = b & 15;
      int64_t v = -4;
      if (x < 4 && y < 4) {
        if (x == y) v = 5;
        else if ((x ^ y) == 2) v = -3;  // A<->G, C<->T
      }
      m[a][b] = v;
    }
  m.max_abs = 5;
}

// A query and a subject that share a mutated stretch, or are unrelated; with
// `self` both are the same sequence.
struct SeqPair {
  std::vector<uint8_t> q, s;
  bool self = false;
  const uint8_t* qd() const { return q.data(); }
  const uint8_t* sd() const { return self ? q.data() : s.data(); }
  int64_t qn() const { return static_cast<int64_t>(q.size()); }
  int64_t sn() const { return self ? qn() : static_cast<int64_t>(s.size()); }
};

inline std::vector<uint8_t> codes(const std::string& letters) {
  std::vector<uint8_t> v;
  for (char c : letters) v.push_back(static_cast<uint8_t>(lumo::symbol_code[static_cast<unsigned char>(c)]));
  return v;
}

inline std::vector<uint8_t> random_codes(std::mt19937& rng, int64_t n) {
  std::vector<uint8_t> v(static_cast<std::size_t>(n));
  for (auto& c : v) c = static_cast<uint8_t>(rng() % 4);
  return v;
}

// A copy of `src` with substitutions and single-base indels at rate `rate`.
inline std::vector<uint8_t> mutate(std::mt19937& rng, const std::vector<uint8_t>& src, double rate) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<uint8_t> out;
  for (uint8_t c : src) {
    const double r = u(rng);
    if (r < rate / 3) continue;                                   // deletion
    if (r < 2 * rate / 3) out.push_back(static_cast<uint8_t>(rng() % 4));  // insertion
    out.push_back(r < rate ? static_cast<uint8_t>(rng() % 4) : c);
  }
  return out;
}

// Default settings and matrix, given rho and delta, in a context of the test's own.
class AlignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fill_default_matrix(cx_.matrix);
    set_windows(20, 2);
    pass_.dp_rows.assign(64, 0);
  }
  void set_windows(int64_t r, int64_t d) {
    cx_.model.rho = r;
    cx_.model.delta = d;
    cx_.model.rho_delta_1 = r + d + 1;
  }
  lumo_test::ContextBuilder cx_;
  lumo::StrandPass pass_;
};

}  // namespace align_test

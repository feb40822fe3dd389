// Helpers of the seed tests: symbol codes, random sequences, and the seed
// sets and window parameters of a test's context.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "seed/search_context.h"
#include "seed/seed_set.h"
#include "sequence/alphabet.h"

namespace seed_test {

inline std::vector<uint8_t> codes(const std::string& letters) {
  std::vector<uint8_t> c;
  for (char ch : letters) c.push_back(static_cast<uint8_t>(lumo::symbol_code[static_cast<unsigned char>(ch)]));
  return c;
}

inline std::string random_dna(std::mt19937_64& rng, std::size_t n, const char* alphabet = "ACGT") {
  const std::string a(alphabet);
  std::uniform_int_distribution<std::size_t> pick(0, a.size() - 1);
  std::string s(n, 'A');
  for (auto& ch : s) ch = a[pick(rng)];
  return s;
}

// Nucleotides in both cases with R, Y and U; masked codes densely or sparsely.
inline std::vector<uint8_t> masked_random(uint64_t seed, std::size_t n, bool dense) {
  std::mt19937_64 rng(seed);
  std::string s = random_dna(rng, n, "ACGTACGTACGTacgtacgtRYUryu");
  const std::string masked = "NKWSMVHDBn";
  const std::size_t every = dense ? 4 : 150;
  for (std::size_t i = 0; i < n; ++i) {
    if (rng() % every == 0) s[i] = masked[rng() % masked.size()];
  }
  return codes(s);
}

inline std::string reverse_complement(const std::string& s) {
  std::string r(s.rbegin(), s.rend());
  for (auto& ch : r) ch = ch == 'A' ? 'T' : ch == 'C' ? 'G' : ch == 'G' ? 'C' : ch == 'T' ? 'A' : ch;
  return r;
}

// Replaces the seed set of a context and runs the pattern set-up.
inline void use_seeds(lumo::SearchContext& cx, const std::vector<std::string>& patterns) {
  cx.seeds.count = static_cast<int64_t>(patterns.size());
  for (std::size_t i = 0; i < patterns.size(); ++i) cx.seeds.pattern[i] = patterns[i];
  lumo::init_seed_patterns(cx.seeds);
}

// Window parameters of a context and the delta-shift table built from them.
inline void use_windows(lumo::SearchContext& cx, int64_t rho, int64_t delta) {
  cx.model.rho = rho;
  cx.model.delta = delta;
  cx.model.rho_delta_1 = rho + delta + 1;
  cx.seeds.delta_shift.clear();
  lumo::initialise_delta_shift(cx.seeds, delta);
}

}  // namespace seed_test

// Helpers of the seed tests: symbol codes, random sequences, seed sets and
// the run values that hit detection reads.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/run_settings.h"
#include "scoring/model_params.h"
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

inline std::string reverse_complement(const std::string& s) {
  std::string r(s.rbegin(), s.rend());
  for (auto& ch : r) ch = ch == 'A' ? 'T' : ch == 'C' ? 'G' : ch == 'G' ? 'C' : ch == 'T' ? 'A' : ch;
  return r;
}

// Replaces the seed set and runs the pattern set-up.
inline void use_seeds(const std::vector<std::string>& patterns) {
  lumo::gv_nb_seeds = static_cast<int64_t>(patterns.size());
  for (std::size_t i = 0; i < patterns.size(); ++i) lumo::gv_seed_pattern[i] = patterns[i];
  lumo::init_seed_patterns();
}

// Window parameters and the delta-shift table built from them.
inline void use_windows(int64_t rho, int64_t delta) {
  lumo::rho = rho;
  lumo::delta = delta;
  lumo::rho_delta_1 = rho + delta + 1;
  lumo::gv_delta_shift.clear();
  lumo::initialise_delta_shift();
}

// Saves and restores everything the seed tests change.
struct SavedRunState {
  SavedRunState() : settings(lumo::settings), excluded(lumo::seed_excluded) {}
  ~SavedRunState() {
    lumo::settings = settings;
    lumo::seed_excluded = excluded;
    lumo::install_default_seeds();
    lumo::gv_delta_shift.clear();
  }
  lumo::RunSettings settings;
  std::array<uint8_t, 32> excluded;
};

}  // namespace seed_test

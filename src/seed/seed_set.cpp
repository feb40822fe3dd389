// Seed pattern set, reference key coding and the delta-shift table.
#include "seed/seed_set.h"

#include <utility>

#include "base/messages.h"
#include "scoring/model_params.h"
#include "sequence/alphabet.h"

namespace lumo {

void install_default_seeds() {
  gv_nb_seeds = 2;
  gv_seed_pattern[0] = "###-#@-##@##";
  gv_seed_weight[0] = 18;
  gv_seed_span[0] = 12;
  gv_seed_pattern[1] = "###--#-#--#-###";
  gv_seed_weight[1] = 18;
  gv_seed_span[1] = 15;
  for (int64_t i = 2; i < max_seeds; ++i) {
    gv_seed_pattern[i].clear();
    gv_seed_weight[i] = 0;
    gv_seed_span[i] = 0;
  }
  gv_min_span = 12;
}

void init_seed_patterns() {
  const int64_t n = gv_nb_seeds < max_seeds ? gv_nb_seeds : max_seeds;
  gv_min_span = 0x3F000000;
  for (int64_t i = 0; i < n; ++i) {
    int64_t weight = 0;
    int64_t span = 0;
    for (char& c : gv_seed_pattern[i]) {
      if (c == '#') {
        weight += 2;
      } else if (c == '@') {
        weight += 1;
      } else {
        c = '-';
      }
      ++span;
    }
    gv_seed_weight[i] = weight;
    gv_seed_span[i] = span;
    if (span < gv_min_span) gv_min_span = span;
  }
  // Exchange ordering by span; this exact procedure fixes the order of equal spans.
  for (int64_t j = 1; j < n; ++j) {
    for (int64_t k = 0; k < j; ++k) {
      if (gv_seed_span[k] > gv_seed_span[j]) {
        std::swap(gv_seed_pattern[k], gv_seed_pattern[j]);
        std::swap(gv_seed_weight[k], gv_seed_weight[j]);
        std::swap(gv_seed_span[k], gv_seed_span[j]);
      }
    }
  }
}

bool seed_key(const SeedSet& seeds, int64_t seed, const uint8_t* window, int64_t* key) {
  const std::string& pattern = seeds.pattern[seed];
  const std::size_t span = pattern.size();
  // Unsigned arithmetic: bits above 64 fall off without undefined behaviour.
  uint64_t k = 0;
  for (std::size_t j = 0; j < span; ++j) {
    const uint8_t c = window[j] & 31;
    if (seeds.excluded[c]) return false;
    const char p = pattern[j];
    if (p == '#') {
      k = (k << 2) | nucleotide_bits[c];
    } else if (p == '@') {
      k = (k << 1) | (nucleotide_bits[c] & 1u);
    }
  }
  const int64_t signed_key = static_cast<int64_t>(k);
  if (signed_key < 0) return false;
  *key = signed_key;
  return true;
}

void initialise_delta_shift() {
  if (!gv_delta_shift.empty()) return;
  checked_resize(gv_delta_shift, static_cast<std::size_t>(2 * delta + 1), "gv_delta_shift",
                 "\"initialise_deltashift\"()");
  gv_delta_shift[0] = 0;
  for (int64_t k = 1; k <= 2 * delta; ++k) {
    const int64_t s = (k % 2 == 1) ? -1 : 1;
    gv_delta_shift[k] = s * ((k + 1) / 2);
  }
}

}  // namespace lumo

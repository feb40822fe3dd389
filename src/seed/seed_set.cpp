// Seed pattern set, reference key coding and the delta-shift table.
#include "seed/seed_set.h"

#include <utility>

#include "base/messages.h"
#include "sequence/alphabet.h"

namespace lumo {

// Keeps a seed set as parallel arrays, where one index ties a pattern to its weight and span, and
// turns sequence windows into integer keys. The figures are either installed ready-made for the
// default pair or derived from the pattern text by init_seed_patterns. seed_key reads just the
// pattern and the excluded codes, so it needs neither figure. The delta-shift table depends on
// delta alone.
void install_default_seeds(SeedSet& seeds) {
  seeds.count = 2;
  seeds.pattern[0] = "###-#@-##@##";
  seeds.weight[0] = 18;
  seeds.span[0] = 12;
  seeds.pattern[1] = "###--#-#--#-###";
  seeds.weight[1] = 18;
  seeds.span[1] = 15;
  for (int64_t i = 2; i < max_seeds; ++i) {
    seeds.pattern[i].clear();
    seeds.weight[i] = 0;
    seeds.span[i] = 0;
  }
  seeds.min_span = 12;
}

SeedSet default_seed_set() {
  SeedSet seeds;
  install_default_seeds(seeds);
  return seeds;
}

void init_seed_patterns(SeedSet& seeds) {
  const int64_t n = seeds.count < max_seeds ? seeds.count : max_seeds;
  seeds.min_span = 0x3F000000;
  for (int64_t i = 0; i < n; ++i) {
    int64_t weight = 0;
    int64_t span = 0;
    for (char& c : seeds.pattern[i]) {
      if (c == '#') {
        weight += 2;
      } else if (c == '@') {
        weight += 1;
      } else {
        // Written back through the reference, so the stored pattern itself changes.
        c = '-';
      }
      ++span;
    }
    seeds.weight[i] = weight;
    seeds.span[i] = span;
    if (span < seeds.min_span) seeds.min_span = span;
  }
  // Exchange ordering by span; this exact procedure fixes the order of equal spans.
  for (int64_t j = 1; j < n; ++j) {
    for (int64_t k = 0; k < j; ++k) {
      // Equal spans are not swapped, yet they can still trade places: spans 15a, 15b, 12 end as
      // 12, 15b, 15a, unlike a stable sort.
      if (seeds.span[k] > seeds.span[j]) {
        std::swap(seeds.pattern[k], seeds.pattern[j]);
        std::swap(seeds.weight[k], seeds.weight[j]);
        std::swap(seeds.span[k], seeds.span[j]);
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
    // Tested before the pattern character, so an excluded code under '-' also rejects the window.
    if (seeds.excluded[c]) return false;
    const char p = pattern[j];
    if (p == '#') {
      k = (k << 2) | nucleotide_bits[c];
    } else if (p == '@') {
      // The low bit is 0 for A and G, 1 for C and T.
      k = (k << 1) | (nucleotide_bits[c] & 1u);
    }
  }
  const int64_t signed_key = static_cast<int64_t>(k);
  // With bit 63 set the window counts as having no key, and *key stays unwritten.
  if (signed_key < 0) return false;
  *key = signed_key;
  return true;
}

void initialise_delta_shift(SeedSet& seeds, int64_t delta) {
  std::vector<int64_t>& shift = seeds.delta_shift;
  // A later call with another delta changes nothing.
  if (!shift.empty()) return;
  checked_assign(shift, static_cast<std::size_t>(2 * delta + 1), int64_t{0}, "gv_delta_shift",
                 "\"initialise_deltashift\"()");
  for (int64_t k = 1; k <= 2 * delta; ++k) {
    const int64_t s = (k % 2 == 1) ? -1 : 1;
    // For delta 2, k = 1..4 gives -1, 1, -2, 2; entry 0 keeps its 0.
    shift[k] = s * ((k + 1) / 2);
  }
}

}  // namespace lumo

// The seed pattern set, the key coding of one window and the delta-shift table.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sequence/alphabet.h"

namespace lumo {

inline constexpr int64_t max_seeds = 32;

// The spaced seeds of a run, ordered by span.
struct SeedSet {
  int64_t count = 0;
  std::string pattern[max_seeds];    // only '#', '@' and '-' after rewriting
  int64_t weight[max_seeds] = {};    // bits: 2 per '#', 1 per '@'
  int64_t span[max_seeds] = {};      // characters of the pattern
  int64_t min_span = 0;              // smallest span over all seeds
  std::vector<int64_t> delta_shift;  // 0, -1, +1, ..., -delta, +delta
  std::array<uint8_t, 32> excluded = default_seed_excluded;  // codes that take no part in a key
};

// Installs "###-#@-##@##" and "###--#-#--#-###" with their weights and spans.
void install_default_seeds(SeedSet& seeds);
// The default seeds.
SeedSet default_seed_set();
// Rewrites jokers, computes weights, spans and the smallest span, orders by span.
void init_seed_patterns(SeedSet& seeds);
// Key of the window starting at `window` for seed `seed`; false when the
// window has no key (an excluded symbol anywhere under the span).
bool seed_key(const SeedSet& seeds, int64_t seed, const uint8_t* window, int64_t* key);
// Builds the delta-shift table of `seeds` from delta, once: a table already
// built is kept.
void initialise_delta_shift(SeedSet& seeds, int64_t delta);

}  // namespace lumo

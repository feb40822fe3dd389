// The seed pattern set, the key coding of one window and the delta-shift table.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace lumo {

inline constexpr int64_t max_seeds = 32;

inline int64_t gv_nb_seeds = 0;
inline std::string gv_seed_pattern[max_seeds];  // only '#', '@' and '-' after rewriting
inline int64_t gv_seed_weight[max_seeds] = {};  // bits: 2 per '#', 1 per '@'
inline int64_t gv_seed_span[max_seeds] = {};    // characters of the pattern
inline int64_t gv_min_span = 0;                 // smallest span over all seeds
inline std::vector<int64_t> gv_delta_shift;     // 0, -1, +1, ..., -delta, +delta

// Installs "###-#@-##@##" and "###--#-#--#-###" with their weights and spans.
void install_default_seeds();
// Rewrites jokers, computes weights, spans and gv_min_span, orders by span.
void InitSeedPatterns();
// Key of the window starting at `window` for seed `seed`; false when the
// window has no key (an excluded symbol anywhere under the span).
bool SeedKey(int64_t seed, const uint8_t* window, int64_t* key);
// Builds gv_delta_shift from delta once.
void initialise_deltashift();

}  // namespace lumo

// The seed-window parameters of the sensitivity model, process-wide.
#pragma once
#include <cstdint>

namespace lumo {

inline int64_t rho = 0;          // largest distance between two hits of one tuple
inline int64_t delta = 0;        // largest diagonal shift searched around a hit
inline int64_t rho_delta_1 = 0;  // rho + delta + 1: list closing distance, extension cap

}  // namespace lumo

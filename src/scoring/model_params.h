// The seed-window parameters of the sensitivity model.
#pragma once
#include <cstdint>

namespace lumo {

struct ModelParameters {
  int64_t rho = 0;          // largest distance between two hits of one tuple
  int64_t delta = 0;        // largest diagonal shift searched around a hit
  int64_t rho_delta_1 = 0;  // rho + delta + 1: list closing distance, extension cap
};

}  // namespace lumo

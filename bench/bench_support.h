// Shared set-up of the kernel benchmarks: the default scoring, random and
// mutated sequence.
#pragma once
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "driver/driver.h"

namespace bench_support {

// The search context of a benchmark: default settings, the default costs
// (match 5, transition -3, transversion and other -4), the given seed-window
// parameters and kernels (`vector_bridge`: the bridge may take its vector
// kernel; `greedy`: the greedy walk's kernel).
inline std::unique_ptr<lumo::SearchContext> context(
    int64_t rho, int64_t delta, bool vector_bridge = true,
    lumo::GreedyKernel greedy = lumo::GreedyKernel::automatic) {
  auto ctx = std::make_unique<lumo::SearchContext>();
  for (int a = 0; a < 32; ++a)
    for (int b = 0; b < 32; ++b) {
      const int x = a & 15, y = b & 15;
      int64_t v = -4;
      if (x < 4 && y < 4) v = x == y ? 5 : ((x ^ y) == 2 ? -3 : -4);
      ctx->matrix[a][b] = v;
    }
  ctx->matrix.max_abs = 5;
  ctx->model = {rho, delta, rho + delta + 1};
  ctx->greedy = greedy;
  lumo::finish_search_context(*ctx);
  if (!vector_bridge) ctx->bridge_scores.usable = false;
  return ctx;
}

inline std::vector<uint8_t> random_seq(std::mt19937& rng, std::size_t n) {
  std::vector<uint8_t> v(n);
  for (auto& c : v) c = static_cast<uint8_t>(rng() % 4);
  return v;
}

// Substitutions at 15 %, single-base indels at 3 %.
inline std::vector<uint8_t> mutated(std::mt19937& rng, const std::vector<uint8_t>& src) {
  std::vector<uint8_t> out;
  for (uint8_t c : src) {
    const unsigned r = rng() % 100;
    if (r < 2) continue;
    if (r < 3) out.push_back(static_cast<uint8_t>(rng() % 4));
    out.push_back(r < 18 ? static_cast<uint8_t>(rng() % 4) : c);
  }
  return out;
}

}  // namespace bench_support

// Cost of rho and delta for large seed windows (high mutation rates).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "scoring/sensitivity.h"

namespace {

// Arguments: mutation rate in percent, indel rate in percent; default seeds (k = 9), alpha 5 %.
void BM_RhoAndDelta(benchmark::State& state) {
  const double p = 1.0 - static_cast<double>(state.range(0)) / 100.0;
  const double r = static_cast<double>(state.range(1)) / 100.0;
  int64_t rho = 0;
  int64_t delta = 0;
  for (auto _ : state) {
    rho = lumo::waiting_time_distribution(9, p, 0.05);
    delta = lumo::compute_delta(rho, r, 0.05);
    benchmark::DoNotOptimize(delta);
  }
  state.counters["rho"] = static_cast<double>(rho);
  state.counters["delta"] = static_cast<double>(delta);
}
BENCHMARK(BM_RhoAndDelta)
    ->Args({25, 8})
    ->Args({50, 8})
    ->Args({60, 8})
    ->Args({70, 8})
    ->Args({75, 8})
    ->Args({75, 100})
    ->Unit(benchmark::kMillisecond);

// The largest accepted window, on its own.
void BM_DeltaAtLimit(benchmark::State& state) {
  const double r = static_cast<double>(state.range(0)) / 100.0;
  for (auto _ : state) benchmark::DoNotOptimize(lumo::compute_delta(4194304, r, 0.05));
}
BENCHMARK(BM_DeltaAtLimit)->Arg(8)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
BENCHMARK_MAIN();

// The seed key gather over 1 Mb of random sequence with a few masked codes:
// nanoseconds per window and seed ("ns_per_key", which Google Benchmark
// prints with a trailing "s") for the portable runs one window at a time
// (advance and key, as the scan coded its keys before), the portable runs in
// blocks, and pext in blocks (blocks of 32 positions, as the scan codes
// them, or 64, as the key lists do).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "seed/key_gather.h"
#include "seed/rolling_key.h"
#include "seed/seed_set.h"
#include "sequence/alphabet.h"

namespace {

using namespace lumo;

std::vector<uint8_t> sequence() {
  std::mt19937_64 rng(3);
  std::vector<uint8_t> s(1 << 20);
  const uint8_t n_code = static_cast<uint8_t>(symbol_code[static_cast<unsigned char>('N')]);
  for (auto& c : s) c = rng() % 500 == 0 ? n_code : static_cast<uint8_t>(rng() & 3);
  return s;
}

// Seed sets: 0 the default seeds, 1 four longer ones.
void use_seed_set(SearchContext& ctx, int64_t set) {
  install_default_seeds(ctx.seeds);
  if (set == 1) {
    const char* patterns[] = {"##@#-##-@#-###-#@##", "#-##@-#-####--#@-#-##-#", "###-@#--##-#@-#--##-#@#-##",
                              "#@##-#--#-##@-#-##--#-#@-##-##"};
    ctx.seeds.count = 4;
    for (int i = 0; i < 4; ++i) ctx.seeds.pattern[i] = patterns[i];
  }
  init_seed_patterns(ctx.seeds);
}

// Arguments: seed set, way (0 portable window by window, 1 portable blocks,
// 2 pext blocks), block length.
void BM_KeyGather(benchmark::State& state) {
  const auto ctx = std::make_unique<SearchContext>();
  use_seed_set(*ctx, state.range(0));
  const int64_t way = state.range(1), block = state.range(2);
  const KeyGather gather = way == 2 ? KeyGather::pext : KeyGather::portable;
  if (!key_gather_available(gather)) {
    state.SkipWithError("the processor has no BMI2");
    return;
  }
  const std::vector<uint8_t> seq = sequence();
  const int64_t n = static_cast<int64_t>(seq.size()), count = ctx->seeds.count;
  int64_t seeds[max_seeds];
  for (int64_t s = 0; s < count; ++s) seeds[s] = s;
  RollingKeys rolling;
  rolling.setup(ctx->seeds, gather, seeds, count);
  std::vector<int64_t> keys(static_cast<std::size_t>(count * block));
  uint64_t sum = 0;
  for (auto _ : state) {
    rolling.start(seq.data(), n);
    for (int64_t p = 0; p + block <= n; p += block) {
      if (way == 0) {
        for (int64_t i = 0; i < block; ++i) {
          rolling.advance();
          for (int64_t s = 0; s < count; ++s) {
            int64_t key = -1;
            if (!rolling.key(s, &key)) key = -1;
            keys[static_cast<std::size_t>(s * block + i)] = key;
          }
        }
      } else {
        rolling.code_keys(block, keys.data(), block);
      }
      sum += static_cast<uint64_t>(keys[static_cast<std::size_t>(p % (count * block))]);
      benchmark::ClobberMemory();
    }
  }
  benchmark::DoNotOptimize(sum);
  const double keyed = static_cast<double>(n / block * block) * static_cast<double>(count);
  state.counters["ns_per_key"] =
      benchmark::Counter(keyed * 1e-9 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_KeyGather)
    ->ArgsProduct({{0, 1}, {0, 1, 2}, {32, 64}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

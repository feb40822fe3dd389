// The scan of hit detection over a few megabases of random sequence with
// planted repeats, default seeds; reports hits per second, for the live
// diagonal table (the default with hit criterion 2), the plain slots and the
// packed cells.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "seed/hit_detection.h"
#include "seed/seed_set.h"
#include "sequence/alphabet.h"

namespace {

using namespace lumo;

std::vector<uint8_t> random_codes(std::mt19937_64& rng, std::size_t n) {
  std::vector<uint8_t> s(n);
  for (auto& c : s) c = static_cast<uint8_t>(rng() & 3);
  return s;
}

// Copies of query pieces, with 10% substitutions, planted in the subject.
void plant(std::mt19937_64& rng, const std::vector<uint8_t>& query, std::vector<uint8_t>& subject, int copies) {
  for (int i = 0; i < copies; ++i) {
    const std::size_t len = 200 + rng() % 2000;
    const std::size_t from = rng() % (query.size() - len), to = rng() % (subject.size() - len);
    for (std::size_t k = 0; k < len; ++k) subject[to + k] = rng() % 10 == 0 ? static_cast<uint8_t>(rng() & 3) : query[from + k];
  }
}

// Closed lists are only released: the benchmark measures the scan and chaining.
void skip_resolution(const SearchContext&, TupleList*, const uint8_t*, int64_t, const uint8_t*, int64_t,
                     PassRecord&) {}

void BM_Scan(benchmark::State& state) {
  SearchContext ctx;
  install_default_seeds(ctx.seeds);
  ctx.model = {40, 3, 40 + 3 + 1};
  initialise_delta_shift(ctx.seeds, ctx.model.delta);
  ctx.key_gather = choose_key_gather();
  finish_search_context(ctx);
  if (state.range(2) == 1) ctx.scan.form = DiagonalForm::plain;   // the plain per-diagonal slots
  if (state.range(2) == 2) ctx.scan.form = DiagonalForm::packed;  // the packed cells
  std::mt19937_64 rng(1);
  const std::size_t query_size = static_cast<std::size_t>(state.range(0));
  const std::size_t subject_size = static_cast<std::size_t>(state.range(1));
  const std::vector<uint8_t> query = random_codes(rng, query_size);
  std::vector<uint8_t> subject = random_codes(rng, subject_size);
  plant(rng, query, subject, 500);
  const std::vector<std::string> names{"s"};
  const std::vector<int64_t> sizes{static_cast<int64_t>(subject_size)}, starts{0};
  int64_t hits = 0;
  for (auto _ : state) {
    PassRecord pass;
    pass.resolve_list = &skip_resolution;
    scan_pass(ctx, query.data(), static_cast<int64_t>(query_size), subject.data(),
              static_cast<int64_t>(subject_size), 1, names, sizes, starts, pass);
    hits += pass.single_hits;
    benchmark::DoNotOptimize(pass.chains_built);
  }
  state.counters["hits_per_s"] = benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kIsRate);
  state.counters["positions_per_s"] =
      benchmark::Counter(static_cast<double>(subject_size) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

}  // namespace

// Arguments: query length, subject length, form: live table (0), plain
// per-diagonal slots (1) or packed cells (2).
BENCHMARK(BM_Scan)
    ->Args({1 << 20, 4 << 20, 0})
    ->Args({1 << 20, 4 << 20, 1})
    ->Args({1 << 20, 4 << 20, 2})
    ->Args({4 << 20, 4 << 20, 0})
    ->Args({4 << 20, 4 << 20, 1})
    ->Args({4 << 20, 4 << 20, 2})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

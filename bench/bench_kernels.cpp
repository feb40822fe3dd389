// Kernels of the statistics walk after grouping: the segment dynamic
// programming that rebuilds a bridged segment's columns (here the statistics
// form), and the trinucleotide Entropy of a sequence window.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "align/ma.h"
#include "driver/pass_record.h"
#include "driver/run_settings.h"
#include "output/traceback.h"
#include "scoring/matrix.h"
#include "scoring/model_params.h"
#include "sequence/prepare.h"

namespace {

using namespace lumo;

void set_up_scoring() {
  for (int a = 0; a < 32; ++a)
    for (int b = 0; b < 32; ++b) {
      const int x = a & 15, y = b & 15;
      int64_t v = -4;
      if (x < 4 && y < 4) v = x == y ? 5 : ((x ^ y) == 2 ? -3 : -4);
      substitution_matrix[a][b] = v;
    }
  max_abs_score = 5;
  settings = RunSettings{};
  rho = 135;
  delta = 6;
  rho_delta_1 = rho + delta + 1;
}

std::vector<uint8_t> random_seq(std::mt19937& rng, std::size_t n) {
  std::vector<uint8_t> v(n);
  for (auto& c : v) c = static_cast<uint8_t>(rng() % 4);
  return v;
}

// Substitutions at 15 %, single-base indels at 3 %.
std::vector<uint8_t> mutated(std::mt19937& rng, const std::vector<uint8_t>& src) {
  std::vector<uint8_t> out;
  for (uint8_t c : src) {
    const unsigned r = rng() % 100;
    if (r < 2) continue;
    if (r < 3) out.push_back(static_cast<uint8_t>(rng() % 4));
    out.push_back(r < 18 ? static_cast<uint8_t>(rng() % 4) : c);
  }
  return out;
}

// One bridged segment of range(0) query bases against its mutated copy.
void BM_SegmentStatistics(benchmark::State& state) {
  set_up_scoring();
  std::mt19937 rng(3);
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const std::vector<uint8_t> query = random_seq(rng, n);
  const std::vector<uint8_t> subject = mutated(rng, query);
  feature pass;
  initialise_aligment(4 * static_cast<int64_t>(n) + 64, pass);
  MA a{};
  for (auto _ : state) {
    stats_state st;
    st.ma = &a;
    st.pass = &pass;
    alignment_SG_stats_Border_noflush(query.data(), 0, static_cast<int64_t>(n), subject.data(), 0,
                                      static_cast<int64_t>(subject.size()), st);
    benchmark::DoNotOptimize(a);
  }
  state.counters["cells_per_s"] = benchmark::Counter(
      static_cast<double>(n) * static_cast<double>(subject.size()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

// Trinucleotide entropy of a window of range(0) bases.
void BM_Entropy(benchmark::State& state) {
  std::mt19937 rng(5);
  const std::vector<uint8_t> seq = random_seq(rng, 1 << 16);
  const int64_t length = state.range(0);
  int64_t from = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Entropy(seq.data(), from, length, 3));
    from = (from + 977) % (static_cast<int64_t>(seq.size()) - length);
  }
  state.counters["bases_per_s"] = benchmark::Counter(
      static_cast<double>(length) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_SegmentStatistics)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(BM_Entropy)->Arg(50)->Arg(1000)->Arg(20000);
BENCHMARK_MAIN();

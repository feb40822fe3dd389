// Kernels of the statistics walk after grouping: the segment dynamic
// programming that rebuilds a bridged segment's columns (here the statistics
// form), and the trinucleotide Entropy of a sequence window.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "align/alignment_statistics.h"
#include "align/band.h"
#include "align/ma.h"
#include "bench_support.h"
#include "scoring/matrix.h"
#include "scoring/model_params.h"
#include "seed/pass_record.h"
#include "sequence/prepare.h"

namespace {

using namespace lumo;

using bench_support::mutated;
using bench_support::random_seq;

// One bridged segment of range(0) query bases against its mutated copy.
void BM_SegmentStatistics(benchmark::State& state) {
  std::mt19937 rng(3);
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const std::vector<uint8_t> query = random_seq(rng, n);
  const std::vector<uint8_t> subject = mutated(rng, query);
  // An alignment of two empty tuples whose bridge is the whole segment.
  const int64_t nq = static_cast<int64_t>(n);
  const int64_t ns = static_cast<int64_t>(subject.size());
  Tuple last{};
  last.pos = ns;
  last.diag = ns - nq;
  Tuple first{};
  first.next = &last;
  LocalAlignment a{};
  a.tuples = &first;
  a.query_end = nq;
  a.subject_end = ns;
  const std::unique_ptr<SearchContext> ctx = bench_support::context(135, 6);
  StatisticsWorkspace w;
  const Realigner realign = realigner_of(*ctx, w.segments);
  for (auto _ : state) {
    alignment_statistics(realign, query.data(), subject.data(), a, w.triplets);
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
    benchmark::DoNotOptimize(window_entropy(seq.data(), from, length, 3));
    from = (from + 977) % (static_cast<int64_t>(seq.size()) - length);
  }
  state.counters["bases_per_s"] = benchmark::Counter(
      static_cast<double>(length) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_SegmentStatistics)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(BM_Entropy)->Arg(50)->Arg(1000)->Arg(20000);
BENCHMARK_MAIN();

// Greedy pre-screen speed, both sides of a chain end as the resolution calls
// them on whole-genome runs (delta 6, full windows of rho + delta + 1 = 142):
// on unrelated sequence (nearly every walk dies within a few steps) and on a
// mutated copy (15 % substitutions, 3 % indels: walks run long and hop), with
// the portable and the SSE4.1 kernel.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "align/greedy.h"
#include "bench_support.h"

namespace {

using namespace lumo;

struct Inputs {
  std::vector<uint8_t> query, related, unrelated;
  std::unique_ptr<SearchContext> ctx;
  Inputs() {
    ctx = bench_support::context(135, 6);
    std::mt19937 rng(7);
    query = bench_support::random_seq(rng, 200000);
    related = bench_support::mutated(rng, query);
    unrelated = bench_support::random_seq(rng, 200000);
  }
};

Inputs& inputs() {
  static Inputs in;
  return in;
}

void greedy_both_sides(benchmark::State& state, const std::vector<uint8_t>& subject) {
  const auto kernel = static_cast<GreedyKernel>(state.range(0));
  if (!greedy_kernel_available(kernel)) {
    state.SkipWithError("kernel not supported by this processor");
    return;
  }
  Inputs& in = inputs();
  in.ctx = bench_support::context(135, 6, true, kernel);  // the tables of the kernel asked for
  const int64_t w = in.ctx->model.rho_delta_1;
  const int64_t n = static_cast<int64_t>(in.query.size());
  const int64_t m = static_cast<int64_t>(subject.size());
  int64_t p = w;
  for (auto _ : state) {
    int64_t left = 0, qs = p, ss = p, right = 0, qe = p, se = p;
    greedy_extend_left(*in.ctx, in.query.data(), p, w, subject.data(), p, w, in.ctx->settings.xdrop, left, qs,
                       ss, n, m);
    greedy_extend_right(*in.ctx, in.query.data(), p, w, subject.data(), p, w, in.ctx->settings.xdrop, right,
                        qe, se, n, m);
    benchmark::DoNotOptimize(left + right + qs + se);
    p = w + (p + 997) % 150000;
  }
}

void BM_GreedyUnrelated(benchmark::State& state) { greedy_both_sides(state, inputs().unrelated); }
void BM_GreedyRelated(benchmark::State& state) { greedy_both_sides(state, inputs().related); }

// Argument: 1 portable kernel, 2 SSE4.1 kernel.
BENCHMARK(BM_GreedyUnrelated)
    ->Arg(static_cast<int>(GreedyKernel::portable))
    ->Arg(static_cast<int>(GreedyKernel::sse41));
BENCHMARK(BM_GreedyRelated)
    ->Arg(static_cast<int>(GreedyKernel::portable))
    ->Arg(static_cast<int>(GreedyKernel::sse41));

}  // namespace

BENCHMARK_MAIN();

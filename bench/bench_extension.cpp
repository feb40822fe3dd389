// Gapped extension and tuple-list resolution speed: extend_right on similar
// and on unrelated sequence, bridge_tuples, resolve_tuple_list on a list of
// tuples along a mutated copy.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "align/bridge.h"
#include "align/extension.h"
#include "align/greedy.h"
#include "align/resolution.h"
#include "bench_support.h"
#include "scoring/matrix.h"
#include "seed/pass_record.h"

namespace {

using namespace lumo;

using bench_support::mutated;
using bench_support::random_seq;

struct Inputs {
  std::vector<uint8_t> query, similar, unrelated;
  StrandPass pass;
  std::unique_ptr<SearchContext> ctx;
  Inputs() {
    ctx = bench_support::context(46, 8);
    std::mt19937 rng(1);
    query = random_seq(rng, 200000);
    similar = mutated(rng, query);
    unrelated = random_seq(rng, 200000);
    pass.dp_rows.assign(4194305, 0);
  }
};

Inputs& inputs() {
  static Inputs in;
  return in;
}

void BM_ExtendRightSimilar(benchmark::State& state) {
  Inputs& in = inputs();
  const int64_t w = in.ctx->model.rho_delta_1;
  int64_t p = 0;
  for (auto _ : state) {
    int64_t best = 0, qe = p, se = p;
    extend_right(*in.ctx, in.query.data(), p, w, in.similar.data(), p, w, in.ctx->settings.xdrop, best, qe,
                 se, in.pass);
    benchmark::DoNotOptimize(best);
    p = (p + 997) % 150000;
  }
}
BENCHMARK(BM_ExtendRightSimilar);

void BM_ExtendRightUnrelated(benchmark::State& state) {
  Inputs& in = inputs();
  const int64_t w = in.ctx->model.rho_delta_1;
  int64_t p = 0;
  for (auto _ : state) {
    int64_t best = 0, qe = p, se = p;
    extend_right(*in.ctx, in.query.data(), p, w, in.unrelated.data(), p, w, in.ctx->settings.xdrop, best, qe,
                 se, in.pass);
    benchmark::DoNotOptimize(best);
    p = (p + 997) % 150000;
  }
}
BENCHMARK(BM_ExtendRightUnrelated);

// The bridge kernel of the run (argument 1: the vector kernel, with the
// matrix's byte tables) or the scalar one (argument 0).
void choose_bridge_kernel(Inputs& in, const benchmark::State& state) {
  in.ctx = bench_support::context(46, 8, state.range(0) != 0);
}

// A bridge between two tuples rho apart on similar sequence, bound 50 + X.
void BM_BridgeTuples(benchmark::State& state) {
  Inputs& in = inputs();
  choose_bridge_kernel(in, state);
  int64_t p = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bridge_tuples(*in.ctx, in.query.data(), p, in.ctx->model.rho, in.similar.data(),
                                           p, in.ctx->model.rho - 1, 50 + in.ctx->settings.xdrop, in.pass));
    p = (p + 997) % 150000;
  }
}
BENCHMARK(BM_BridgeTuples)->Arg(0)->Arg(1);

// Bridges of the whole-genome runs: delta 6, gaps of 10 to 130 that differ
// by up to 3, on unrelated sequence (most bridges there do not connect).
void BM_BridgeTuplesUnrelated(benchmark::State& state) {
  Inputs& in = inputs();
  const std::unique_ptr<SearchContext> ctx = bench_support::context(46, 6, state.range(0) != 0);
  int64_t p = 0;
  for (auto _ : state) {
    const int64_t g1 = 10 + p % 121;
    const int64_t g2 = g1 + p % 7 - 3;
    benchmark::DoNotOptimize(bridge_tuples(*ctx, in.query.data(), p, g1, in.unrelated.data(), p, g2,
                                           40 + ctx->settings.xdrop, in.pass));
    p = (p + 997) % 150000;
  }
}
BENCHMARK(BM_BridgeTuplesUnrelated)->Arg(0)->Arg(1);

// The greedy pre-screen of both ends of a chain, as on the whole-genome runs:
// delta 6, full windows, unrelated sequence (nearly every walk dies at once).
void BM_GreedyExtendUnrelated(benchmark::State& state) {
  Inputs& in = inputs();
  const std::unique_ptr<SearchContext> ctx = bench_support::context(46, 6);
  const int64_t w = ctx->model.rho_delta_1;
  const int64_t n = static_cast<int64_t>(in.query.size());
  int64_t p = w;
  for (auto _ : state) {
    int64_t left = 0, qs = p, ss = p, right = 0, qe = p, se = p;
    greedy_extend_left(*ctx, in.query.data(), p, w, in.unrelated.data(), p, w, ctx->settings.xdrop, left, qs,
                       ss, n, n);
    greedy_extend_right(*ctx, in.query.data(), p, w, in.unrelated.data(), p, w, ctx->settings.xdrop, right,
                        qe, se, n, n);
    benchmark::DoNotOptimize(left + right + qs + se);
    p = w + (p + 997) % 150000;
  }
}
BENCHMARK(BM_GreedyExtendUnrelated);

// Realistic lists: the match runs of 12 bases or more between the query and
// its mutated copy, as hit detection would chain them, 24 runs per list.
void BM_ResolveTupleList(benchmark::State& state) {
  Inputs& in = inputs();
  std::mt19937 rng(2);
  const int64_t n = static_cast<int64_t>(in.query.size());
  std::vector<uint8_t> subject;
  std::vector<int64_t> origin;  // query position of each subject position, -1 if inserted
  for (int64_t i = 0; i < n; ++i) {
    const unsigned r = rng() % 100;
    if (r < 2) continue;
    if (r < 3) {
      subject.push_back(static_cast<uint8_t>(rng() % 4));
      origin.push_back(-1);
    }
    subject.push_back(r < 18 ? static_cast<uint8_t>(rng() % 4) : in.query[i]);
    origin.push_back(i);
  }
  const int64_t m = static_cast<int64_t>(subject.size());
  struct Run { int64_t pos, qend, size; };
  std::vector<Run> runs;
  for (int64_t j = 0; j < m;) {
    int64_t k = j;
    while (k < m && origin[k] >= 0 && subject[k] == in.query[origin[k]] &&
           (k == j || origin[k] == origin[k - 1] + 1))
      ++k;
    if (k - j >= 12) runs.push_back({k, origin[k - 1] + 1, k - j});
    j = k > j ? k : j + 1;
  }
  PassRecord& pass = in.pass;
  pass.diagonal_offset = n;
  pass.score_threshold = 40;
  std::size_t next_run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TupleList* list = new_tuple_list(pass.tuples);
    Tuple** link = &list->tuples;
    for (int k = 0; k < 24; ++k, next_run = (next_run + 1) % runs.size()) {
      const Run& r = runs[next_run];
      *link = new_tuple(pass.tuples, r.pos, r.pos + n - r.qend, r.size);
      link = &(*link)->next;
    }
    state.ResumeTiming();
    resolve_tuple_list(*in.ctx, list, in.query.data(), n, subject.data(), m, pass);
    state.PauseTiming();
    release_tuple_chain(pass.tuples, list->tuples);
    release_tuple_list(pass.tuples, list);
    for (LocalAlignment* a = pass.ma_head; a;) {
      LocalAlignment* next = a->next;
      release_ma(pass, a);
      a = next;
    }
    pass.ma_head = pass.ma_tail = nullptr;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ResolveTupleList);

}  // namespace

BENCHMARK_MAIN();

// Chunk passes on a pool of threads. Workers run the strand passes of the
// chunks in the one-thread order, each from a fresh record; the calling thread
// commits them in that order: it checks that the output limit could not have
// acted during a pass (else it runs the pass again from the true state),
// writes the pass's messages, adds its counters to the run's totals and merges
// the chunk's alignments into the result list.
#include "driver/parallel_search.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "align/band.h"
#include "align/resolution.h"
#include "base/messages.h"
#include "base/threads.h"
#include "driver/command_line.h"
#include "driver/driver.h"
#include "driver/grouped_search.h"
#include "scoring/karlin.h"

namespace lumo {

std::unique_ptr<PassWorkspace> new_pass_workspace() {
  std::unique_ptr<PassWorkspace> w;
  try {
    w = std::make_unique<PassWorkspace>();
  } catch (const std::bad_alloc&) {
    allocation_error("feature", "InitFeature()");
  }
  reserve_dp_rows(dp_rows_start, w->dp_rows);
  return w;
}

std::unique_ptr<PassResult> new_result(bool live) {
  std::unique_ptr<PassResult> r;
  try {
    r = std::make_unique<PassResult>();
  } catch (const std::bad_alloc&) {
    allocation_error("feature", "InitFeature()");
  }
  r->messages.live = live;
  if (!live) r->record.progress_watch = &r->watch;
  return r;
}

// Runs pass p on its record with the thread's workspace, the output-limit
// histogram starting from `histogram` (null: empty); its closed tuple lists
// go in batches to the helpers of `helpers` when there is a queue.
void run_pass(const SearchContext& ctx, const PlannedPass& p, PassWorkspace& w, PassResult& out,
              const int64_t* histogram, ResolutionQueue* helpers) {
  PassRecord& f = out.record;
  const int64_t start = ctx.first->chunkstart[p.chunk];
  f.query = (p.reverse ? ctx.first_reverse->data() : ctx.first->data.data()) + start;
  f.query_size = ctx.first->chunksize[p.chunk];
  f.reverse = p.reverse;
  f.query_chunk = p.chunk;
  f.score_threshold = p.threshold;
  if (histogram) std::copy(histogram, histogram + 64, f.score_class_counts);
  f.tuples = std::move(w.tuples);
  f.dp_rows = std::move(w.dp_rows);
  f.alignment = &w.alignments;
  f.grouping = &w.grouping;
  f.statistics = &w.resolution.statistics;
  f.resolve_list = &resolve_tuple_list;
  f.messages = &out.messages;
  std::optional<BatchResolution> batches;
  if (helpers) {
    f.batch_resolver = &batches.emplace(*helpers, w.resolution);
    f.helper_jobs = &helpers->jobs();
  }
  const auto give_back = [&] {
    w.tuples = std::move(f.tuples);
    w.dp_rows = std::move(f.dp_rows);
    f.tuples = TuplePools{};
  };
  try {
    run_strand_pass(ctx, f, p.stage_lines, helpers);
  } catch (...) {
    batches.reset();
    f.batch_resolver = nullptr;
    f.helper_jobs = nullptr;
    give_back();
    throw;
  }
  f.batch_resolver = nullptr;
  f.helper_jobs = nullptr;
  give_back();
}


void warn_chunk_skipped(const SearchContext& ctx, int64_t c) {
  const std::string text = "query chunk \"" + ctx.first->chunkname[c] + "\" of file \"" +
                           ctx.settings.file_names[0] + "\" is too small to be indexed, it is skipped";
  warning(text.c_str());
}

void commit_chunk(const SearchContext& ctx, int64_t c, PassRecord& fwd, PassRecord& rev, SearchRun& run,
                  ResultList& results) {
  const SortOrder order = sort_order_of(ctx.settings, ctx.first);
  LocalAlignment* chunk_head = nullptr;
  LocalAlignment* chunk_tail = nullptr;
  merge_strand_lists(order, fwd, rev, chunk_head, chunk_tail);
  if (ctx.settings.sort_major > 4) sort_chunk_list(order, chunk_head, chunk_tail);
  if (!run.keep_chunk_lists) {
    merge_into_results(order, results, chunk_head, chunk_tail);
  } else if (chunk_head) {
    if (!chunk_tail)
      for (chunk_tail = chunk_head; chunk_tail->next;) chunk_tail = chunk_tail->next;
    run.chunk_lists.push_back({c, chunk_head, chunk_tail});
  }
}

void add_counters(PassRecord& total, const PassRecord& p) {
  const auto to = counter_fields(total);
  const auto from = counter_fields(p);
  for (std::size_t k = 0; k < to.size(); ++k) *to[k] += *from[k];
}

namespace {

// The passes handed to the workers, in order, and their results.
class PassQueue {
 public:
  PassQueue(const SearchContext& ctx, const std::vector<PlannedPass>& passes) : ctx_(ctx), passes_(passes) {
    for (std::size_t k = 0; k < passes.size(); ++k) results_.push_back(new_result(false));
  }
  PassQueue(const PassQueue&) = delete;
  PassQueue& operator=(const PassQueue&) = delete;
  ~PassQueue() { stop(); }

  // One worker per workspace, as many as the system lets start; the passes
  // no worker takes run in their turn on the committing thread.
  void start(const std::vector<PassWorkspace*>& workspaces) {
    if (start_workers(workers_, workspaces, [this](PassWorkspace& w) { work(w); }) == 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
  }

  // The result of pass k once a worker finished it, handed to the caller;
  // none when the workers stopped before starting it. Its turn has come: it
  // learns the histogram committed before it, and the dots it may show are
  // shown as they come, so that progress stays live; `dots_shown` counts them.
  std::unique_ptr<PassResult> take(std::size_t k, const int64_t committed[64], int64_t& dots_shown) {
    std::unique_lock<std::mutex> lock(mutex_);
    ProgressWatch& watch = results_[k]->watch;
    std::copy(committed, committed + 64, watch.committed);
    watch.threshold = passes_[k].threshold;
    watch.limit = ctx_.settings.max_output_alignments;
    watch.in_turn.store(true, std::memory_order_release);
    for (;;) {
      const int64_t safe = watch.safe_dots.load(std::memory_order_acquire);
      if (safe > dots_shown) {
        for (; dots_shown < safe; ++dots_shown) std::fputc('.', stderr);
        std::fflush(stderr);
      }
      if (results_[k]->done || (stopped_ && k >= next_)) break;
      finished_.wait_for(lock, std::chrono::milliseconds(100));
    }
    if (!results_[k]->done) return nullptr;
    return std::move(results_[k]);
  }

  // The helpers of the passes' tuple lists, for the passes run in turn.
  ResolutionQueue& resolutions() { return resolutions_; }

  // Workers take no new pass and end after their current one.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    resolutions_.close();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }

 private:
  // The passes in order while some are left, then the tuple lists of the
  // passes still running until the queue stops.
  void work(PassWorkspace& w) {
    errors_deferred = true;
    for (;;) {
      std::size_t k;
      PassResult* r;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_ || next_ >= passes_.size()) break;
        k = next_++;
        r = results_[k].get();
      }
      try {
        run_pass(ctx_, passes_[k], w, *r, nullptr, &resolutions_);
      } catch (...) {
        r->error = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        r->done = true;
      }
      finished_.notify_all();
    }
    resolutions_.serve(w.resolution);
  }

  const SearchContext& ctx_;
  const std::vector<PlannedPass>& passes_;
  std::vector<std::unique_ptr<PassResult>> results_;
  ResolutionQueue resolutions_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable finished_;
  std::size_t next_ = 0;  // passes below it were started
  bool stopped_ = false;
};

// The chunks [chunk_begin, chunk_end) one pass per chunk and strand, on a
// pool of `threads` threads, committed in chunk order.
void search_passes(const SearchContext& ctx, int64_t threads, int64_t chunk_begin, int64_t chunk_end,
                   SearchRun& run, ResultList& results) {
  const RunSettings& s = ctx.settings;
  const SequenceStore& first = *ctx.first;
  // The passes in the one-thread order; a chunk too small to index has none.
  std::vector<PlannedPass> passes;
  for (int64_t c = chunk_begin; c < chunk_end; ++c) {
    if (first.chunksize[c] < ctx.seeds.min_span) {
      if (s.selected_chunk != 0)
        command_line_error(s, ctx.seeds, "selected query chunk \"", s.file_names[0],
                           "\" is too small to be indexed, please change the seed with the -p ##-# parameter");
      continue;
    }
    const int64_t query_length = s.selected_chunk != 0 ? first.chunksize[c] : first.size;
    const int64_t threshold =
        minimal_score(query_length, ctx.second->size, s.K, s.lambda, s.evalue_threshold);
    for (int64_t reverse = 0; reverse <= 1; ++reverse) {
      if (s.strand_mode == (reverse ? 0 : 1)) continue;
      const bool stage_lines = s.selected_chunk != 0 && passes.size() == 1;
      passes.push_back({c, reverse, threshold, stage_lines});
    }
  }

  run.workspaces.push_back(new_pass_workspace());  // the committing thread's
  PassWorkspace& own = *run.workspaces.front();
  // Workers past the number of passes help resolve the tuple lists of the
  // others, up to one worker per CPU the process may run on.
  const auto workers = static_cast<std::size_t>(
      std::min(threads, std::max(static_cast<int64_t>(passes.size()), thread_count(0))));
  std::unique_ptr<PassQueue> queue;
  if (threads > 1 && !passes.empty()) {
    std::vector<PassWorkspace*> lent;
    for (std::size_t k = 0; k < workers; ++k) {
      run.workspaces.push_back(new_pass_workspace());
      lent.push_back(run.workspaces.back().get());
    }
    queue = std::make_unique<PassQueue>(ctx, passes);
    queue->start(lent);
  }

  int64_t (&histogram)[2][64] = run.histogram;  // candidate scores of the committed passes, per strand
  PassRecord no_pass;  // the strand a chunk does not search
  std::size_t k = 0;
  for (int64_t c = chunk_begin; c < chunk_end; ++c) {
    if (first.chunksize[c] < ctx.seeds.min_span) {
      // With all chunks selected, one short chunk must not cost the others' results.
      warn_chunk_skipped(ctx, c);
      continue;
    }
    std::unique_ptr<PassResult> strand[2];
    for (; k < passes.size() && passes[k].chunk == c; ++k) {
      const PlannedPass& p = passes[k];
      int64_t* h = histogram[p.reverse];
      std::unique_ptr<PassResult> r;
      int64_t dots_shown = 0;
      if (queue) r = queue->take(k, h, dots_shown);
      if (r && r->error) queue->stop();  // the rest runs in turn, the memory of the others freed
      if (r && !r->error && limit_untouched(h, r->record.score_class_counts, p.threshold, s.max_output_alignments)) {
        for (int i = 0; i < 64; ++i) h[i] += r->record.score_class_counts[i];
        write_kept_messages(r->messages, dots_shown);
      } else if (queue) {
        // A pass that failed ahead of its turn, met the output limit or was
        // not started runs in its turn from the true histogram.
        r = new_result(false);
        run_pass(ctx, p, own, *r, h, &queue->resolutions());
        std::copy(r->record.score_class_counts, r->record.score_class_counts + 64, h);
        write_kept_messages(r->messages, dots_shown);
      } else {
        r = new_result(true);
        run_pass(ctx, p, own, *r, h, nullptr);
        std::copy(r->record.score_class_counts, r->record.score_class_counts + 64, h);
      }
      add_counters(run.totals[p.reverse], r->record);
      strand[p.reverse] = std::move(r);
    }

    commit_chunk(ctx, c, strand[0] ? strand[0]->record : no_pass, strand[1] ? strand[1]->record : no_pass,
                 run, results);
  }
  if (queue) queue->stop();
}

}  // namespace

ChunkRange selected_chunks(const SearchContext& ctx) {
  const RunSettings& s = ctx.settings;
  const int64_t count = ctx.first->nbchunks;
  if (s.selected_chunk > 0) {
    if (s.selected_chunk > count)
      command_line_error(s, ctx.seeds, "selected fastachunk does not exist in\"", s.file_names[0],
                         "\" file , please check your -S parameter");
    return {s.selected_chunk - 1, s.selected_chunk};
  }
  if (s.chunks_last > 0) {
    if (s.chunks_last > count)
      command_line_error(s, ctx.seeds, "selected chunks do not all exist in \"", s.file_names[0],
                         "\" file (" + std::to_string(count) + " chunks), please check your --chunks parameter");
    return {s.chunks_first - 1, s.chunks_last};
  }
  return {0, count};
}

void search_chunks(const SearchContext& ctx, int64_t threads, SearchRun& run, ResultList& results) {
  const RunSettings& s = ctx.settings;
  const SortOrder order = sort_order_of(s, ctx.first);
  const ChunkRange range = selected_chunks(ctx);
  if (s.selected_chunk == 0)
    warning("the -S 0 parameter enumerates all the first file chunks, indexing one at a time : it can be slow !!");
  if (searched_in_groups(ctx)) {
    search_in_groups(ctx, threads, range, run, results);
  } else {
    search_passes(ctx, threads, range.begin, range.end, run, results);
  }
  if (s.sort_major == 4 || s.sort_major == 6 || s.sort_major == 8) sort_result_list(order, results);
}

}  // namespace lumo

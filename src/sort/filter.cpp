// Filtering after grouping: the score test, the statistics walk, the
// trinucleotide entropy and mutual information, the low-complexity test.
#include "sort/filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "align/alignment_statistics.h"
#include "base/clock.h"
#include "base/jobs.h"

namespace lumo {

namespace {

// p ln p, with 0 ln 0 taken as 0.
inline double p_log_p(double p) { return p > 0.0 ? p * std::log(p) : 0.0; }

void clear_statistics(LocalAlignment& a) {
  a.query_mutations[0] = a.query_mutations[1] = a.query_mutations[2] = 0;
  a.transitions = 0;
  a.transversions = 0;
  a.gap_columns = 0;
  a.query_gap_bases = 0;
  a.subject_gap_bases = 0;
  a.query_gap_runs = 0;
  a.subject_gap_runs = 0;
  a.subject_mutations[0] = a.subject_mutations[1] = a.subject_mutations[2] = 0;
}

void clear_triplet_counts(TripletCounts& t) {
  std::memset(t.query_triplets, 0, sizeof t.query_triplets);
  std::memset(t.subject_triplets, 0, sizeof t.subject_triplets);
  std::memset(t.matched_triplets, 0, sizeof t.matched_triplets);
  std::memset(t.triplet_pairs, 0, sizeof t.triplet_pairs);
}

// A list is judged in blocks of at least this many alignments, and cut into
// about this many blocks per thread (the alignments' lengths differ).
constexpr std::size_t least_block_alignments = 32;
constexpr std::size_t blocks_per_thread = 2;

// What the blocks of one list share: its alignments in list order and their verdicts.
struct FilterJob {
  const SearchContext* ctx = nullptr;
  int64_t threshold = 0;
  const uint8_t* query = nullptr;
  const uint8_t* subject_data = nullptr;
  const int64_t* chunkstart = nullptr;
  std::vector<LocalAlignment*> alignments;
  std::vector<uint8_t> rejected;
  JobGroup group;
  StatisticsWorkspace* own = nullptr;  // the pass's thread's
};

// Judges alignments [begin, end) of the job, verdicts and warnings its own.
void judge_block(FilterJob& job, std::size_t begin, std::size_t end, StatisticsWorkspace& w,
                 MessageBuffer* messages) {
  for (std::size_t k = begin; k < end; ++k) {
    LocalAlignment& a = *job.alignments[k];
    job.rejected[k] = static_cast<uint8_t>(judge_alignment(*job.ctx, job.threshold, w, a, job.query,
                                                           job.subject_data + job.chunkstart[a.subject_chunk],
                                                           messages));
  }
}

// A block of consecutive alignments of a list, judged ahead of its turn: its
// warnings kept, its errors deferred (the block is then judged again in turn).
struct FilterTask {
  FilterJob* job = nullptr;
  std::size_t begin = 0;
  std::size_t end = 0;
  MessageBuffer messages;
  int64_t helper_time = 0;  // processor time (us) of a helper thread that judged it
  std::exception_ptr error;
  Job run;

  void judge(StatisticsWorkspace& w) {
    const DeferredErrors ahead;
    messages.live = false;
    try {
      judge_block(*job, begin, end, w, &messages);
    } catch (...) {
      error = std::current_exception();
    }
  }
};

// The job of a block: on a helper (`helper` its ResolutionWorkspace, its time
// counted) or on the pass's own thread (`helper` null).
void judge_task(void* arg, void* helper) {
  FilterTask& t = *static_cast<FilterTask*>(arg);
  if (!helper) {
    t.judge(*t.job->own);
    return;
  }
  const int64_t start = cpu_time_us();
  t.judge(static_cast<ResolutionWorkspace*>(helper)->statistics);
  t.helper_time = cpu_time_us() - start;
}

// Unlinks and releases the rejected alignments, in list order.
void drop_rejected(PassRecord& pass, const FilterJob& job) {
  LocalAlignment* kept = nullptr;  // last alignment that stays
  pass.ma_head = nullptr;
  for (std::size_t k = 0; k < job.alignments.size(); ++k) {
    LocalAlignment* a = job.alignments[k];
    if (job.rejected[k]) {
      release_ma(pass, a);
      continue;
    }
    if (kept) kept->next = a;
    else pass.ma_head = a;
    kept = a;
  }
  if (kept) kept->next = nullptr;
  pass.ma_tail = kept;
}

// The list judged in blocks on the helpers and the pass's thread; false (and
// nothing done) when it is too short or no helper serves.
bool filter_on_helpers(const SearchContext& ctx, PassRecord& pass, const uint8_t* query, const uint8_t* subject_data,
                       const int64_t* chunkstart, ResolutionQueue& queue) {
  std::size_t count = 0;
  for (const LocalAlignment* a = pass.ma_head; a; a = a->next) ++count;
  if (count < 2 * least_block_alignments) return false;
  const auto helpers = static_cast<std::size_t>(queue.helpers());
  if (helpers == 0) return false;
  FilterJob job;
  std::vector<FilterTask> tasks;
  try {
    job.alignments.reserve(count);
    job.rejected.assign(count, 0);
    const std::size_t blocks = std::min(count / least_block_alignments, blocks_per_thread * (helpers + 1));
    tasks.resize(blocks);
  } catch (const std::bad_alloc&) {
    return false;  // the list is judged in order instead
  }
  job.ctx = &ctx;
  job.threshold = pass.score_threshold;
  job.query = query;
  job.subject_data = subject_data;
  job.chunkstart = chunkstart;
  for (LocalAlignment* a = pass.ma_head; a; a = a->next) job.alignments.push_back(a);
  for (std::size_t b = 0; b < tasks.size(); ++b) {
    tasks[b].job = &job;
    tasks[b].begin = count * b / tasks.size();
    tasks[b].end = count * (b + 1) / tasks.size();
  }
  job.own = pass.statistics;
  for (FilterTask& t : tasks) {
    t.run.run = &judge_task;
    t.run.arg = &t;
    queue.jobs().submit(job.group, t.run);
  }
  queue.jobs().finish(job.group, nullptr);  // the blocks no helper took, on this thread
  // In list order: the warnings of each block, or the block judged again in
  // its turn when it failed ahead of it.
  for (FilterTask& t : tasks) {
    if (t.error) judge_block(job, t.begin, t.end, *pass.statistics, pass.messages);
    else if (!t.messages.text.empty()) write_message(pass.messages, t.messages.text.c_str());
    pass.time_postprocessing += t.helper_time;
  }
  drop_rejected(pass, job);
  return true;
}

}  // namespace

double triplet_entropy(const int64_t t[64]) {
  int64_t total = 0;
  for (int w = 0; w < 64; ++w) total += t[w];
  if (total == 0) return 0.0;
  const double n = static_cast<double>(total);
  double sum = 0.0;
  for (int w = 0; w < 64; ++w)
    if (t[w] != 0) {
      const double p = static_cast<double>(t[w]) / n;
      sum += p * std::log(p);
    }
  return -sum / std::log(2.0);
}

double triplet_information(const int64_t pairs[64][64], const double background[64][64]) {
  int64_t total = 0;
  for (int x = 0; x < 64; ++x)
    for (int y = 0; y < 64; ++y) total += pairs[x][y];
  if (total == 0) return 0.0;
  const double n = static_cast<double>(total);
  double sum = 0.0;
  for (int x = 0; x < 64; ++x)
    for (int y = 0; y < 64; ++y)
      if (pairs[x][y] != 0) sum += p_log_p(x == y ? static_cast<double>(pairs[x][y]) / n : background[x][y]);
  return sum / std::log(2.0);
}

int judge_alignment(const SearchContext& ctx, int64_t threshold, StatisticsWorkspace& w, LocalAlignment& a,
                    const uint8_t* query, const uint8_t* subject, MessageBuffer* messages) {
  if (threshold >= a.score) return 1;
  clear_statistics(a);
  TripletCounts& t = w.triplets;
  clear_triplet_counts(t);
  alignment_statistics(realigner_of(ctx, w.segments, messages), query, subject, a, t);
  double lowest = triplet_entropy(t.query_triplets);
  const double subject_entropy = triplet_entropy(t.subject_triplets);
  const double matched_entropy = triplet_entropy(t.matched_triplets);
  if (subject_entropy < lowest) lowest = subject_entropy;
  if (matched_entropy < lowest) lowest = matched_entropy;
  a.entropy = static_cast<float>(lowest);
  a.mutual_information = static_cast<float>(triplet_information(t.triplet_pairs, ctx.composition.prtable));
  return ctx.settings.entropy_min > static_cast<double>(a.entropy) ? 1 : 0;
}

void filter_alignments(const SearchContext& ctx, PassRecord& pass, const uint8_t* query,
                       const uint8_t* subject_data, const int64_t* chunkstart, ResolutionQueue* helpers) {
  if (helpers && filter_on_helpers(ctx, pass, query, subject_data, chunkstart, *helpers)) return;
  LocalAlignment* kept = nullptr;  // last alignment that stays
  LocalAlignment* a = pass.ma_head;
  while (a) {
    LocalAlignment* following = a->next;
    if (judge_alignment(ctx, pass.score_threshold, *pass.statistics, *a, query,
                        subject_data + chunkstart[a->subject_chunk], pass.messages)) {
      if (kept) kept->next = following;
      else pass.ma_head = following;
      release_ma(pass, a);
    } else {
      kept = a;
    }
    a = following;
  }
  pass.ma_tail = kept;
}

}  // namespace lumo

// Records of the first file in groups. A group's records are scanned ahead
// of their turn (each from a copy of the strand's histogram at the group's
// start, printing nothing); in record order each one is then committed: kept
// when the output limit could not have acted and it had nothing to print,
// else searched again alone in its turn.
#include "driver/grouped_search.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <string>
#include <vector>

#include "align/ma.h"
#include "base/clock.h"
#include "base/messages.h"
#include "base/threads.h"
#include "driver/parallel_search.h"
#include "scoring/karlin.h"
#include "seed/hit_detection.h"
#include "seed/key_list.h"
#include "seed/progress_dots.h"

namespace lumo {

namespace {

// One strand of a group: the records' passes, with the histogram they started from.
struct GroupStrand {
  std::vector<PassRecord> passes;
  int64_t start[64] = {};
};

// The progress dots a record scanned in a group would have printed during
// its own scan, written in its turn.
void write_scan_dots(const SearchContext& ctx, PassRecord& p, MessageBuffer* out) {
  const SequenceStore& second = *ctx.second;
  if (second.nbchunks == 0) return;
  const int64_t last = second.nbchunks - 1;
  p.dots_printed = 0;
  for (int64_t n = progress_dots_due(ctx, second.chunkstart[last] + second.chunksize[last], second.size, p); n > 0;
       --n)
    write_message(out, ".");
}

// Scans the group's records (indices into the first store) on one strand,
// the strand's pass lending its pools and workspaces.
void scan_group(const SearchContext& ctx, const std::vector<int64_t>& records, int64_t reverse, int64_t threshold,
                PassRecord& strand, GroupStrand& out) {
  const SequenceStore& first = *ctx.first;
  const SequenceStore& second = *ctx.second;
  const uint8_t* data = reverse ? ctx.first_reverse->data() : first.data.data();
  std::copy(strand.score_class_counts, strand.score_class_counts + 64, out.start);
  out.passes.clear();
  out.passes.resize(records.size());
  std::vector<GroupMember> members;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const int64_t c = records[k];
    PassRecord& p = out.passes[k];
    prepare_pass(p, data + first.chunkstart[c], first.chunksize[c], reverse, c, threshold);
    std::copy(out.start, out.start + 64, p.score_class_counts);
    p.alignment = strand.alignment;
    p.grouping = strand.grouping;
    p.statistics = strand.statistics;
    p.resolve_list = strand.resolve_list;
    p.ahead_of_turn = true;
    members.push_back(GroupMember{p.query, p.query_size, 0, &p});
  }
  scan_group_pass(ctx, members, second.data.data(), second.nbchunks, second.chunksize, second.chunkstart, strand);
}

// The records of the first file in groups: each group's records (or one
// record alone) and the strand they are scanned on.
struct GroupPlan {
  int64_t begin, end;            // the records of the first store, too small ones included
  std::vector<int64_t> records;  // those scanned
  bool alone;                    // one record, searched on its own path
};

// What one group and strand gave ahead of its turn: each record's pass
// (scanned and finished, its messages kept), and the counters and times of
// the group's own scan.
struct GroupResult {
  std::vector<PassRecord> passes;
  std::vector<MessageBuffer> messages;
  PassRecord scan;  // the record that lent its pools to the group's scan
  std::exception_ptr error;
  bool done = false;
};

// Scans group g on one strand with the thread's workspace and finishes each
// record's pass there, from an empty histogram, printing nothing; the threads
// serving `helpers`, when there is a queue, may read the group's key lists,
// and take part in the resolution of a record alone and in the filtering.
void search_group_ahead(const SearchContext& ctx, const GroupPlan& g, int64_t reverse, int64_t threshold,
                        PassWorkspace& w, GroupResult& out, ResolutionQueue* helpers) {
  if (g.records.empty()) return;  // records too small to index only
  if (g.alone) {
    auto r = new_result(false);
    run_pass(ctx, PlannedPass{g.records[0], reverse, threshold, false}, w, *r, nullptr, helpers);
    out.passes.push_back(std::move(r->record));
    out.messages.push_back(std::move(r->messages));
    return;
  }
  PassRecord& owner = out.scan;
  owner.tuples = std::move(w.tuples);
  owner.dp_rows = std::move(w.dp_rows);
  owner.alignment = &w.alignments;
  owner.grouping = &w.grouping;
  owner.statistics = &w.resolution.statistics;
  owner.resolve_list = &resolve_tuple_list;
  owner.helper_jobs = helpers ? &helpers->jobs() : nullptr;
  const auto give_back = [&] {
    owner.helper_jobs = nullptr;
    w.tuples = std::move(owner.tuples);
    w.dp_rows = std::move(owner.dp_rows);
    owner.tuples = TuplePools{};
  };
  try {
    GroupStrand group;
    scan_group(ctx, g.records, reverse, threshold, owner, group);
    out.passes = std::move(group.passes);
    out.messages.resize(out.passes.size());
    for (std::size_t k = 0; k < out.passes.size(); ++k) {
      PassRecord& p = out.passes[k];
      out.messages[k].live = false;
      p.messages = &out.messages[k];
      if (p.ahead_failed) continue;  // searched again in its turn
      if (p.tuple_lists_head && !p.tuple_lists_head->next) release_tuple_list(owner.tuples, p.tuple_lists_head);
      p.tuple_lists_head = p.tuple_lists_tail = nullptr;
      p.tuples = std::move(owner.tuples);
      p.clock_stamp = cpu_time_us();
      finish_strand_pass(ctx, p, false, helpers);
      owner.tuples = std::move(p.tuples);
      p.tuples = TuplePools{};
    }
  } catch (...) {
    give_back();
    throw;
  }
  give_back();
}

// The groups and strands handed to the workers in order, and their results.
// Workers start at most two group strands per worker past the one the
// committing thread waits for, so that the records waiting for their turn
// stay few; a worker that finds no group
// left resolves the tuple lists of the records searched alone.
class GroupQueue {
 public:
  GroupQueue(const SearchContext& ctx, const std::vector<GroupPlan>& plans, int64_t threshold)
      : ctx_(ctx), plans_(plans), threshold_(threshold) {
    for (std::size_t k = 0; k < 2 * plans.size(); ++k) results_.push_back(std::make_unique<GroupResult>());
  }
  GroupQueue(const GroupQueue&) = delete;
  GroupQueue& operator=(const GroupQueue&) = delete;
  ~GroupQueue() { stop(); }

  void start(const std::vector<PassWorkspace*>& workspaces) {
    std::lock_guard<std::mutex> lock(mutex_);
    ahead_ = 2 * workspaces.size();
    if (start_workers(workers_, workspaces, [this](PassWorkspace& w) { work(w); }) == 0) stopped_ = true;
  }

  // Group g's result on `reverse` once a worker made it; none when no worker
  // started it (its records are then searched in their turn).
  std::unique_ptr<GroupResult> take(std::size_t g, int64_t reverse) {
    const std::size_t k = 2 * g + static_cast<std::size_t>(reverse);
    std::unique_lock<std::mutex> lock(mutex_);
    if (k + 1 > taken_) {
      taken_ = k + 1;
      room_.notify_all();
    }
    finished_.wait(lock, [&] { return results_[k]->done || (stopped_ && k >= next_); });
    if (!results_[k]->done) return nullptr;
    return std::move(results_[k]);
  }

  // The helpers of the records searched alone, for those run in turn.
  ResolutionQueue& resolutions() { return resolutions_; }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    room_.notify_all();
    resolutions_.close();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }

 private:
  // The groups in order while some are left, then the tasks of the groups
  // still running until the queue stops.
  void work(PassWorkspace& w) {
    errors_deferred = true;
    const int64_t strand_mode = ctx_.settings.strand_mode;
    for (;;) {
      std::size_t k;
      GroupResult* r;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
          while (next_ < results_.size() && strand_mode == (next_ % 2 ? 0 : 1)) {
            results_[next_]->done = true;  // a strand the run does not search
            ++next_;
          }
          if (stopped_ || next_ >= results_.size() || next_ < taken_ + ahead_) break;
          room_.wait(lock);
        }
        if (stopped_ || next_ >= results_.size()) break;
        k = next_++;
        r = results_[k].get();
      }
      try {
        search_group_ahead(ctx_, plans_[k / 2], static_cast<int64_t>(k % 2), threshold_, w, *r, &resolutions_);
      } catch (...) {
        r->error = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        r->done = true;
      }
      finished_.notify_all();
    }
    finished_.notify_all();
    // No group left: help the groups still running.
    resolutions_.serve(w.resolution);
  }

  const SearchContext& ctx_;
  const std::vector<GroupPlan>& plans_;
  const int64_t threshold_;
  std::vector<std::unique_ptr<GroupResult>> results_;
  ResolutionQueue resolutions_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable finished_;
  std::condition_variable room_;  // a worker may start a group further ahead
  std::size_t next_ = 0;   // group strands below it were started
  std::size_t taken_ = 0;  // group strands below it were asked for by the committing thread
  std::size_t ahead_ = 0;  // group strands a worker may start past those asked for
  bool stopped_ = false;
};

// The groups of the first file within the budget. With several threads the
// file is also cut at record boundaries into about as many pieces as the
// threads can scan two strands of at once (pieces of at least 2^16
// positions): each group scans the whole second file whatever its size, so
// more, smaller groups than the threads cost scan time without adding work
// that runs at once.
std::vector<GroupPlan> plan_groups(const SearchContext& ctx, int64_t threads, ChunkRange range) {
  const SequenceStore& first = *ctx.first;
  // What a record costs in the budget: its laid-out positions and the gap
  // after it, and the positions that its pass records stand for.
  const int64_t gap = group_member_gap(ctx) + ctx.scan.group_record_positions;
  const int64_t positions = ctx.scan.group_positions;
  auto laid_of = [&](int64_t size) { return (size + 63) / 64 * 64 + gap; };
  int64_t laid_total = 0;
  for (int64_t c = range.begin; c < range.end; ++c)
    if (first.chunksize[c] >= ctx.seeds.min_span) laid_total += laid_of(first.chunksize[c]);
  const int64_t pieces = std::max<int64_t>(1, std::min(threads / 2, laid_total / (int64_t{1} << 16)));
  // The piece that a record starting `before` laid positions into the file lies in.
  auto piece_of = [&](int64_t before) { return pieces == 1 ? 0 : before / (laid_total / pieces + 1); };
  std::vector<GroupPlan> plans;
  int64_t before = 0;
  for (int64_t c = range.begin; c < range.end;) {
    GroupPlan g{c, c, {}, false};
    int64_t length = 0;
    int64_t piece = -1;
    for (; c < range.end; ++c) {
      const int64_t size = first.chunksize[c];
      if (size < ctx.seeds.min_span) continue;
      const int64_t laid = laid_of(size);
      if (!g.records.empty() && (length + laid > positions ||
                                 static_cast<int64_t>(g.records.size()) == ctx.scan.group_records ||
                                 piece_of(before) != piece))
        break;
      if (g.records.empty()) piece = piece_of(before);
      g.records.push_back(c);
      length += laid;
      before += laid;
    }
    g.end = c;
    g.alone = g.records.size() == 1;
    plans.push_back(std::move(g));
  }
  return plans;
}

// The committing thread's state: the histogram of each strand's committed
// records, its workspace for the records searched again, the helpers of
// their tuple lists (none: one thread, the messages live).
struct GroupCommit {
  const SearchContext& ctx;
  int64_t threshold;
  PassWorkspace& own;
  ResolutionQueue* helpers;
  SearchRun& run;
  ResultList& results;
  int64_t (&histogram)[2][64] = run.histogram;
};

// Commits the records of a group in order from what its strands gave ahead
// of their turn (none: searched in turn): a record is kept when it had
// nothing to print and the output limit could not have acted with the true
// histogram, else searched again alone from it. False when a record scanned
// ahead had to be searched again.
bool commit_group(GroupCommit& c, const GroupPlan& plan, std::unique_ptr<GroupResult> (&strands)[2]) {
  const SearchContext& ctx = c.ctx;
  const RunSettings& s = ctx.settings;
  bool all_kept = true;
  for (int64_t reverse = 0; reverse <= 1; ++reverse) {
    if (strands[reverse] && strands[reverse]->error) strands[reverse] = nullptr;  // searched again in turn
    if (strands[reverse] && !plan.alone) add_counters(c.run.totals[reverse], strands[reverse]->scan);
  }
  std::size_t k = 0;
  for (int64_t r = plan.begin; r < plan.end; ++r) {
    if (ctx.first->chunksize[r] < ctx.seeds.min_span) {
      warn_chunk_skipped(ctx, r);
      continue;
    }
    PassRecord lists[2];  // the record's alignments per strand
    for (int64_t reverse = 0; reverse <= 1; ++reverse) {
      if (s.strand_mode == (reverse ? 0 : 1)) continue;
      int64_t* h = c.histogram[reverse];
      GroupResult* done = strands[reverse].get();
      PassRecord* p = done ? &done->passes[k] : nullptr;
      std::unique_ptr<PassResult> again;
      if (p && !p->ahead_failed && limit_untouched(h, p->score_class_counts, c.threshold, s.max_output_alignments)) {
        for (int i = 0; i < 64; ++i) h[i] += p->score_class_counts[i];
        if (!plan.alone) write_scan_dots(ctx, *p, nullptr);
        write_kept_messages(done->messages[k]);
      } else {
        all_kept = all_kept && !p;
        again = new_result(!c.helpers);
        run_pass(ctx, PlannedPass{r, reverse, c.threshold, false}, c.own, *again, h, c.helpers);
        std::copy(again->record.score_class_counts, again->record.score_class_counts + 64, h);
        if (c.helpers) write_kept_messages(again->messages);
        p = &again->record;
      }
      add_counters(c.run.totals[reverse], *p);
      lists[reverse].ma_head = p->ma_head;
      lists[reverse].ma_tail = p->ma_tail;
    }
    k += 1;
    commit_chunk(ctx, r, lists[0], lists[1], c.run, c.results);
  }
  return all_kept;
}

// Every record in groups on `threads` threads: workers scan and finish the
// groups ahead of their turn and this thread commits them in order.
void search_groups_on_threads(const SearchContext& ctx, int64_t threads, ChunkRange range, int64_t threshold,
                              SearchRun& run, ResultList& results) {
  const std::vector<GroupPlan> plans = plan_groups(ctx, threads, range);
  run.workspaces.push_back(new_pass_workspace());  // the committing thread's
  PassWorkspace& own = *run.workspaces.back();
  // Workers past the number of group strands help resolve the tuple lists of
  // the records searched alone, up to one worker per CPU the process may run on.
  const int64_t workers = std::min(threads, std::max(2 * static_cast<int64_t>(plans.size()), thread_count(0)));
  std::vector<PassWorkspace*> lent;
  for (int64_t k = 0; k < workers; ++k) {
    run.workspaces.push_back(new_pass_workspace());
    lent.push_back(run.workspaces.back().get());
  }
  GroupQueue queue(ctx, plans, threshold);
  queue.start(lent);
  GroupCommit commit{ctx, threshold, own, &queue.resolutions(), run, results};
  for (std::size_t g = 0; g < plans.size(); ++g) {
    std::unique_ptr<GroupResult> strands[2];
    for (int64_t reverse = 0; reverse <= 1; ++reverse)
      if (ctx.settings.strand_mode != (reverse ? 0 : 1)) strands[reverse] = queue.take(g, reverse);
    commit_group(commit, plans[g], strands);
  }
}

}  // namespace

void set_group_budget(SearchContext& ctx) {
  const int64_t budget = ctx.settings.group_budget;
  const int64_t seeds = std::max<int64_t>(1, std::min<int64_t>(ctx.seeds.count, max_seeds));
  const int64_t bytes_per_position = static_cast<int64_t>(sizeof(KeyPosition)) * seeds;
  ctx.scan.group_positions = std::min(budget * (int64_t{1} << 20) / bytes_per_position, max_indexed_chunk);
  // A record's pass records (one per strand) and its share of the group's
  // tables and messages, in positions of key lists.
  const int64_t record_bytes = 2 * static_cast<int64_t>(sizeof(PassRecord) + sizeof(MessageBuffer)) + 256;
  ctx.scan.group_record_positions = (record_bytes + bytes_per_position - 1) / bytes_per_position;
  ctx.scan.group_records = budget == 0 ? 0 : std::numeric_limits<int32_t>::max();
}

bool searched_in_groups(const SearchContext& ctx) {
  const RunSettings& s = ctx.settings;
  // One record gains nothing from a group, and its passes on the pool have
  // the helpers that resolve their tuple lists.
  return ctx.scan.group_records > 1 && s.selected_chunk == 0 && s.hit_criterion == 2 && ctx.first->nbchunks > 1;
}

void search_in_groups(const SearchContext& ctx, int64_t threads, ChunkRange range, SearchRun& run,
                      ResultList& results) {
  const RunSettings& s = ctx.settings;
  const int64_t threshold = minimal_score(ctx.first->size, ctx.second->size, s.K, s.lambda, s.evalue_threshold);
  if (threads > 1) {
    search_groups_on_threads(ctx, threads, range, threshold, run, results);
    return;
  }
  run.workspaces.push_back(new_pass_workspace());
  GroupCommit commit{ctx, threshold, *run.workspaces.back(), nullptr, run, results};
  // Once a record had to be searched again (the output limit acted), the
  // limit keeps acting on most later records: they are searched alone, in
  // their turn, as is a record alone in its group.
  bool ahead = true;
  for (const GroupPlan& plan : plan_groups(ctx, 1, range)) {
    std::unique_ptr<GroupResult> strands[2];
    for (int64_t reverse = 0; reverse <= 1 && ahead && !plan.alone; ++reverse) {
      if (s.strand_mode == (reverse ? 0 : 1)) continue;
      strands[reverse] = std::make_unique<GroupResult>();
      search_group_ahead(ctx, plan, reverse, threshold, commit.own, *strands[reverse], nullptr);
    }
    if (!commit_group(commit, plan, strands)) ahead = false;
  }
}

}  // namespace lumo

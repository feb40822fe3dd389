// Closed tuple lists resolved in batches on helper threads, committed in
// list order. Exact because a batch goes to the helpers only when its lists
// cannot raise the score threshold: each candidate score takes at least one
// tuple of its list, so a batch of T tuples adds at most T to any class of
// the output-limit histogram; with T within the room the limit leaves above
// the threshold, no class can pass the limit, the threshold that the scan and
// every list read stays as it is, and each list resolves as it would in turn.
#include "align/batch_resolution.h"

#include <algorithm>
#include <limits>

#include "align/band.h"
#include "align/resolution.h"
#include "base/clock.h"

namespace lumo {

namespace {

// Fewer tuples than this are resolved in turn: handing them over costs more.
constexpr int64_t least_handed_over = 64;
// Tasks per helper and batch (the lists' costs differ), and the least lists of a task.
constexpr int64_t tasks_per_helper = 2;
constexpr int64_t least_task_lists = 128;
// Lists between the one being resolved and the one whose records are fetched.
constexpr int list_lead = 4;

// Resolves the task's lists on the workspace's record, set up as the pass.
void run_task(ResolutionTask& task, ResolutionWorkspace& workspace) {
  const ResolutionBatch& b = *task.batch;
  PassRecord& r = workspace.record;
  r.diagonal_offset = b.diagonal_offset;
  r.reverse = b.reverse;
  r.query_chunk = b.query_chunk;
  r.subject_chunk = b.subject_chunk;
  r.score_threshold = b.score_threshold;
  std::fill(r.score_class_counts, r.score_class_counts + 64, int64_t{0});
  r.ma_head = r.ma_tail = nullptr;
  r.alignments_detected = 0;
  task.messages.live = false;
  task.messages.text.clear();
  r.messages = &task.messages;
  std::swap(r.tuples, task.released);
  try {
    TupleList* list = task.lists;
    // The lists were written on the scan's thread: the records of the lists
    // a few ahead and their first tuples are fetched while one resolves.
    TupleList* ahead = list;
    for (int k = 0; k < list_lead && ahead; ++k) ahead = ahead->next;
    for (int64_t k = 0; k < task.count; ++k) {
      if (ahead) {
        __builtin_prefetch(ahead->tuples);
        ahead = ahead->next;
        __builtin_prefetch(ahead);
      }
      resolve_tuple_list(*b.ctx, list, b.query, b.query_size, b.subject, b.subject_size, r);
      release_tuple_chain(r.tuples, list->tuples);
      list->tuples = nullptr;
      TupleList* next = list->next;
      release_tuple_list(r.tuples, list);
      list = next;
    }
  } catch (...) {
    task.error = std::current_exception();
  }
  std::swap(r.tuples, task.released);
  r.messages = nullptr;
  task.head = r.ma_head;
  task.tail = r.ma_tail;
  std::copy(r.score_class_counts, r.score_class_counts + 64, task.score_class_counts);
  task.alignments_detected = r.alignments_detected;
}

// A task as a job: a helper thread's processor time is the pass's too.
void run_task_job(void* arg, void* helper) {
  auto& task = *static_cast<ResolutionTask*>(arg);
  auto& workspace = *static_cast<ResolutionWorkspace*>(helper);
  if (&workspace == task.batch->own) {
    run_task(task, workspace);
    return;
  }
  const int64_t start = cpu_time_us();
  run_task(task, workspace);
  task.helper_time = cpu_time_us() - start;
}

int64_t tuple_count(const TupleList& list) {
  int64_t n = 0;
  for (const Tuple* t = list.tuples; t; t = t->next) ++n;
  return n;
}

// The list `count` records after `list`.
TupleList* skip_lists(TupleList* list, int64_t count) {
  for (; count > 0; --count) list = list->next;
  return list;
}

}  // namespace

ResolutionWorkspace::ResolutionWorkspace() {
  record.alignment = &alignments;
  reserve_dp_rows(dp_rows_start, record);
}

int64_t output_limit_room(const PassRecord& pass, int64_t limit) {
  int64_t room = std::numeric_limits<int64_t>::max();
  for (int i = 0; i < 64; ++i) {
    const auto bound = static_cast<int64_t>((uint64_t{1} << i) - 1);
    if (bound > pass.score_threshold) room = std::min(room, limit - pass.score_class_counts[i]);
  }
  return room;
}

void ResolutionQueue::submit(ResolutionBatch& batch) {
  for (ResolutionTask& t : batch.tasks) {
    t.job.run = &run_task_job;
    t.job.arg = &t;
    jobs_.submit(batch.group, t.job);
  }
}

BatchResolution::~BatchResolution() {
  // A pass left by an error: its tasks must not outlive the batch.
  if (busy_) queue_.finish(in_flight_, own_);
}

void BatchResolution::resolve(const SearchContext& ctx, PassRecord& pass) {
  settle(pass);
  taken_ = batch;
  batch = Batch{};
  TupleList* rest = taken_.head;
  int64_t lists = taken_.lists;
  int64_t tuples = taken_.tuples;
  while (rest) {
    const int64_t room = output_limit_room(pass, ctx.settings.max_output_alignments);
    // The longest run of lists that cannot raise the threshold.
    int64_t count = lists;
    int64_t run_tuples = tuples;
    if (tuples > room) {
      count = 0;
      run_tuples = 0;
      for (const TupleList* l = rest; l; l = l->next, ++count) {
        const int64_t n = tuple_count(*l);
        if (run_tuples + n > room) break;
        run_tuples += n;
      }
    }
    if (count == 0) {
      // This list may raise the threshold: in turn, the limit then reads the true counts.
      count = 1;
      run_tuples = tuple_count(*rest);
    }
    TupleList* after = skip_lists(rest, count);
    const int64_t helpers = count == 1 || run_tuples < least_handed_over ? 0 : queue_.helpers();
    if (helpers == 0) {
      resolve_in_turn(ctx, rest, count, pass);
    } else {
      const int64_t per_task = std::max(least_task_lists, count / (tasks_per_helper * helpers));
      hand_to_helpers(ctx, rest, count, per_task, pass);
      // The lists after these read the counts they leave.
      if (after) settle(pass);
    }
    rest = after;
    lists -= count;
    tuples -= run_tuples;
  }
}

void BatchResolution::resolve_in_turn(const SearchContext& ctx, TupleList* lists, int64_t count,
                                      PassRecord& pass) {
  for (TupleList* list = lists; count > 0; --count) {
    resolve_tuple_list(ctx, list, taken_.query, taken_.query_size, taken_.subject, taken_.subject_size, pass);
    release_tuple_chain(pass.tuples, list->tuples);
    list->tuples = nullptr;
    TupleList* next = list->next;
    release_tuple_list(pass.tuples, list);
    list = next;
  }
}

void BatchResolution::hand_to_helpers(const SearchContext& ctx, TupleList* lists, int64_t count,
                                      int64_t per_task, PassRecord& pass) {
  ResolutionBatch& b = in_flight_;
  b.ctx = &ctx;
  b.query = taken_.query;
  b.query_size = taken_.query_size;
  b.subject = taken_.subject;
  b.subject_size = taken_.subject_size;
  b.diagonal_offset = pass.diagonal_offset;
  b.reverse = pass.reverse;
  b.query_chunk = pass.query_chunk;
  b.subject_chunk = pass.subject_chunk;
  b.score_threshold = pass.score_threshold;
  b.own = &own_;
  b.tasks.clear();
  // Runs of per_task consecutive lists, each chain ending with its run (a
  // task's look-ahead stays in its own lists).
  for (TupleList* list = lists; count > 0;) {
    ResolutionTask& t = b.tasks.emplace_back();
    t.batch = &b;
    t.lists = list;
    t.count = std::min(per_task, count);
    count -= t.count;
    TupleList* last = skip_lists(list, t.count - 1);
    list = last->next;
    last->next = nullptr;
  }
  busy_ = true;
  queue_.submit(b);
}

void BatchResolution::settle(PassRecord& pass) {
  if (!busy_) return;
  queue_.finish(in_flight_, own_);
  busy_ = false;
  for (ResolutionTask& t : in_flight_.tasks) {
    if (t.error) {
      // A helper defers its errors; the pass's thread reports them (or, on
      // a worker, defers them in turn).
      if (errors_deferred) std::rethrow_exception(t.error);
      try {
        std::rethrow_exception(t.error);
      } catch (const DeferredExit&) {
        allocation_error("ma", "CreateMA()");
      }
    }
    if (t.head) {
      if (pass.ma_head == nullptr) pass.ma_head = t.head;
      else pass.ma_tail->next = t.head;
      pass.ma_tail = t.tail;
    }
    pass.alignments_detected += t.alignments_detected;
    for (int i = 0; i < 64; ++i) pass.score_class_counts[i] += t.score_class_counts[i];
    if (!t.messages.text.empty()) write_message(pass.messages, t.messages.text.c_str());
    pass.tuples.tuples.take_released(t.released.tuples);
    pass.tuples.lists.take_released(t.released.lists);
    pass.time_alignment += t.helper_time;
  }
}

}  // namespace lumo

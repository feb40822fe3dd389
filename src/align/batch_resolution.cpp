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

constexpr int64_t dp_rows_start = 4096;
// Fewer tuples than this are resolved in turn: handing them over costs more.
constexpr int64_t least_handed_over = 64;
// Tasks per helper and batch (the lists' costs differ), and the least tuples of a task.
constexpr int64_t tasks_per_helper = 2;
constexpr int64_t least_task_tuples = 128;

// Resolves the task's lists on the workspace's record, set up as the pass.
void run_task(ResolutionTask& task, ResolutionWorkspace& workspace) {
  const ResolutionBatch& b = *task.batch;
  PassRecord& r = workspace.record;
  r.diagonal_offset = b.diagonal_offset;
  r.reverse = b.reverse;
  r.query_chunk = b.query_chunk;
  r.subject_chunk = b.subject_chunk;
  r.score_threshold = b.score_threshold;
  std::fill(r.MAcount, r.MAcount + 64, int64_t{0});
  r.ma_head = r.ma_tail = nullptr;
  r.alignments_detected = 0;
  task.messages.live = false;
  task.messages.text.clear();
  r.messages = &task.messages;
  std::swap(r.tuples, task.released);
  try {
    for (std::size_t k = task.first; k < task.last; ++k) {
      TupleList& list = task.batch->lists[k];
      ResolveTupleList(*b.ctx, &list, b.query, b.query_size, b.subject, b.subject_size, r);
      release_tuple_chain(r.tuples, list.tuples);
      list.tuples = nullptr;
    }
  } catch (...) {
    task.error = std::current_exception();
  }
  std::swap(r.tuples, task.released);
  r.messages = nullptr;
  task.head = r.ma_head;
  task.tail = r.ma_tail;
  std::copy(r.MAcount, r.MAcount + 64, task.MAcount);
  task.alignments_detected = r.alignments_detected;
}

// The lists `closed` as records linked in order (for the resolution's
// look-ahead), each run [first, last) of a task ending its own chain.
void link_lists(const std::vector<ClosedList>& closed, std::vector<TupleList>& lists) {
  lists.resize(closed.size());
  for (std::size_t k = 0; k < closed.size(); ++k)
    lists[k] = TupleList{k + 1 < closed.size() ? &lists[k + 1] : nullptr, closed[k].tuples};
}

}  // namespace

ResolutionWorkspace::ResolutionWorkspace() {
  record.alignment = &alignments;
  initialise_aligment(dp_rows_start, record);
}

int64_t output_limit_room(const PassRecord& pass, int64_t limit) {
  int64_t room = std::numeric_limits<int64_t>::max();
  for (int i = 0; i < 64; ++i) {
    const auto bound = static_cast<int64_t>((uint64_t{1} << i) - 1);
    if (bound > pass.score_threshold) room = std::min(room, limit - pass.MAcount[i]);
  }
  return room;
}

void ResolutionQueue::serve(ResolutionWorkspace& workspace) {
  errors_deferred = true;
  std::unique_lock<std::mutex> lock(mutex_);
  ++helpers_;
  for (;;) {
    work_.wait(lock, [&] { return closed_ || !waiting_.empty(); });
    if (waiting_.empty()) break;
    ResolutionTask* task = waiting_.front();
    waiting_.pop_front();
    lock.unlock();
    const int64_t start = cpu_time_us();
    run_task(*task, workspace);
    task->helper_time = cpu_time_us() - start;
    lock.lock();
    if (--task->batch->unfinished == 0) done_.notify_all();
  }
  --helpers_;
}

void ResolutionQueue::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  work_.notify_all();
}

int64_t ResolutionQueue::helpers() {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_ ? 0 : helpers_;
}

void ResolutionQueue::submit(ResolutionBatch& batch) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch.unfinished = batch.tasks.size();
    for (ResolutionTask& t : batch.tasks) waiting_.push_back(&t);
  }
  work_.notify_all();
}

void ResolutionQueue::finish(ResolutionBatch& batch, ResolutionWorkspace& workspace) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (batch.unfinished > 0) {
    const auto own = std::find_if(waiting_.begin(), waiting_.end(),
                                  [&](const ResolutionTask* t) { return t->batch == &batch; });
    if (own == waiting_.end()) {
      done_.wait(lock);
      continue;
    }
    ResolutionTask* task = *own;
    waiting_.erase(own);
    lock.unlock();
    run_task(*task, workspace);
    lock.lock();
    --batch.unfinished;
  }
}

BatchResolution::~BatchResolution() {
  // A pass left by an error: its tasks must not outlive the batch.
  if (busy_) queue_.finish(in_flight_, own_);
}

void BatchResolution::resolve(const SearchContext& ctx, PassRecord& pass) {
  settle(pass);
  query_ = batch.query;
  query_size_ = batch.query_size;
  subject_ = batch.subject;
  subject_size_ = batch.subject_size;
  taken_.swap(batch.lists);
  batch.lists.clear();
  batch.tuples = 0;
  const std::size_t n = taken_.size();
  for (std::size_t at = 0; at < n;) {
    const int64_t room = output_limit_room(pass, ctx.settings.max_output_alignments);
    std::size_t end = at;
    int64_t tuples = 0;
    while (end < n && tuples + taken_[end].count <= room) tuples += taken_[end++].count;
    if (end == at) {
      // This list may raise the threshold: in turn, the limit then reads the true counts.
      resolve_in_turn(ctx, at, at + 1, pass);
      ++at;
      continue;
    }
    const int64_t helpers = tuples < least_handed_over ? 0 : queue_.helpers();
    if (helpers == 0) {
      resolve_in_turn(ctx, at, end, pass);
    } else {
      hand_to_helpers(ctx, at, end, helpers, tuples, pass);
      // The lists after these read the counts they leave.
      if (end < n) settle(pass);
    }
    at = end;
  }
  taken_.clear();
}

void BatchResolution::resolve_in_turn(const SearchContext& ctx, std::size_t first, std::size_t last,
                                      PassRecord& pass) {
  turn_.assign(taken_.begin() + static_cast<std::ptrdiff_t>(first), taken_.begin() + static_cast<std::ptrdiff_t>(last));
  link_lists(turn_, turn_lists_);
  for (TupleList& list : turn_lists_) {
    ResolveTupleList(ctx, &list, query_, query_size_, subject_, subject_size_, pass);
    release_tuple_chain(pass.tuples, list.tuples);
    list.tuples = nullptr;
  }
}

void BatchResolution::hand_to_helpers(const SearchContext& ctx, std::size_t first, std::size_t last,
                                      int64_t helpers, int64_t tuples, PassRecord& pass) {
  ResolutionBatch& b = in_flight_;
  b.ctx = &ctx;
  b.query = query_;
  b.query_size = query_size_;
  b.subject = subject_;
  b.subject_size = subject_size_;
  b.diagonal_offset = pass.diagonal_offset;
  b.reverse = pass.reverse;
  b.query_chunk = pass.query_chunk;
  b.subject_chunk = pass.subject_chunk;
  b.score_threshold = pass.score_threshold;
  b.closed.assign(taken_.begin() + static_cast<std::ptrdiff_t>(first), taken_.begin() + static_cast<std::ptrdiff_t>(last));
  link_lists(b.closed, b.lists);
  // Consecutive runs of about the same number of tuples.
  const int64_t per_task = std::max(least_task_tuples, tuples / (tasks_per_helper * helpers));
  b.tasks.clear();
  std::size_t start = 0;
  int64_t in_task = 0;
  for (std::size_t k = 0; k < b.closed.size(); ++k) {
    in_task += b.closed[k].count;
    if (in_task >= per_task || k + 1 == b.closed.size()) {
      b.lists[k].next = nullptr;  // a task's look-ahead stays in its own lists
      ResolutionTask& t = b.tasks.emplace_back();
      t.batch = &b;
      t.first = start;
      t.last = k + 1;
      start = k + 1;
      in_task = 0;
    }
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
      } catch (const deferred_exit&) {
        allocation_error("ma", "CreateMA()");
      }
    }
    if (t.head) {
      if (pass.ma_head == nullptr) pass.ma_head = t.head;
      else pass.ma_tail->next = t.head;
      pass.ma_tail = t.tail;
    }
    pass.alignments_detected += t.alignments_detected;
    for (int i = 0; i < 64; ++i) pass.MAcount[i] += t.MAcount[i];
    if (!t.messages.text.empty()) write_message(pass.messages, t.messages.text.c_str());
    pass.tuples.tuples.take_released(t.released.tuples);
    pass.time_alignment += t.helper_time;
  }
}

}  // namespace lumo

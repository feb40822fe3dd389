// Resolution of a pass's closed tuple lists on several threads. The flushes
// hand their lists over in batches (seed/closed_lists.h); a batch whose
// lists cannot raise the score threshold is cut into tasks that helper
// threads resolve while the scan goes on, and its results are committed in
// list order before the scan's next flush. The other lists are resolved in
// turn on the pass's thread, as without helpers.
#pragma once
#include <cstdint>
#include <exception>
#include <vector>

#include "align/alignment_statistics.h"
#include "align/ma.h"
#include "base/jobs.h"
#include "base/messages.h"
#include "seed/closed_lists.h"
#include "seed/pass_record.h"
#include "seed/search_context.h"
#include "seed/tuple.h"

namespace lumo {

// What one thread resolves tasks with: a record standing for the pass (its
// offset, threshold and chunk numbers copied per task, its own DP rows) and
// the pool of the alignments it makes, which live until the report.
struct ResolutionWorkspace {
  ResolutionWorkspace();
  PassRecord record;
  AlignmentWorkspace alignments;
  StatisticsWorkspace statistics;  // of the filtering blocks it judges
};

struct ResolutionBatch;

// A run of consecutive lists of a batch and what resolving them gave.
struct ResolutionTask {
  ResolutionBatch* batch = nullptr;
  TupleList* lists = nullptr;  // `count` records linked in order, the last one ending the chain
  int64_t count = 0;
  LocalAlignment* head = nullptr;  // its alignments in list order
  LocalAlignment* tail = nullptr;
  int64_t score_class_counts[64] = {};
  int64_t alignments_detected = 0;
  TuplePools released;  // the tuples and list records it released, given back to the pass
  MessageBuffer messages;
  int64_t helper_time = 0;  // processor time (us) of a helper thread that ran it
  std::exception_ptr error;
  Job job;  // runs it
};

// Lists handed over together, and their tasks.
struct ResolutionBatch {
  const SearchContext* ctx = nullptr;
  const uint8_t* query = nullptr;
  int64_t query_size = 0;
  const uint8_t* subject = nullptr;
  int64_t subject_size = 0;
  int64_t diagonal_offset = 0;
  int64_t reverse = 0;
  int64_t query_chunk = 0;
  int64_t subject_chunk = 0;
  int64_t score_threshold = 0;
  std::vector<ResolutionTask> tasks;
  JobGroup group;
  ResolutionWorkspace* own = nullptr;  // the pass's thread's, whose time its pass counts itself
};

// The tasks waiting for a thread, shared by the passes of a search, as jobs
// of one job queue (which the scans of the passes may also hand work to).
// Helper threads serve it until it closes; a pass's thread takes its own
// waiting tasks when it settles a batch.
class ResolutionQueue {
 public:
  // Runs tasks with `workspace` until close(); for helper threads.
  void serve(ResolutionWorkspace& workspace) { jobs_.serve(&workspace); }
  // Helpers stop once the waiting tasks are taken; later tasks run on their pass's thread.
  void close() { jobs_.close(); }
  // Threads serving now, less those taken by long jobs.
  int64_t helpers() { return jobs_.helpers(); }

  void submit(ResolutionBatch& batch);
  // Runs the batch's waiting tasks with `workspace` and waits for the others.
  void finish(ResolutionBatch& batch, ResolutionWorkspace& workspace) { jobs_.finish(batch.group, &workspace); }

  JobQueue& jobs() { return jobs_; }

 private:
  JobQueue jobs_;
};

// The batch resolver of one pass: on `queue`'s helpers when the output limit
// cannot act within a batch, else in turn on the pass's thread (with the
// pass's own records, exactly as without batches). `own` is the workspace of
// the pass's thread for the tasks it takes itself.
class BatchResolution final : public ClosedListResolver {
 public:
  BatchResolution(ResolutionQueue& queue, ResolutionWorkspace& own) : queue_(queue), own_(own) {}
  BatchResolution(const BatchResolution&) = delete;
  BatchResolution& operator=(const BatchResolution&) = delete;
  ~BatchResolution();

  void resolve(const SearchContext& ctx, PassRecord& pass) override;
  void settle(PassRecord& pass) override;

 private:
  void resolve_in_turn(const SearchContext& ctx, TupleList* lists, int64_t count, PassRecord& pass);
  void hand_to_helpers(const SearchContext& ctx, TupleList* lists, int64_t count, int64_t per_task,
                       PassRecord& pass);

  ResolutionQueue& queue_;
  ResolutionWorkspace& own_;
  ResolutionBatch in_flight_;
  bool busy_ = false;  // in_flight_ holds tasks not committed
  Batch taken_;        // the lists of the current flush
};

// The number of candidates that lists of a pass may make before the output
// limit could raise its threshold: the least room left under `limit` among
// the classes of candidate scores whose bound lies above the threshold.
int64_t output_limit_room(const PassRecord& pass, int64_t limit);

}  // namespace lumo

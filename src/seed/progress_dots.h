// The progress dots of the scan on standard error.
#pragma once
#include <atomic>
#include <cstdint>

#include "seed/pass_record.h"
#include "seed/search_context.h"

namespace lumo {

// How a pass run ahead of its turn lets the committing thread show its
// progress while it runs. Once the pass's turn comes, the committing thread
// gives it the histogram committed before it and sets `in_turn`; from then
// on the pass publishes the dots that open its messages for as long as its
// messages hold nothing else and the output limit could not have acted with
// that histogram, so that a run of the pass again in its turn would print
// those dots first as well.
struct ProgressWatch {
  std::atomic<bool> in_turn{false};
  int64_t committed[64] = {};  // written before in_turn is set
  int64_t threshold = 0;
  int64_t limit = 0;
  std::atomic<int64_t> safe_dots{0};
  bool ended = false;  // the pass's thread publishes no more
};

// Prints the progress dots due at `position` of `total` on standard error:
// with one chunk selected 40 per strand pass (80 with one strand), otherwise
// the progress table's share of the pass's query chunk. A watched pass then
// publishes the dots the committing thread may show.
void show_progress_dots(const SearchContext& ctx, int64_t position, int64_t total, PassRecord& pass);
// How many dots show_progress_dots would print now (none printed, none counted).
int64_t progress_dots_due(const SearchContext& ctx, int64_t position, int64_t total, const PassRecord& pass);

}  // namespace lumo

// The closed tuple lists of one flush, handed to a resolver that may resolve
// them on other threads while the scan goes on.
#pragma once
#include <cstdint>

#include "seed/tuple.h"

namespace lumo {

struct PassRecord;
struct SearchContext;

// A resolver of whole flushes. The flush appends the record of every list it
// closes to `batch` (in list order, the tuples' serials already cleared, so
// that the scan's per-diagonal references to them fail as they do once a list
// is resolved) and then calls `resolve`; `settle` is called before the scan
// goes on to the next flush point's progress and at the end of the scan.
// Every list handed over has its alignments, counts and messages in the pass
// (in list order), and its records back in the pass's pools, once `settle`
// returns.
class ClosedListResolver {
 public:
  struct Batch {
    const uint8_t* query = nullptr;
    int64_t query_size = 0;
    const uint8_t* subject = nullptr;
    int64_t subject_size = 0;
    TupleList* head = nullptr;  // the closed lists, linked in order
    TupleList* tail = nullptr;
    int64_t lists = 0;
    int64_t tuples = 0;  // in all the lists
  };
  Batch batch;

  // Takes the lists of `batch`, which it leaves empty.
  virtual void resolve(const SearchContext& ctx, PassRecord& pass) = 0;
  virtual void settle(PassRecord& pass) = 0;

 protected:
  ClosedListResolver() = default;
  ~ClosedListResolver() = default;
};

}  // namespace lumo

// Sorting and merging of alignment lists by the -s code.
#pragma once
#include <cstdint>

#include "align/ma.h"
#include "base/run_settings.h"
#include "seed/pass_record.h"
#include "sequence/sequence_store.h"

namespace lumo {

// The order of a report: the -s code, with the first file's chunk table for
// the keys that need it.
struct SortOrder {
  int64_t code = 70;
  int64_t major = 7;      // code / 10
  int64_t criterion = 0;  // code % 10
  const int64_t* first_chunk_sizes = nullptr;
  int64_t first_chunk_count = 1;
};

SortOrder sort_order_of(const RunSettings& settings, const SequenceStore* first);

// The run's result list, empty at start, owned by the driver.
struct ResultList {
  LocalAlignment* head = nullptr;
  LocalAlignment* tail = nullptr;
};

// The bit every caller starts the radix sorts with.
inline constexpr int64_t radix_start_mask = 1073741824;  // bit 30

// Key of criterion 0..8; higher keys sort first.
int64_t criterion_key(const SortOrder& order, int64_t criterion, const LocalAlignment& a);
// Whether sort_major `major` groups records by a chunk key (4..8).
bool has_chunk_key(int64_t major);
// Chunk key of sort_major 4..8, compared for equality only.
int64_t chunk_key(const SortOrder& order, int64_t major, const LocalAlignment& a);

// Stable MSD binary radix sort by decreasing criterion key (bits of `mask`
// down to bit 0), criterion of the order.
void radix_sort(const SortOrder& order, LocalAlignment*& head, LocalAlignment*& tail, int64_t mask);
// The same, moving runs of equal chunk key (chunk key of the order's major)
// as blocks; the bit is tested on a run's first record. grouped = 0 is radix_sort.
void radix_sort_grouped(const SortOrder& order, LocalAlignment*& head, LocalAlignment*& tail, int64_t mask,
                        int grouped = 1);

void sort_pass_list(const SortOrder& order, PassRecord& pass);
// Merges the two passes' lists into one chunk list (the pass lists are consumed).
void merge_strand_lists(const SortOrder& order, PassRecord& fwd, PassRecord& rev, LocalAlignment*& head,
                        LocalAlignment*& tail);
// The per-chunk grouped sort (only when sort_major > 4).
void sort_chunk_list(const SortOrder& order, LocalAlignment*& head, LocalAlignment*& tail);
// Merges a chunk list into the result list.
void merge_into_results(const SortOrder& order, ResultList& result, LocalAlignment* head,
                        LocalAlignment* tail);
// The end-of-run grouped sort (only for sort_major 4, 6 and 8).
void sort_result_list(const SortOrder& order, ResultList& result);

}  // namespace lumo

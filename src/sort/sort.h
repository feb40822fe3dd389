// Sorting and merging of alignment lists by the -s code.
#pragma once
#include <cstdint>

#include "align/ma.h"
#include "driver/pass_record.h"

namespace lumo {

// The run's result list, empty at start.
inline MA* result_head = nullptr;
inline MA* result_tail = nullptr;

// The bit every caller starts the radix sorts with.
inline constexpr int64_t radix_start_mask = 1073741824;  // bit 30

using ma_key_function = int64_t (*)(const MA&);

// Criterion keys indexed by sort_criterion; higher keys sort first.
extern const ma_key_function criterion_key[9];
// Chunk keys indexed by sort_major (entries 0..3 are null); compared for equality only.
extern const ma_key_function chunk_key[9];

// Stable MSD binary radix sort by decreasing criterion key (bits of `mask`
// down to bit 0), criterion of settings.sort_criterion.
void radix_sort(MA*& head, MA*& tail, int64_t mask);
// The same, moving runs of equal chunk key (chunk key of settings.sort_major)
// as blocks; the bit is tested on a run's first record. grouped = 0 is radix_sort.
void radix_sort_grouped(MA*& head, MA*& tail, int64_t mask, int grouped = 1);

void sort_pass_list(feature& pass);
// Merges the two passes' lists into one chunk list (the pass lists are consumed).
void merge_strand_lists(feature& fwd, feature& rev, MA*& head, MA*& tail);
// The per-chunk grouped sort (only when sort_major > 4).
void sort_chunk_list(MA*& head, MA*& tail);
// Merges a chunk list into the result list.
void MergeSort_MALists(MA* head, MA* tail);
// The end-of-run grouped sort (only for sort_major 4, 6 and 8).
void sort_result_list();

}  // namespace lumo

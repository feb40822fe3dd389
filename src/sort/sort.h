// Sorting and merging of alignment lists by the -s code.
#pragma once
#include "align/ma.h"
#include "driver/pass_record.h"

namespace lumo {

// The run's result list, empty at start.
inline MA* result_head = nullptr;
inline MA* result_tail = nullptr;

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

// Placeholder until this stage is built.
#include "sort/sort.h"

namespace lumo {

void sort_pass_list(feature&) {}
void merge_strand_lists(feature&, feature&, MA*&, MA*&) {}
void sort_chunk_list(MA*&, MA*&) {}
void MergeSort_MALists(MA*, MA*) {}
void sort_result_list() {}

}  // namespace lumo

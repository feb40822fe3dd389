// The report formats and the parameter summary.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "align/ma.h"
#include "seed/search_context.h"

namespace lumo {

// Writes the report of the result list on the report stream. With more than
// one thread, the alignments are formatted in blocks on `threads` threads and
// written in list order by the calling thread: the same bytes as on one thread.
void write_report(const SearchContext& ctx, const LocalAlignment* head, int64_t threads = 1);
// A run of consecutive printed alignments [begin, end) of the report,
// formatted together on one thread.
struct ReportBlock {
  std::size_t begin;
  std::size_t end;
};
// Whether report format `mode` walks every alignment's columns (the text of
// -d 1, the PSL block lists, the column runs of 6 to 9), at a cost that grows
// with the alignment's length; the others print one line of numbers.
bool walks_columns(int64_t mode);
// The printed alignments cut into blocks of about equal work (a share per
// alignment, plus its aligned positions `by_length`), in list order.
std::vector<ReportBlock> report_blocks(const std::vector<const LocalAlignment*>& printed, bool by_length);

void write_parameter_summary(const SearchContext& ctx);
double bit_score(int64_t score, double K, double lambda);
double evalue(int64_t m, int64_t n, int64_t score, double K, double lambda);
// Probability of the mutation counts per codon position under equal chances.
double triplet_probability(const int64_t m[3]);

}  // namespace lumo

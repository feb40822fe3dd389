// The search of the first file's records in groups: each group indexed
// together and the second file scanned once per group and strand, every
// record committed in its turn with the results of its own search.
#pragma once
#include "driver/driver.h"
#include "seed/search_context.h"
#include "sort/sort.h"

namespace lumo {

// Whether this run searches its records in groups: every record of the
// first file selected, hit criterion 2, and the scan of a query against the
// second file (two files, or one file of several records).
bool searched_in_groups(const SearchContext& ctx);

// Every record of the first file, in groups of ctx.scan's budget, merged into
// `results` in record order: the same alignments, counters, warnings and
// progress dots as the one-record-at-a-time search.
void search_in_groups(const SearchContext& ctx, StrandPass& fwd, StrandPass& rev, RunProgress& progress,
                      ResultList& results);

// Whether a pass run from the histogram `start` finds what it finds from
// `committed` (the earlier passes' counts): the threshold is raised only for
// a class of candidate scores past the -O limit whose bound lies above the
// threshold, so if no class the pass met (`own` counts) passes the limit
// with the earlier counts, the limit never acted in either run.
bool limit_untouched(const int64_t committed[64], const int64_t own[64], int64_t threshold, int64_t limit);

}  // namespace lumo

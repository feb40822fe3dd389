// The search of the first file's records in groups: each group indexed
// together and the second file scanned once per group and strand, every
// record committed in its turn with the results of its own search.
#pragma once
#include "driver/driver.h"
#include "driver/parallel_search.h"
#include "seed/search_context.h"
#include "sort/sort.h"

namespace lumo {

// Sets the group budget of ctx.scan from the -B setting (MiB): a group
// holds the records whose key lists (4 bytes per laid-out position and seed)
// and pass records fit in it; 0 searches every record alone. Call it once
// the seeds are known.
void set_group_budget(SearchContext& ctx);

// Whether this run searches its records in groups: a first file of several
// records, every one selected, and hit criterion 2.
bool searched_in_groups(const SearchContext& ctx);

// Every record of `range` of the first file, in groups of ctx.scan's budget, merged into
// `results` in record order: the same alignments, counters, warnings and
// progress dots as the one-record-at-a-time search.
void search_in_groups(const SearchContext& ctx, int64_t threads, ChunkRange range, SearchRun& run,
                      ResultList& results);

}  // namespace lumo

// One search split over several runs: the chunk ranges of the pieces, the
// partial result of a run over some chunks, and the merge of the parts into
// the report that one whole run writes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/driver.h"
#include "driver/parallel_search.h"
#include "driver/partial_result.h"

namespace lumo {

// Ranges [begin, end) of chunks of sizes `chunk_sizes`, at most `pieces` of
// them, cut at chunk boundaries where the bases before reach k / pieces of
// the whole; every chunk lies in one range.
std::vector<ChunkRange> cut_into_pieces(const std::vector<int64_t>& chunk_sizes, int64_t pieces);

// --pieces: reads the first file and prints its ranges "A-B" (1-based), one
// per line, on standard output.
int print_pieces(const RunOptions& options);

// The partial result of a run that kept its chunk lists apart.
PartialResult partial_of_run(const PreparedSearch& search, const SearchRun& run, int64_t wall_seconds);

// Writes the partial result of the run to the --partial file: under a
// temporary name beside it, renamed once complete.
void write_partial_result(const PreparedSearch& search, const SearchRun& run, int64_t wall_seconds);

// --merge: reads the parts, checks that they belong to one search and cover
// its chunks once, and writes what the whole run writes.
int merge_partial_results(RunOptions options);

}  // namespace lumo

// Whole searches run in the test's process on a context of their own: set up
// from a command line, their report written into memory.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/parallel_search.h"
#include "output/report.h"

namespace driver_test {

// A search set up from a command line; it owns its sequences.
inline void prepare(std::vector<std::string> args, lumo::PreparedSearch& p) {
  args.insert(args.begin(), "lumo");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  lumo::set_up_search(static_cast<int>(args.size()), argv.data(), p);
}

// The whole search of a context on `threads` threads, its report written
// into memory in the context's format: every alignment of the result list
// (chunks, strand, coordinates, score, statistics) in report order, the
// counters of both strands, then the report itself.
inline std::vector<std::string> search(const lumo::SearchContext& context, int64_t threads = 1) {
  lumo::SearchContext ctx = context;  // the report goes to a stream of this search's own
  char* text = nullptr;
  std::size_t size = 0;
  ctx.settings.output_stream = open_memstream(&text, &size);
  lumo::SearchRun run;
  lumo::ResultList results;
  lumo::search_chunks(ctx, threads, run, results);
  std::string counters;
  for (const lumo::PassRecord& p : run.totals) {
    for (int64_t n :
         {p.keys_removed, p.single_hits, p.chains_built, p.alignments_tested, p.alignments_detected,
          p.grouping_tests, p.alignments_linked, p.alignments_postprocessed})
      counters += std::to_string(n) + " ";
  }
  lumo::write_report(ctx, results.head);
  std::fclose(ctx.settings.output_stream);
  const std::string report(text, size);
  std::free(text);
  std::vector<std::string> lines;
  for (const lumo::LocalAlignment* a = results.head; a; a = a->next) {
    lines.push_back(std::to_string(a->query_chunk) + " " + std::to_string(a->subject_chunk) + " " +
                    std::to_string(a->reverse) + " " + std::to_string(a->query_start) + "-" +
                    std::to_string(a->query_end) + " " + std::to_string(a->subject_start) + "-" +
                    std::to_string(a->subject_end) + " " + std::to_string(a->score) + " " +
                    std::to_string(a->transitions) + " " + std::to_string(a->transversions) + " " +
                    std::to_string(a->gap_columns) + " " + std::to_string(a->entropy));
    if (a == results.tail) break;
  }
  lines.push_back(counters);
  lines.push_back(report);
  return lines;
}

}  // namespace driver_test

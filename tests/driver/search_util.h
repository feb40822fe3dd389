// Whole searches run in the test's process on a context of their own: set up
// from a command line, their report written into memory.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "output/report.h"

namespace driver_test {

// A search set up from a command line, with copies of its sequences, so that
// a later set-up (which reuses the driver's stores) cannot touch them.
struct PreparedSearch {
  std::unique_ptr<lumo::SearchContext> ctx;
  lumo::SequenceStore first;
  lumo::SequenceStore second;
  std::vector<uint8_t> reverse;
};

inline void prepare(std::vector<std::string> args, PreparedSearch& p) {
  lumo::reset_run_state();
  args.insert(args.begin(), "lumo");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  p.ctx = lumo::set_up_search(static_cast<int>(args.size()), argv.data());
  const bool one_file = p.ctx->first == p.ctx->second;
  p.first = *p.ctx->first;
  p.second = *p.ctx->second;
  p.reverse = *p.ctx->first_reverse;
  p.ctx->first = &p.first;
  p.ctx->second = one_file ? &p.first : &p.second;
  p.ctx->first_reverse = &p.reverse;
}

// The whole search of a context, its report written into memory in the
// context's format: every alignment of the result list (chunks, strand,
// coordinates, score, statistics) in report order, the counters of both
// strands, then the report itself.
inline std::vector<std::string> search(const lumo::SearchContext& context) {
  lumo::SearchContext ctx = context;  // the report goes to a stream of this search's own
  char* text = nullptr;
  std::size_t size = 0;
  ctx.settings.output_stream = open_memstream(&text, &size);
  const std::unique_ptr<lumo::StrandPass> fwd = lumo::new_strand_pass();
  const std::unique_ptr<lumo::StrandPass> rev = lumo::new_strand_pass();
  lumo::RunProgress progress;
  lumo::ResultList results;
  lumo::search_chunks(ctx, *fwd, *rev, progress, results);
  std::string counters;
  for (const lumo::StrandPass* p : {fwd.get(), rev.get()}) {
    for (int64_t n : {p->keys_removed, p->single_hits, p->chains_built, p->alignments_tested, p->alignments_detected,
                      p->grouping_tests, p->alignments_linked, p->alignments_postprocessed})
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

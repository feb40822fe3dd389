// The run settings: every option value with its default. Read-only after the
// command line, except lambda and K, which the driver fills when not given.
// The record itself is plain data; the search reads it through its context.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lumo {

struct RunSettings {
  int64_t display_mode = 1;                 // -d 0..5
  int64_t strand_mode = 2;                  // -r 0 forward, 1 reverse complement, 2 both
  int64_t mask_lowercase = 0;               // -l
  int64_t sort_code = 70;                   // -s
  int64_t sort_major = 7;                   // sort_code / 10
  int64_t sort_criterion = 0;               // sort_code % 10
  FILE* output_stream = nullptr;            // -o; null means standard output
  std::string output_name;                  // name of the -o file, for write errors
  int64_t tandem_distance = 16;             // -T
  int64_t max_output_alignments = 1000000;  // -O
  int64_t selected_chunk = 0;               // -S, 0 = all chunks of the first file
  int64_t matrix_index = 3;                 // -M
  int64_t cost_match = 5;                   // -M, -C
  int64_t cost_transversion = -4;
  int64_t cost_transition = -3;
  int64_t cost_other = -4;
  int64_t full_matrix_given = 0;  // -C with 16 values
  int64_t gap_open = -16;         // -M, -G
  int64_t gap_extend = -4;
  int64_t xdrop = 25;              // -X
  double evalue_threshold = 10.0;  // -E
  double lambda = -1.0;            // -L; negative means computed
  double K = -1.0;
  int64_t window_min = 64;  // -W
  int64_t window_max = 65536;
  double window_coefficient = 16.0;  // -w
  int64_t hit_criterion = 2;         // -c
  double entropy_min = 2.8;          // -e
  double trim_ratio = 0.001;         // -t
  int64_t mutation_percent = 25;     // -m
  int64_t indel_percent = 8;         // -i
  int64_t alpha_percent = 5;         // -a
  int64_t threads = 0;               // -P, 0 = every CPU of the affinity mask
  int64_t group_budget = 16;         // -B, MiB of key lists per group of first-file records; 0 = one at a time
  std::string file_names[2];
  int64_t file_count = 0;

  // Splitting one search over several runs.
  int64_t chunks_first = 0;         // --chunks A-B: first file chunks A..B (1-based); 0 = all
  int64_t chunks_last = 0;
  std::string partial_name;         // --partial: write a partial result there instead of a report
  bool merge = false;               // --merge: the file arguments are partial results
  std::vector<std::string> part_names;
  int64_t pieces = 0;               // --pieces N: print N chunk ranges of about equal bases

  // Derived once by the driver after the command line.
  double mutation_rate = 0.25;
  double indel_rate = 0.08;
  double alpha = 0.05;
};

// Where the report goes: the -o file, or standard output.
inline FILE* report_stream(const RunSettings& s) { return s.output_stream ? s.output_stream : stdout; }

}  // namespace lumo

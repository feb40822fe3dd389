// Fuzz target for the command line: the input is split at line ends into
// arguments. A parse either ends the process (help, version: 0; errors: 1)
// or leaves settings that all lie in their accepted ranges.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/run_settings.h"
#include "base/threads.h"
#include "driver/command_line.h"
#include "fuzz_support.h"
#include "scoring/matrix.h"
#include "seed/seed_set.h"

namespace {

constexpr int64_t int32_max = 2147483647;
constexpr std::size_t max_arguments = 64;

// The overloads keep int64_t fields in integer comparison and send double fields to the floating
// one. A NaN fails both comparisons, so a setting parsed to NaN counts as out of range.
bool within(int64_t v, int64_t lo, int64_t hi) { return lo <= v && v <= hi; }
bool within(double v, double lo, double hi) { return lo <= v && v <= hi; }

// Runs only when the parser returned normally, so every failed condition here means that it
// accepted a value it had to refuse.
void check_settings(const lumo::RunOptions& o) {
  using lumo_fuzz::require;
  const lumo::RunSettings& s = o.settings;
  // A merge given no -d writes the parts' format.
  require(within(s.display_mode, 0, 9) || (s.merge && s.display_mode == lumo::merge_keeps_display), "-d range");
  require(within(s.strand_mode, 0, 2), "-r range");
  // The tens digit is the major part and the units digit the criterion, each 0 to 8: 37 splits
  // into 3 and 7, while 39 passes the range but fails on its units digit.
  require(within(s.sort_code, 0, 89) && s.sort_code % 10 != 9, "-s range");
  require(s.sort_major == s.sort_code / 10 && s.sort_criterion == s.sort_code % 10, "-s split");
  require(within(s.tandem_distance, 0, int32_max), "-T range");
  require(within(s.max_output_alignments, 1, int32_max), "-O range");
  require(within(s.selected_chunk, 0, int32_max), "-S range");
  require(within(s.matrix_index, 0, 4), "-M range");
  require(within(s.gap_open, -100000, 0) && within(s.gap_extend, -100000, 0), "-G gives non-positive gaps");
  if (!s.full_matrix_given)
    require(s.cost_match >= 0 && s.cost_transversion <= 0 && s.cost_transition <= 0 && s.cost_other <= 0,
            "-C gives a non-negative match and non-positive mismatch costs");
  require(within(s.xdrop, 0, 100), "-X range");
  require(within(s.evalue_threshold, 1e-100, 1e10), "-E range");
  // The pair is either wholly unset (both -1) or wholly given; a single -1 fails, as it lies below
  // 1e-9.
  require((s.lambda == -1.0 && s.K == -1.0) || (within(s.lambda, 1e-9, 1e9) && within(s.K, 1e-9, 1e9)),
          "-L range");
  require(within(s.window_min, 0, int32_max) && within(s.window_max, 0, int32_max), "-W range");
  require(within(s.window_coefficient, 0.0, 1e16), "-w range");
  require(within(s.hit_criterion, 1, 2), "-c range");
  require(within(s.entropy_min, 0.0, 6.0), "-e range");
  require(within(s.trim_ratio, 0.0, 1e100), "-t range");
  require(within(s.mutation_percent, 0, 99), "-m range");
  require(within(s.alpha_percent, 1, 99), "-a range");
  require(within(s.indel_percent, 0, 100), "-i range");
  require(within(s.threads, 0, lumo::max_threads), "-P range");
  require(within(s.group_budget, 0, int32_max), "-B range");
  require(within(o.seeds.count, 1, lumo::max_seeds), "-p keeps 1..32 seeds");
  for (int64_t k = 0; k < o.seeds.count; ++k)
    for (char ch : o.seeds.pattern[k]) require(ch == '#' || ch == '@' || ch == '-', "seed symbols");
  // The conditional operator binds last: a merge needs no files and at least one part, any other
  // run one or two files and no parts.
  require(s.merge ? s.file_count == 0 && !s.part_names.empty() : within(s.file_count, 1, 2) && s.part_names.empty(),
          "one or two files, or the parts of a merge");
  // 0 and 0 stand for no range. Otherwise counting starts at 1 and the last may equal the first: 3
  // to 3 passes, 3 to 2 does not.
  require((s.chunks_first == 0 && s.chunks_last == 0) ||
              (within(s.chunks_first, 1, int32_max) && within(s.chunks_last, s.chunks_first, int32_max)),
          "--chunks range");
  require(s.selected_chunk == 0 || (s.chunks_last == 0 && s.partial_name.empty()), "--chunks and --partial with -S 0");
  require(!s.merge || (s.chunks_last == 0 && s.partial_name.empty() && s.pieces == 0), "--merge alone");
  require(within(s.pieces, 0, int32_max), "--pieces range");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Needed before the first input, because the target sees an exit of the parser as a thrown
  // process_exit.
  lumo_fuzz::install_exit_hook();
  lumo_fuzz::scratch_dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const lumo_fuzz::InScratch in_scratch;
  // Two readable files, "a" and "b"; a "-o" may have replaced either.
  lumo_fuzz::write_file("a", ">x\nACGTACGTACGTACGT\n");
  lumo_fuzz::write_file("b", "ACGT\n");

  // The program name takes one of the 64 places, so at most 63 arguments come from the input.
  std::vector<std::string> args{"lumo"};
  std::string current;
  // The extra round at i == size stores the text after the last line end, and is tested first so
  // that data[size] is never read. Empty input thus gives one empty argument, and "a\n" gives "a"
  // and "".
  for (std::size_t i = 0; i <= size && args.size() < max_arguments; ++i) {
    if (i == size || data[i] == '\n') {
      // Names with a slash could reach any folder: they become a missing path.
      if (current.find('/') != std::string::npos) current = "no_such_dir/x";
      args.push_back(current);
      current.clear();
    } else if (data[i] != '\0') {
      // NUL bytes are dropped, since an argv string would end at the first one.
      current.push_back(static_cast<char>(data[i]));
    }
  }
  // The pointers refer to the strings' own buffers, so args must be complete by now: a later
  // push_back could move them.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // The closing null follows the convention of main and is not counted in the argument count
  // passed below.
  argv.push_back(nullptr);

  // Stays -1 when the parser returns, which no accepted exit status equals.
  int status = -1;
  try {
    // The options (and their "-o" stream) go at the end of this block.
    const lumo::RunOptions options = lumo::parse_command_line(static_cast<int>(args.size()), argv.data());
    check_settings(options);
  } catch (const lumo_fuzz::process_exit& e) {
    status = e.status;
  }
  if (status != -1)
    lumo_fuzz::require(status == 0 || status == 1, "the command line ends with status 0 or 1");
  lumo_fuzz::clean_scratch({"a", "b"});
  return 0;
}

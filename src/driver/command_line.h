// The command line: option readers, the usage screen, the version and the
// command-line errors. Options are applied strictly left to right.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/run_settings.h"
#include "scoring/matrix.h"
#include "seed/seed_set.h"

namespace lumo {

inline constexpr const char* version_text = "version 1.14\n";

// The display mode of a merge given no -d: the parts' own.
inline constexpr int64_t merge_keeps_display = -1;

// What the command line sets: the settings, the seeds and the matrix that the
// costs give (the defaults before any option). It owns the "-o" stream, which
// it closes when it goes (an error ending the run included), unless
// close_output took it first.
struct RunOptions {
  RunSettings settings;
  SeedSet seeds = default_seed_set();
  ScoringMatrix matrix;

  RunOptions();
  ~RunOptions();
  RunOptions(RunOptions&& other) noexcept;
  RunOptions& operator=(RunOptions&& other) noexcept;
  RunOptions(const RunOptions&) = delete;
  RunOptions& operator=(const RunOptions&) = delete;

  // Closes the "-o" stream; false when the close failed (true without one).
  bool close_output();
};

// The usage screen with `settings` and `seeds` as defaults.
std::string usage_text(const RunSettings& settings, const SeedSet& seeds);

// "** ERROR:\n  " + the three pieces + "\n" and the usage screen showing
// `settings` and `seeds` on standard error, then exit 1.
[[noreturn]] void command_line_error(const RunSettings& settings, const SeedSet& seeds,
                                     std::string_view piece1, std::string_view piece2,
                                     std::string_view piece3);

// Value readers: `option` is the option as typed, `value` its argument; an
// error shows the usage screen of `shown`. Each ends the process with the
// matching command-line error.
int64_t read_integer_value(const RunOptions& shown, const char* option, const char* value, int64_t lo,
                           int64_t hi);
double read_real_value(const RunOptions& shown, const char* option, const char* value, double lo, double hi);
void read_integer_pair(const RunOptions& shown, const char* option, const char* value, int64_t lo1,
                       int64_t hi1, int64_t lo2, int64_t hi2, int64_t& first, int64_t& second);
void read_real_pair(const RunOptions& shown, const char* option, const char* value, double lo, double hi,
                    double& first, double& second);

// The special options.
void apply_sort_code(RunOptions& o, const char* option, const char* value);
void apply_matrix_preset(RunOptions& o, const char* option, const char* value);
void apply_costs(RunOptions& o, const char* option, const char* value);
void apply_gaps(RunOptions& o, const char* option, const char* value);
void apply_lambda_k(RunOptions& o, const char* option, const char* value);
void apply_seed_patterns(RunOptions& o, const char* option, const char* value);
void add_file_argument(RunOptions& o, const char* name);

// Reads the whole command line. Ends the process on "-h", "-v" and on every
// error, "No file found" included.
RunOptions parse_command_line(int argc, char** argv);

}  // namespace lumo

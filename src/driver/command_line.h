// The command line: option readers, the usage screen, the version and the
// command-line errors. Options are applied strictly left to right.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace lumo {

inline constexpr const char* version_text = "version 1.14\n";

// The usage screen with the current settings and seeds as defaults.
std::string usage_text();

// "** ERROR:\n  " + the three pieces + "\n" and the usage screen on standard
// error, then exit 1.
[[noreturn]] void command_line_error(std::string_view piece1, std::string_view piece2,
                                     std::string_view piece3);

// Value readers: `option` is the option as typed, `value` its argument.
// Each ends the process with the matching command-line error.
int64_t read_integer_value(const char* option, const char* value, int64_t lo, int64_t hi);
double read_real_value(const char* option, const char* value, double lo, double hi);
void read_integer_pair(const char* option, const char* value, int64_t lo1, int64_t hi1,
                       int64_t lo2, int64_t hi2, int64_t& first, int64_t& second);
void read_real_pair(const char* option, const char* value, double lo, double hi, double& first,
                    double& second);

// The special options.
void apply_sort_code(const char* option, const char* value);
void apply_matrix_preset(const char* option, const char* value);
void apply_costs(const char* option, const char* value);
void apply_gaps(const char* option, const char* value);
void apply_lambda_k(const char* option, const char* value);
void apply_seed_patterns(const char* option, const char* value);
void add_file_argument(const char* name);

// Reads the whole command line into `settings` (the default seeds and the
// default matrix must be in place). Ends the process on "-h", "-v" and on
// every error, "No file found" included.
void parse_command_line(int argc, char** argv);

}  // namespace lumo

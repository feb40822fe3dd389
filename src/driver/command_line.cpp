// Command line: option table, value readers, usage screen and errors.
#include "driver/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "base/messages.h"
#include "base/run_settings.h"
#include "base/threads.h"
#include "scoring/matrix.h"
#include "seed/seed_set.h"

namespace lumo {

namespace {

// The separator line of the usage screen: 79 blanks.
void append_blank_line(std::string& s) {
  s.append(79, ' ');
  s += '\n';
}

void appendf(std::string& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Text is formatted in a fixed buffer, so one call adds at most 511 characters. The usage screen
// is therefore built from many short calls, each well below that.
void appendf(std::string& s, const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  // vsnprintf returns the length the full text would have had, not what it stored, so a result of
  // 512 or more is cut to the 511 characters really in the buffer. A negative result is a
  // formatting error and appends nothing.
  if (n > 0) s.append(buf, static_cast<std::size_t>(n) < sizeof buf ? n : sizeof buf - 1);
}

// Joins the three pieces into one message and ends the process through command_line_error, so
// callers need no return after it. The usage screen printed with the error uses the settings as
// they stand at that moment: after "-X 30 -d 99" it shows 30 for -X.
[[noreturn]] void fail(const RunOptions& o, std::string_view piece1, std::string_view piece2,
                       std::string_view piece3) {
  command_line_error(o.settings, o.seeds, piece1, piece2, piece3);
}

// The option at argv[i] and where its value comes from: a long option written
// "--name=value" carries it, every other option takes the next argument.
struct OptionArgument {
  const RunOptions& shown;  // the usage screen of an error
  int argc;
  char** argv;
  // Refers to the loop index of parse_command_line: moving it in value() is what keeps the loop
  // from reading the value again as an option or a file name.
  int& i;
  std::string name;                    // the option as typed, without "=value"
  const char* joined_value = nullptr;  // the text after "=", if any

  // The value, or the error with the given third piece when there is none.
  const char* value(const char* missing) {
    // Tested for null, not for emptiness: "--partial=" counts as having a value, of length zero,
    // and leaves i where it is.
    if (joined_value) return joined_value;
    // The next argument is taken whatever it looks like, so "-G -16,-4" works although the value
    // begins with a dash. Each call consumes one argument, hence one call per option.
    ++i;
    if (i >= argc) fail(shown, "\"", name, missing);
    return argv[i];
  }
  // Options without a value refuse "--name=value".
  void refuse_joined_value() const {
    if (joined_value) fail(shown, "\"", name, "\" takes no value");
  }
};

// The options fall into two groups: those listed in integer_options or real_options are handled by
// these tables alone, the others need a case in the switch of apply_option.
enum class Opt {
  help, version, display, reverse, lowercase, sort, output, tandems, nb_output, nb_selected,
  matrix, costs, gaps, xdrop, expectation, lambda, windows, window, pattern, hit_criterion,
  entropy, trim, mutations, alpha, indels, threads, budget, chunks, partial, merge, pieces
};

struct OptionName {
  // Empty for an option with a long form only. It can't match by accident, because an argument
  // reaches the lookup only when it has a dash and at least one more character.
  const char* short_form;
  const char* long_form;
  Opt opt;
};

// Searched from the top for an exact match, case included: -m is the mutation rate while -M
// selects the scoring matrix, and -w, -W, -t, -T, -c and -C differ in the same way.
constexpr OptionName option_names[] = {
    {"-h", "--help", Opt::help},           {"-v", "--version", Opt::version},
    {"-d", "--display", Opt::display},     {"-r", "--reverse", Opt::reverse},
    {"-l", "--lowercase", Opt::lowercase}, {"-s", "--sort", Opt::sort},
    {"-o", "--output", Opt::output},       {"-T", "--Tandems", Opt::tandems},
    {"-O", "--nbO", Opt::nb_output},       {"-S", "--nbs", Opt::nb_selected},
    {"-M", "--Matrix", Opt::matrix},       {"-C", "--Costs", Opt::costs},
    {"-G", "--Gaps", Opt::gaps},           {"-X", "--Xdrop", Opt::xdrop},
    {"-E", "--Expectation", Opt::expectation}, {"-L", "--Lambda", Opt::lambda},
    {"-W", "--Windows", Opt::windows},     {"-w", "--window", Opt::window},
    {"-p", "--pattern", Opt::pattern},     {"-c", "--hitcriterion", Opt::hit_criterion},
    {"-e", "--entropy", Opt::entropy},     {"-t", "--trim", Opt::trim},
    {"-m", "--mutations", Opt::mutations}, {"-a", "--alpha", Opt::alpha},
    {"-i", "--indels", Opt::indels},       {"-P", "--threads", Opt::threads},
    {"-B", "--Budget", Opt::budget},
    // Long forms only: a search split over several runs.
    {"", "--chunks", Opt::chunks},         {"", "--partial", Opt::partial},
    {"", "--merge", Opt::merge},           {"", "--pieces", Opt::pieces},
};

// Upper limit of the options that have no tighter one. Values are parsed as long, so where long
// has 64 bits a value such as 3000000000 parses without error and is refused by the range check.
constexpr int64_t int32_max = 2147483647;

// The options that take one number within a range, and the setting it goes to.
struct IntegerOption {
  Opt opt;
  // A pointer to member: one loop in apply_number_option can store into whichever field the row
  // names, with no case per option.
  int64_t RunSettings::*setting;
  // Both bounds are accepted values.
  int64_t lo, hi;
};

// A new option taking one integer needs its enumerator, a row in option_names and a row here.
// Without the row here it would fall to the default case of apply_option and be ignored. The lower
// bound 1 of --pieces lets a setting of 0 mean "not given" in check_split_options, and the upper
// bound of -P is the same max_threads that thread_count clamps to.
constexpr IntegerOption integer_options[] = {
    {Opt::display, &RunSettings::display_mode, 0, 9},
    {Opt::reverse, &RunSettings::strand_mode, 0, 2},
    {Opt::tandems, &RunSettings::tandem_distance, 0, int32_max},
    {Opt::nb_output, &RunSettings::max_output_alignments, 1, int32_max},
    {Opt::nb_selected, &RunSettings::selected_chunk, 0, int32_max},
    {Opt::xdrop, &RunSettings::xdrop, 0, 100},
    {Opt::hit_criterion, &RunSettings::hit_criterion, 1, 2},
    {Opt::mutations, &RunSettings::mutation_percent, 0, 99},
    {Opt::alpha, &RunSettings::alpha_percent, 1, 99},
    {Opt::indels, &RunSettings::indel_percent, 0, 100},
    {Opt::threads, &RunSettings::threads, 0, max_threads},
    {Opt::budget, &RunSettings::group_budget, 0, int32_max},
    {Opt::pieces, &RunSettings::pieces, 1, int32_max},
};

struct RealOption {
  Opt opt;
  double RunSettings::*setting;
  double lo, hi;
};

// Each upper bound is finite, so "inf" is refused by the range check, and "nan" is refused because
// in_range is false for it.
constexpr RealOption real_options[] = {
    {Opt::expectation, &RunSettings::evalue_threshold, 1e-100, 1e10},
    {Opt::window, &RunSettings::window_coefficient, 0.0, 1e16},
    {Opt::entropy, &RunSettings::entropy_min, 0.0, 6.0},
    {Opt::trim, &RunSettings::trim_ratio, 0.0, 1e100},
};

// The "-o" files met so far. Each is opened when met, so that one that cannot
// be created is reported in command-line order, but truncated only once the
// whole command line is read and it is known not to be an input file.
struct OutputFiles {
  // The name is kept beside the stream because output_name is overwritten by the next "-o", while
  // the checks at the end still need it for their messages.
  struct Replaced {
    FILE* stream;
    std::string name;
  };
  std::vector<Replaced> replaced;  // earlier "-o" files: left created and empty
  // Has to be spelled out: declaring the copy constructor, even as deleted, suppresses the
  // implicit default constructor.
  OutputFiles() = default;
  // The destructor closes the streams, so a copy would close each of them twice.
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;
  ~OutputFiles() {
    // Only the replaced streams are closed here. The last "-o" stream belongs to RunOptions, which
    // outlives this object.
    for (Replaced& r : replaced) std::fclose(r.stream);
  }
};

void apply_output_file(RunOptions& o, const char* name, OutputFiles& outputs) {
  RunSettings& settings = o.settings;
  // Opened without O_TRUNC, so an existing file keeps its contents until finish_output_files. An
  // error further along the command line then leaves it as it was.
  const int fd = ::open(name, O_WRONLY | O_CREAT, 0666);
  // The "w" mode of fdopen does not truncate, unlike that of fopen, so wrapping the descriptor
  // keeps the contents too.
  FILE* f = fd < 0 ? nullptr : fdopen(fd, "w");
  if (!f) {
    // When fdopen fails the descriptor still belongs to the caller and has to be closed here.
    if (fd >= 0) ::close(fd);
    fail(o, "Can't create file \"", name, "\"");
  }
  // Ownership of the earlier stream passes to outputs before the setting is overwritten. With "-o
  // a -o b", a is closed by OutputFiles and b by RunOptions.
  if (settings.output_stream) outputs.replaced.push_back({settings.output_stream, settings.output_name});
  settings.output_stream = f;
  settings.output_name = name;
}

// The input files of the run: the sequence files, or the partial results of a merge.
std::vector<std::string> input_names(const RunSettings& settings) {
  // Only the first file_count entries are in use. In a merge this range is empty, as the file
  // arguments go to part_names instead.
  std::vector<std::string> names(settings.file_names, settings.file_names + settings.file_count);
  names.insert(names.end(), settings.part_names.begin(), settings.part_names.end());
  return names;
}

// The input file that is the file of `out_stat` (same device and inode,
// whatever the spelling of the names, links included); "" when none is.
std::string input_file_at(const RunSettings& settings, const struct stat& out_stat) {
  for (const std::string& in : input_names(settings)) {
    struct stat st {};
    // Standard input has no path to look up, and a name that stat cannot resolve cannot be
    // matched; both are passed over without an error.
    if (in == "-" || stat(in.c_str(), &st) != 0) continue;
    if (st.st_dev == out_stat.st_dev && st.st_ino == out_stat.st_ino) return in;
  }
  return "";
}

// Refuses an output file that is one of the input files. A terminal may
// serve as both.
void refuse_output_over_input(const RunOptions& o, FILE* out, const std::string& out_name) {
  // Asks the open stream rather than the name, so the answer concerns the very file that will be
  // written.
  struct stat out_stat {};
  // The exemption covers every character device, so /dev/null passes as well as a terminal. If
  // fstat fails there is nothing to compare and the check is skipped.
  if (fstat(fileno(out), &out_stat) != 0 || S_ISCHR(out_stat.st_mode)) return;
  const std::string in = input_file_at(o.settings, out_stat);
  if (!in.empty())
    fail(o, "output file \"", out_name,
         "\" is the same file as input file \"" + in + "\", which the report would overwrite");
}

// The partial result replaces its file at the end of the run: it may not be an input.
void refuse_partial_over_input(const RunOptions& o) {
  const std::string& name = o.settings.partial_name;
  struct stat out_stat {};
  // Works from the name, since no stream is open for the partial result at this point. A file that
  // does not exist yet makes stat fail, and then it cannot be one of the inputs.
  if (name.empty() || stat(name.c_str(), &out_stat) != 0) return;
  const std::string in = input_file_at(o.settings, out_stat);
  if (!in.empty())
    fail(o, "partial result file \"", name,
         "\" is the same file as input file \"" + in + "\", which it would replace");
}

void truncate_output(const RunOptions& o, FILE* out, const std::string& out_name) {
  struct stat out_stat {};
  // The order of the tests matters: only a regular file is truncated, as ftruncate fails on a pipe
  // or a terminal, which are valid outputs and must not raise the error.
  if (fstat(fileno(out), &out_stat) == 0 && S_ISREG(out_stat.st_mode) && ftruncate(fileno(out), 0) != 0)
    fail(o, "Can't create file \"", out_name, "\"");
}

// Once the command line is read: no output file may be an input, then every
// one is emptied as opening it for writing would have done.
void finish_output_files(const RunOptions& o, OutputFiles& outputs) {
  const RunSettings& settings = o.settings;
  refuse_partial_over_input(o);
  for (const OutputFiles::Replaced& r : outputs.replaced) refuse_output_over_input(o, r.stream, r.name);
  if (settings.output_stream) refuse_output_over_input(o, settings.output_stream, settings.output_name);
  // Truncation starts only after every output has passed the checks above. With "-o a -o b" where
  // b is an input, the run ends before a has lost its contents.
  for (const OutputFiles::Replaced& r : outputs.replaced) truncate_output(o, r.stream, r.name);
  if (settings.output_stream) truncate_output(o, settings.output_stream, settings.output_name);
}

// Reads the value of an option of integer_options or real_options into its
// setting; false, reading nothing, for every other option.
bool apply_number_option(RunOptions& o, Opt opt, OptionArgument& option, const char* no_value) {
  // Stays valid through the calls below, because value() reads the name but does not change it.
  const char* arg = option.name.c_str();
  for (const IntegerOption& n : integer_options) {
    if (n.opt != opt) continue;
    // value() is called only once the row matches. Calling it earlier would swallow the argument
    // after an option that takes no value, such as -l.
    o.settings.*n.setting = read_integer_value(o, arg, option.value(no_value), n.lo, n.hi);
    return true;
  }
  for (const RealOption& r : real_options) {
    if (r.opt != opt) continue;
    o.settings.*r.setting = read_real_value(o, arg, option.value(no_value), r.lo, r.hi);
    return true;
  }
  return false;
}

// "A-B" or "A": chunks A to B of the first file, 1-based, A no larger than B.
void apply_chunk_range(RunOptions& o, const char* option, const char* value) {
  // "3-7" gives first = 3 with end on the dash, then last = 7. "5" has no dash and keeps last =
  // first, a range of one chunk. "-5" is read whole as a negative number and fails the range check
  // below.
  char* end = nullptr;
  // Cleared once for both conversions: strtol sets errno on overflow but does not reset it on
  // success, so the single test below catches an overflow in either number.
  errno = 0;
  const long first = std::strtol(value, &end, 10);
  long last = first;
  if (end != value && *end == '-') {
    const char* second = end + 1;
    last = std::strtol(second, &end, 10);
    // With no digits after the dash, as in "3-", strtol puts end back at second. The null marks
    // that case for the test below, which would otherwise take the range for complete.
    if (end == second) end = nullptr;
  }
  // The test for the terminating zero refuses trailing text, as in "3-7x".
  if (end == value || !end || *end != '\0' || errno == ERANGE)
    fail(o, "\"", option, "\" is not followed by a chunk range <int>-<int>");
  // first needs no upper check of its own, since it cannot exceed last.
  if (first < 1 || last < first || last > int32_max)
    fail(o, "\"", option, "\" is followed by a chunk range outside the range");
  o.settings.chunks_first = first;
  // At least 1 for any accepted range, which is why check_split_options can take a nonzero
  // chunks_last as "--chunks was given".
  o.settings.chunks_last = last;
}

// The options given and how they were typed, for the checks of their combinations.
struct GivenOption {
  Opt opt;
  // Kept as typed, without "=value", so an error names -d or --display according to what the user
  // wrote.
  std::string name;
};

// Applies the option at argv[i]; may move i to the option's value.
void apply_option(RunOptions& o, int argc, char** argv, int& i, OutputFiles& outputs,
                  std::vector<GivenOption>& given) {
  // Holds references to o and i, so it sees settings changed on the way and moves the caller's
  // index. Its name starts as the whole argument and is cut below when a value is joined to it.
  OptionArgument option{o, argc, argv, i, argv[i]};
  if (option.name.starts_with("--")) {
    // Only the first "=" separates, so the value may contain others. Short options are not split:
    // "-d=3" stays whole and is refused as unknown.
    const std::size_t equals = option.name.find('=');
    if (equals != std::string::npos) {
      // Points into argv, not into option.name, so cutting the name on the next line does not
      // touch the value.
      option.joined_value = argv[i] + equals + 1;
      option.name.resize(equals);
    }
  }
  // Taken after the resize, since changing the string could invalidate the pointer.
  const char* arg = option.name.c_str();
  const OptionName* found = nullptr;
  // Within this loop o is a row of the table and hides the RunOptions parameter of the same name.
  for (const OptionName& o : option_names) {
    if (option.name == o.short_form || option.name == o.long_form) {
      found = &o;
      break;
    }
  }
  // Shows the full argument, "=value" included, rather than the cut name.
  if (!found) fail(o, "\"", argv[i], "\" is not a valid argument");
  // Recorded on every occurrence, before the value is read. check_split_options depends on this
  // list, because a setting alone can't tell a default from the same value typed by the user.
  given.push_back({found->opt, option.name});
  const char* no_value = "\" found without argument";
  // Comes first, so the switch sees only options that neither number table holds, and no value is
  // consumed twice.
  if (apply_number_option(o, found->opt, option, no_value)) return;
  RunSettings& s = o.settings;
  switch (found->opt) {
    case Opt::help:
      option.refuse_joined_value();
      // Printed as soon as the option is met: options before -h show up in the displayed defaults,
      // those after it are never read. "-X 30 -h" shows 30 for -X.
      std::fputs(usage_text(s, o.seeds).c_str(), stderr);
      std::fflush(stderr);
      // Takes the place of a break: the process ends here, so control does not run on into the
      // next case.
      exit_process(0);
    case Opt::version:
      option.refuse_joined_value();
      std::fputs(version_text, stderr);
      std::fflush(stderr);
      exit_process(0);
    case Opt::lowercase:
      option.refuse_joined_value();
      s.mask_lowercase = 1;
      break;
    case Opt::sort:
      apply_sort_code(o, arg, option.value(no_value));
      break;
    case Opt::output:
      apply_output_file(o, option.value("\" found without filename"), outputs);
      break;
    case Opt::matrix:
      apply_matrix_preset(o, arg, option.value(no_value));
      break;
    case Opt::costs:
      apply_costs(o, arg, option.value(no_value));
      break;
    case Opt::gaps:
      apply_gaps(o, arg, option.value(no_value));
      break;
    case Opt::lambda:
      apply_lambda_k(o, arg, option.value(no_value));
      break;
    case Opt::windows:
      read_integer_pair(o, arg, option.value(no_value), 0, int32_max, 0, int32_max, s.window_min,
                        s.window_max);
      break;
    case Opt::pattern:
      apply_seed_patterns(o, arg, option.value("\" found without motif"));
      break;
    case Opt::chunks:
      apply_chunk_range(o, arg, option.value(no_value));
      break;
    case Opt::partial:
      s.partial_name = option.value("\" found without filename");
      // "--partial=" gives an empty name, which the later checks would take for "--partial not
      // given".
      if (s.partial_name.empty()) fail(o, "\"", arg, "\" found without filename");
      break;
    case Opt::merge:
      option.refuse_joined_value();
      // Which arguments are partial results does not depend on this line; parse_command_line has
      // looked for --merge beforehand. The flag serves the checks and the code that uses the
      // settings.
      s.merge = true;
      break;
    default:  // the options of integer_options and real_options, read above
      break;
  }
}

// Reads "<number>,<number>" as scanning "%ld,%ld" would, without its
// undefined behaviour on overflow (an overflowing number saturates and so
// fails the range check). False unless both numbers are present.
bool scan_integer_pair(const char* text, int64_t& a, int64_t& b) {
  char* end = nullptr;
  errno = 0;
  const long x = std::strtol(text, &end, 10);
  // strtol leaves end at text when it found no digits. For "-16,-4" it stops on the comma with x =
  // -16, and the second number starts just after it.
  if (end == text || *end != ',') return false;
  const char* second = end + 1;
  const long y = std::strtol(second, &end, 10);
  if (end == second) return false;
  // The results are written only once both numbers are there, so on failure the caller's variables
  // keep their values.
  a = x;
  b = y;
  return true;
}

// The counterpart of scan_integer_pair for real numbers. strtod also accepts "nan" and "inf";
// these pass here and are left to the range check of read_real_pair.
bool scan_real_pair(const char* text, double& a, double& b) {
  char* end = nullptr;
  const double x = std::strtod(text, &end);
  if (end == text || *end != ',') return false;
  const char* second = end + 1;
  const double y = std::strtod(second, &end);
  if (end == second) return false;
  a = x;
  b = y;
  return true;
}

// The options of a split search that cannot go together, and those that a
// merge cannot take: the partial results carry the search's settings.
void check_split_options(RunOptions& o, const std::vector<GivenOption>& given) {
  RunSettings& s = o.settings;
  // A merge has its own rules and returns before the checks of a split search, which concern
  // options it has already refused.
  if (s.merge) {
    for (const GivenOption& g : given) {
      // The options a merge accepts. Any other is refused by name, in command-line order, even
      // when its value equals the default.
      if (g.opt == Opt::display || g.opt == Opt::output || g.opt == Opt::threads || g.opt == Opt::merge)
        continue;
      fail(o, "\"", g.name, "\" cannot be used with --merge: the partial results carry the search's settings");
    }
    if (s.part_names.empty()) fail(o, "\"--merge\" found without partial result files", "", "");
    // Without -d the merge writes the format the parts were searched with.
    const bool display_given =
        std::any_of(given.begin(), given.end(), [](const GivenOption& g) { return g.opt == Opt::display; });
    // display_mode is 1 both by default and after "-d 1", so only the list of given options can
    // tell whether the user asked for a format.
    if (!display_given) s.display_mode = merge_keeps_display;
    return;
  }
  // Compares with the unset values, 0 and the empty name, which the readers of these options do
  // not accept as input.
  if (s.pieces != 0 && (s.chunks_last != 0 || !s.partial_name.empty()))
    fail(o, "\"--pieces\" only prints the chunk ranges of the first file: ",
         "leave out --chunks and --partial", "");
  // "-S 0" passes, since 0 already stands for all chunks.
  if (s.selected_chunk != 0 && (s.chunks_last != 0 || !s.partial_name.empty()))
    fail(o, "\"--chunks\" and \"--partial\" search among every chunk of the first file: ",
         "leave out -S", "");
  if (!s.partial_name.empty() && s.output_stream)
    fail(o, "\"--partial\" writes a partial result, not a report: ", "leave out -o", "");
  // Known before the search: the partial result's folder takes its file.
  if (!s.partial_name.empty()) {
    const std::size_t slash = s.partial_name.rfind('/');
    // For "out/part" the slash is at 3 and the folder is "out". For "/part" it is at 0, and the
    // minimum length of 1 keeps "/" instead of an empty name. Without a slash the folder is the
    // current one.
    const std::string folder =
        slash == std::string::npos ? "." : s.partial_name.substr(0, std::max<std::size_t>(slash, 1));
    // Creating a file in a folder needs both write and search permission on it. Testing now saves
    // a long search from failing at its very end.
    if (access(folder.c_str(), W_OK | X_OK) != 0) fail(o, "Can't create file \"", s.partial_name, "\"");
  }
}

// Written so that NaN lies outside every range.
bool in_range(double v, double lo, double hi) { return lo <= v && v <= hi; }

}  // namespace

// The values shown as defaults are read from the arguments, not fixed in the text, so the screen
// follows changed defaults as well as options already applied. Lines with values go through
// appendf, the others are appended as they are.
std::string usage_text(const RunSettings& s, const SeedSet& seeds) {
  std::string u;
  u += "*  usage:\n";
  u += "  lumo [options] { file.mfas | file1.mfas file2.mfas }\n";
  u += "      (a file named - is read from standard input; long options also take --name=value)\n";
  u += "      -h       display this Help screen\n";
  u += "      -d <int>    0 : Display alignment positions (kept for compatibility)\n";
  u += "                  1 : Display alignment positions + alignments + stats (default)\n";
  u += "                  2 : Display blast-like tabular output\n";
  u += "                  3 : Display light tabular output (better for post-processing)\n";
  u += "                  4 : Display BED file output\n";
  u += "                  5 : Display PSL file output\n";
  u += "                  6 : Display PAF file output\n";
  u += "                  7 : Display MAF file output\n";
  u += "                  8 : Display SAM file output\n";
  u += "                  9 : Display BLAST+ tabular output (-outfmt 6 columns)\n";
  u += "      -r <int>    0 : process forward (query) strand\n";
  u += "                  1 : process Reverse complement strand\n";
  u += "                  2 : process both forward and Reverse complement strands (default)\n";
  u += "      -o <str> Output file\n";
  u += "      -l       mask Lowercase regions (seed algorithm only)\n";
  u += "      -s <int> Sort according to\n";
  u += "                  0 : alignment scores\n";
  u += "                  1 : entropy\n";
  u += "                  2 : mutual information (experimental)\n";
  u += "                  3 : both entropy and score\n";
  u += "                  4 : positions on the 1st file\n";
  u += "                  5 : positions on the 2nd file\n";
  u += "                  6 : alignment % id\n";
  u += "                  7 : 1st file sequence % id\n";
  u += "                  8 : 2nd file sequence % id\n";
  u += "                  10-18 : (0-8) + sort by first fasta chunks first\n";
  u += "                  20-28 : (0-8) + sort by second fasta chunks first\n";
  u += "                  30-38 : (0-8) + sort by both first/second chunks first\n";
  u += "                  40-48 : (10-18) + sort chunk results with (0-8) criterion (first fasta file)\n";
  u += "                  50-58 : (20-28) + sort chunk results with (0-8) criterion (second fasta file)\n";
  u += "                  60-68 : (30-38) + sort chunk results with (0-8) criterion (first fasta file)\n";
  u += "                  70-75 : (30-38) + sort chunk results with (0-8) criterion (second fasta file)\n";
  u += "                  80-85 : (30-38) + sort chunk results with (0-8) criterion (both fasta files)\n";
  u += "      -v       display the current Version\n";
  append_blank_line(u);
  // int64_t is not long on every platform, so values are cast to match the %ld of the format.
  appendf(u, "      -M <int> select a scoring Matrix (default %ld):\n", static_cast<long>(s.matrix_index));
  u += "               [Match,Transversion,Transition],(Gopen,Gext)\n";
  for (int row = 0; row < 5; ++row) {
    // A preset row holds match, transversion, transition, other, gap opening and gap extension.
    // The fourth value is not displayed, so the indexes below go from 2 to 4.
    const int64_t* p = scoring_presets[row];
    if (row % 2 == 0) u += "               ";
    else u += "  ";
    appendf(u, "%2ld : [%3ld,%3ld,%3ld],(%3ld,%3ld)", static_cast<long>(row), static_cast<long>(p[0]),
            static_cast<long>(p[1]), static_cast<long>(p[2]), static_cast<long>(p[4]),
            static_cast<long>(p[5]));
    // Presets are printed two to a line. Row 4 is the last and has no partner, so it ends its line
    // itself.
    if (row % 2 == 1 || row == 4) u += "\n";
  }
  u += "      -C <int>[,<int>[,<int>[,<int>]]]\n";
  u += "               reset match/mismatch/transistion/other Costs (penalties)\n";
  u += "               you can also give the 16 values of matrix (ACGT order)\n";
  u += "      -G <int>,<int> reset Gap opening/extension penalties\n";
  u += "      -L <real>,<real> reset Lambda and K parameters of Gumbel law\n";
  appendf(u, "      -X <int>  Xdrop threshold score (default %ld)\n", static_cast<long>(s.xdrop));
  appendf(u, "      -E <int>  E-value threshold (default %1.2g)\n", s.evalue_threshold);
  u += "      -e <real> low complexity filter :\n";
  u += "                minimal allowed Entropy of trinucleotide distribution\n";
  appendf(u, "                ranging between 0 (no filter) and 6 (default %1.2f)\n", s.entropy_min);
  append_blank_line(u);
  appendf(u, "      -O <int> limit number of Output alignments (default %ld)\n",
          static_cast<long>(s.max_output_alignments));
  appendf(u, "      -S <int> Select sequence from the first multi-fasta file (default %ld)\n",
          static_cast<long>(s.selected_chunk));
  u += "                 * use 0 to select the full first multi-fasta file\n";
  u += "      -T <int> forbid aligning too close regions (e.g. Tandem repeats)\n";
  appendf(u, "               valid for single sequence comparison only (default %ld bp)\n",
          static_cast<long>(s.tandem_distance));
  appendf(u, "      -P <int> number of threads, 0 for every CPU the process may use (default %ld)\n",
          static_cast<long>(s.threads));
  u += "      -B <int> memory Budget (MiB) of a group of first-file records searched\n";
  appendf(u, "               together, 0 for one record at a time (default %ld)\n",
          static_cast<long>(s.group_budget));
  u += "      --chunks <int>-<int> search only these chunks of the first file (1-based),\n";
  u += "               with the lengths, thresholds and E-values of the whole file\n";
  u += "      --partial <str> write a partial result of the search for --merge\n";
  u += "               instead of a report\n";
  u += "      --merge <str> ... write the report of partial results given in any order\n";
  u += "               (only -d, -o and -P go with it)\n";
  u += "      --pieces <int> print that many chunk ranges A-B of the first file, cut by\n";
  u += "               bases at record boundaries, and end\n";
  append_blank_line(u);
  u += "      -p <str> seed Pattern(s)\n";
  u += "                 * use '#' for match\n";
  u += "                 * use '@' for match or transition\n";
  u += "                 * use '-' or '_' for joker\n";
  appendf(u, "                 * use ',' for seed separator (max: %ld seeds)\n", static_cast<long>(max_seeds));
  u += "                 - example with one seed :\n";
  u += "                    lumo file.fas -p  \"#@#--##--#-##@#\"\n";
  u += "                 - example with two complementary seeds :\n";
  u += "                    lumo file.fas -p \"##-#-#@#-##@-##,##@#--@--##-#--###\"\n";
  u += "                 (default  \"";
  // Joins the patterns with commas and puts the closing quote after the last, the same form that
  // -p takes.
  for (int64_t k = 0; k < seeds.count; ++k) {
    u += seeds.pattern[k];
    u += (k + 1 < seeds.count) ? "," : "\"";
  }
  u += ")\n";
  appendf(u, "      -c <int> seed hit Criterion : 1 or 2 seeds to consider a hit (default %ld)\n",
          static_cast<long>(s.hit_criterion));
  append_blank_line(u);
  u += "      -t <real> Trim out over-represented seeds codes\n";
  appendf(u, "                ranging between 0.0 (no trim) and +inf (default %1.2g)\n", s.trim_ratio);
  // The percent sign is doubled because appendf treats the text as a format. Lines added with +=
  // are plain text and need only one.
  appendf(u, "      -a <int> statistical tolerance Alpha (%%) (default %ld%%)\n",
          static_cast<long>(s.alpha_percent));
  appendf(u, "      -i <int> Indel rate (%%)                  (default %ld%%)\n",
          static_cast<long>(s.indel_percent));
  appendf(u, "      -m <int> Mutation rate (%%)               (default %ld%%)\n",
          static_cast<long>(s.mutation_percent));
  append_blank_line(u);
  u += "      -W <int>,<int> Window <min,max> range for post-processing and grouping\n";
  appendf(u, "                     alignments (default <%ld,%ld>)\n", static_cast<long>(s.window_min),
          static_cast<long>(s.window_max));
  u += "      -w <real> Window size coefficient for post-processing and grouping\n";
  appendf(u, "                alignments (default %g)\n", s.window_coefficient);
  u += "                NOTE : -w 0 disables post-processing\n";
  return u;
}

void command_line_error(const RunSettings& settings, const SeedSet& seeds, std::string_view piece1,
                        std::string_view piece2, std::string_view piece3) {
  // Sends out what is pending on standard output first, so that it comes before the error when
  // both go to the same place.
  std::fflush(stdout);
  std::string m = "** ERROR:\n  ";
  m += piece1;
  m += piece2;
  m += piece3;
  m += "\n";
  m += usage_text(settings, seeds);
  // The message and the usage screen are put together beforehand and written in one call, not
  // piece by piece.
  std::fwrite(m.data(), 1, m.size(), stderr);
  std::fflush(stderr);
  // Ends the run with status 1. fail() is declared noreturn and rests on this call, and so do the
  // readers that go on without a return after an error.
  exit_process(1);
}

int64_t read_integer_value(const RunOptions& shown, const char* option, const char* value, int64_t lo,
                           int64_t hi) {
  // strtol reports overflow through errno but does not clear it on success; an old ERANGE would
  // otherwise refuse a good number.
  errno = 0;
  const long v = std::strtol(value, nullptr, 10);
  if (errno == ERANGE)
    fail(shown, "\"", option, "\" is not followed by an integer or by an integer outside the range");
  // Both bounds are allowed: with 0 to 9, 9 is accepted and 10 refused.
  if (v < lo || v > hi) fail(shown, "\"", option, "\" is followed by an integer outside the range");
  return v;
}

double read_real_value(const RunOptions& shown, const char* option, const char* value, double lo, double hi) {
  errno = 0;
  const double v = std::strtod(value, nullptr);
  // ERANGE stands for a number too large for a double, such as 1e400, and may also be reported for
  // one too close to zero, such as 1e-400.
  if (errno == ERANGE) fail(shown, "\"", option, "\" is not followed by a double");
  if (!in_range(v, lo, hi)) fail(shown, "\"", option, "\" is followed by a double outside the range");
  return v;
}

void read_integer_pair(const RunOptions& shown, const char* option, const char* value, int64_t lo1,
                       int64_t hi1, int64_t lo2, int64_t hi2, int64_t& first, int64_t& second) {
  // The numbers are read into locals and stored only when both are in range, so after an error the
  // usage screen still shows the earlier settings.
  int64_t a = 0, b = 0;
  if (!scan_integer_pair(value, a, b)) fail(shown, "\"", option, "\" is not followed by an <int>,<int>");
  // Each number has its own bounds. One that overflows long comes back from scan_integer_pair as
  // the largest or smallest long, and fails here as long as the bounds lie inside those limits.
  if (a < lo1 || a > hi1 || b < lo2 || b > hi2)
    fail(shown, "\"", option, "\" is followed by integers  outside the range");
  first = a;
  second = b;
}

void read_real_pair(const RunOptions& shown, const char* option, const char* value, double lo, double hi,
                    double& first, double& second) {
  double a = 0.0, b = 0.0;
  if (!scan_real_pair(value, a, b)) fail(shown, "\"", option, "\" is not followed by an <real>,<real>");
  // One range serves both numbers. The test is written through in_range so that "nan", which
  // scan_real_pair accepts, is refused.
  if (!in_range(a, lo, hi) || !in_range(b, lo, hi))
    fail(shown, "\"", option, "\" is followed by integers outside the range");
  first = a;
  second = b;
}

void apply_sort_code(RunOptions& o, const char* option, const char* value) {
  const int64_t code = read_integer_value(o, option, value, 0, 89);
  // The units digit is the criterion, 0 to 8, so 9, 19 and so on up to 89 name none and are
  // refused although they lie within the range.
  if (code % 10 == 9) fail(o, "\"", option, "\" is followed by integers outside the range");
  // The three fields must agree and are set together: 73 gives major 7 and criterion 3, and the
  // default 70 gives 7 and 0.
  o.settings.sort_code = code;
  o.settings.sort_major = code / 10;
  o.settings.sort_criterion = code % 10;
}

void apply_matrix_preset(RunOptions& o, const char* option, const char* value) {
  RunSettings& s = o.settings;
  // The range 0 to 4 also guards the index into scoring_presets on the next line.
  s.matrix_index = read_integer_value(o, option, value, 0, 4);
  const int64_t* p = scoring_presets[s.matrix_index];
  s.cost_match = p[0];
  s.cost_transversion = p[1];
  s.cost_transition = p[2];
  s.cost_other = p[3];
  // A preset replaces the gap costs too, so the order of options counts: "-M 1 -G -20,-5" keeps
  // the given gaps, while "-G -20,-5 -M 1" loses them.
  s.gap_open = p[4];
  s.gap_extend = p[5];
  // Cancels an earlier -C with 16 values, since the matrix is built again from the four costs.
  s.full_matrix_given = 0;
  build_substitution_matrix(o.matrix, s.cost_match, s.cost_transversion, s.cost_transition, s.cost_other);
}

void apply_costs(RunOptions& o, const char* option, const char* value) {
  RunSettings& s = o.settings;
  int64_t values[16] = {};
  // Follows the order in which the values are given, so the first four can be stored as they are
  // read.
  int64_t* const costs[4] = {&s.cost_match, &s.cost_transversion, &s.cost_transition, &s.cost_other};
  int64_t count = 0;
  const char* piece = value;
  while (true) {
    // Tested before storing: sixteen values fill the array, and a seventeenth ends the run instead
    // of being written past its end.
    if (count == 16) fail(o, " -\"", option, "\" has too many arguments");
    errno = 0;
    const long v = std::strtol(piece, nullptr, 10);
    if (errno == ERANGE) fail(o, "\"", option, "\" is not followed by a list of integers");
    values[count] = v;
    // Written straight into the settings. Costs that are not given keep their earlier value for
    // now and are derived from the given ones further down.
    if (count < 4) *costs[count] = v;
    ++count;
    // strtol stops at the comma by itself; this search finds the start of the next piece, or the
    // end of the list.
    const char* comma = std::strchr(piece, ',');
    if (!comma) break;
    piece = comma + 1;
  }
  if (count == 16) {
    // With 16 values the matrix is taken as given: no sign is changed and no cost is derived.
    fill_substitution_matrix(o.matrix, values);
    s.full_matrix_given = 1;
    return;
  }
  if (count > 4) fail(o, " -\"", option, "\" has an incorrect number of arguments");

  if (s.cost_match < 0) {
    s.cost_match = magnitude(s.cost_match);
    warning("match costs are converted into positive value");
  }
  // One positive value is enough to convert all three. This runs before the missing costs are
  // derived, so that they copy values of the right sign: "5,4" first turns transversion into -4,
  // then gives transition and other -4 as well.
  if (s.cost_transversion > 0 || s.cost_transition > 0 || s.cost_other > 0) {
    warning("mismatch costs (transition/transversion/other) are converted into negative values");
    s.cost_transversion = -magnitude(s.cost_transversion);
    s.cost_transition = -magnitude(s.cost_transition);
    s.cost_other = -magnitude(s.cost_other);
  }
  // "5" gives 5,-5,-5,-5; "5,-4" gives 5,-4,-4,-4; "5,-4,-3" gives 5,-4,-3,-4, where other follows
  // transversion and not transition. Four values are used as they are.
  if (count == 1) {
    s.cost_transversion = s.cost_transition = s.cost_other = -s.cost_match;
  } else if (count == 2) {
    s.cost_transition = s.cost_other = s.cost_transversion;
  } else if (count == 3) {
    s.cost_other = s.cost_transversion;
  }
  s.full_matrix_given = 0;
  // The matrix is derived from the four costs, so it has to be rebuilt whenever they change and
  // only once their final signs and values are known.
  build_substitution_matrix(o.matrix, s.cost_match, s.cost_transversion, s.cost_transition, s.cost_other);
}

void apply_gaps(RunOptions& o, const char* option, const char* value) {
  RunSettings& s = o.settings;
  read_integer_pair(o, option, value, -100000, 100000, -100000, 100000, s.gap_open, s.gap_extend);
  // Gap costs are kept as zero or negative scores: "16,4" is accepted with a warning and stored as
  // -16 and -4. The substitution matrix holds no gap cost and needs no rebuild.
  if (s.gap_open > 0 || s.gap_extend > 0) {
    warning("gaps costs are converted into negative values");
    s.gap_open = -magnitude(s.gap_open);
    s.gap_extend = -magnitude(s.gap_extend);
  }
}

void apply_lambda_k(RunOptions& o, const char* option, const char* value) {
  // The lower bound is above zero, so a given lambda can't be mistaken for the negative default
  // that means "computed".
  read_real_pair(o, option, value, 1e-9, 1e9, o.settings.lambda, o.settings.K);
}

void apply_seed_patterns(RunOptions& o, const char* option, const char* value) {
  const char* no_symbol = "\"  doesn't have any \"#\" or \"@\" symbol";
  // Looks at the whole value first, so a text without any symbol is reported in full. The loop
  // further down then checks each seed alone.
  if (!std::strchr(value, '#') && !std::strchr(value, '@')) fail(o, " pattern \"", value, no_symbol);
  std::vector<std::string> patterns;
  const char* piece = value;
  while (true) {
    const char* comma = std::strchr(piece, ',');
    // A comma after the seed that fills the last place means that one more follows. Exactly
    // max_seeds seeds have no such comma and are accepted.
    if (patterns.size() + 1 == static_cast<std::size_t>(max_seeds) && comma)
      fail(o, " pattern \"", option, "\" has too many seeds");
    // Two commas in a row, or one at the end, give an empty piece; it is kept here so that the
    // check below refuses it.
    patterns.emplace_back(piece, comma ? static_cast<std::size_t>(comma - piece) : std::strlen(piece));
    if (!comma) break;
    piece = comma + 1;
  }
  // A seed without '#' or '@' (an empty piece included) gives every window
  // the same key: it floods the scan with hits, and when it leads the seed
  // order (shortest span first) its weight 0 shrinks the chaining windows.
  for (const std::string& p : patterns)
    if (p.find_first_of("#@") == std::string::npos) fail(o, " pattern \"", p, no_symbol);
  // Goes through every slot, not just the given ones, so patterns left from the default or from an
  // earlier -p are cleared. Nothing in o.seeds changes before all checks have passed.
  for (int64_t k = 0; k < max_seeds; ++k)
    o.seeds.pattern[k] = k < static_cast<int64_t>(patterns.size()) ? patterns[k] : std::string();
  o.seeds.count = static_cast<int64_t>(patterns.size());
  // Comes last, once the patterns and their count are both in place.
  init_seed_patterns(o.seeds);
}

void add_file_argument(RunOptions& o, const char* name) {
  RunSettings& s = o.settings;
  // file_names has two places; this test is what keeps the writes below within them.
  if (s.file_count >= 2) fail(o, "Too many files : \"", name, "\" is the third one ...");
  // "-" is standard input, which can be read only once.
  if (std::strcmp(name, "-") == 0) {
    // Only the second file can repeat the first, so comparing with file_names[0] is enough.
    if (s.file_count == 1 && s.file_names[0] == "-")
      fail(o, "\"", name, "\" (standard input) can be given for one file only");
    s.file_names[s.file_count] = name;
    ++s.file_count;
    return;
  }
  // A FIFO is only checked for permission: opening it here would take its
  // writer's data away from the reader, which opens it again later.
  struct stat named {};
  // stat looks at the file without opening it, so the pipe is recognised before the fopen below
  // could touch it.
  if (stat(name, &named) == 0 && S_ISFIFO(named.st_mode)) {
    if (access(name, R_OK) != 0) fail(o, "Can't open file \"", name, "\"");
    // A pipe is read only once: named twice, the second read would wait for
    // a writer for ever.
    struct stat first {};
    // A first file named "-" is standard input and not a path, so it is left out. Device and inode
    // are compared, which also finds the same pipe under two different names.
    if (s.file_count == 1 && s.file_names[0] != "-" && stat(s.file_names[0].c_str(), &first) == 0 &&
        first.st_dev == named.st_dev && first.st_ino == named.st_ino)
      fail(o, "input files \"", s.file_names[0],
           "\" and \"" + std::string(name) + "\" are the same pipe, which can be read only once");
    s.file_names[s.file_count] = name;
    ++s.file_count;
    return;
  }
  // Opened only to prove that it can be read; a directory opens but cannot be read.
  FILE* f = std::fopen(name, "r");
  if (!f) fail(o, "Can't open file \"", name, "\"");
  struct stat st {};
  // fopen in mode "r" succeeds on a directory, and the failure would only come at the first read.
  // Asking for the type here reports it with the other command-line errors.
  const bool is_directory = fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
  std::fclose(f);
  if (is_directory) fail(o, "Can't open file \"", name, "\"");
  s.file_names[s.file_count] = name;
  ++s.file_count;
}

RunOptions::RunOptions() {
  // The matrix is derived from the costs, so it is built from the defaults here; without -M or -C
  // on the command line nothing else in the parsing would fill it.
  build_substitution_matrix(matrix, settings.cost_match, settings.cost_transversion, settings.cost_transition,
                            settings.cost_other);
}

// Drops the result of the close, so a caller who must know whether the report was written
// completely has to call close_output itself first.
RunOptions::~RunOptions() { close_output(); }

RunOptions::RunOptions(RunOptions&& other) noexcept
    : settings(std::move(other.settings)), seeds(std::move(other.seeds)), matrix(other.matrix) {
  // Copying the pointer leaves both objects with the same stream. Clearing it in the source keeps
  // a single owner, as closing a stream twice is undefined.
  other.settings.output_stream = nullptr;
}

RunOptions& RunOptions::operator=(RunOptions&& other) noexcept {
  if (this != &other) {
    // The stream held so far must be closed before its pointer is overwritten, or it would leak.
    // The test for self-assignment keeps an object from closing the stream it is about to keep.
    close_output();
    settings = std::move(other.settings);
    seeds = std::move(other.seeds);
    matrix = other.matrix;
    other.settings.output_stream = nullptr;
  }
  return *this;
}

bool RunOptions::close_output() {
  // With nothing to close, a second call included, the answer is true.
  if (!settings.output_stream) return true;
  // fclose writes out what is still buffered, so a full disk may show up only here.
  const int closed = std::fclose(settings.output_stream);
  // Cleared even when the close failed, since the stream may not be used after fclose in either
  // case.
  settings.output_stream = nullptr;
  return closed == 0;
}

RunOptions parse_command_line(int argc, char** argv) {
  RunOptions o;
  // Declared after o and so destroyed first: it closes the replaced streams, and o keeps the last
  // one.
  OutputFiles outputs;
  std::vector<GivenOption> given;
  // With --merge anywhere, the file arguments are partial results.
  bool merging = false;
  // A pass of its own before the main loop, so that in "part1 --merge part2" part1 is already
  // taken as a partial result and not as a sequence file.
  for (int i = 1; i < argc; ++i) merging = merging || std::strcmp(argv[i], "--merge") == 0;
  for (int i = 1; i < argc; ++i) {
    // A lone "-" is a file argument, standard input, and not an option. apply_option may move i
    // past the value it takes.
    if (argv[i][0] == '-' && argv[i][1] != '\0') apply_option(o, argc, argv, i, outputs, given);
    else if (merging) o.settings.part_names.emplace_back(argv[i]);
    else add_file_argument(o, argv[i]);
  }
  // Runs before finish_output_files, so a refused combination of options leaves the contents of
  // existing output files alone.
  check_split_options(o, given);
  // A merge is left out because check_split_options has already required at least one partial
  // result.
  if (o.settings.file_count == 0 && !o.settings.merge)
    fail(o, "No file found", " ... ", "give at least one file ...");
  // Must stay the last step: it empties the output files, and each check of the command line that
  // can end the run comes before that.
  finish_output_files(o, outputs);
  return o;
}

}  // namespace lumo

// Command line: option table, value readers, usage screen and errors.
#include "driver/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/messages.h"
#include "base/run_settings.h"
#include "scoring/matrix.h"
#include "seed/seed_set.h"

namespace lumo {

namespace {

const std::string blank_line(79, ' ');

void appendf(std::string& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& s, const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n > 0) s.append(buf, static_cast<std::size_t>(n) < sizeof buf ? n : sizeof buf - 1);
}

// The option at argv[i] and where its value comes from: a long option written
// "--name=value" carries it, every other option takes the next argument.
struct OptionArgument {
  int argc;
  char** argv;
  int& i;
  std::string name;                    // the option as typed, without "=value"
  const char* joined_value = nullptr;  // the text after "=", if any

  // The value, or the error with the given third piece when there is none.
  const char* value(const char* missing) {
    if (joined_value) return joined_value;
    ++i;
    if (i >= argc) command_line_error("\"", name, missing);
    return argv[i];
  }
  // Options without a value refuse "--name=value".
  void refuse_joined_value() const {
    if (joined_value) command_line_error("\"", name, "\" takes no value");
  }
};

enum class Opt {
  help, version, display, reverse, lowercase, sort, output, tandems, nb_output, nb_selected,
  matrix, costs, gaps, xdrop, expectation, lambda, windows, window, pattern, hit_criterion,
  entropy, trim, mutations, alpha, indels
};

struct OptionName {
  const char* short_form;
  const char* long_form;
  Opt opt;
};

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
    {"-i", "--indels", Opt::indels},
};

constexpr int64_t int32_max = 2147483647;

// The "-o" files met so far. Each is opened when met, so that one that cannot
// be created is reported in command-line order, but truncated only once the
// whole command line is read and it is known not to be an input file.
struct OutputFiles {
  struct Replaced {
    FILE* stream;
    std::string name;
  };
  std::vector<Replaced> replaced;  // earlier "-o" files: left created and empty
  OutputFiles() = default;
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;
  ~OutputFiles() {
    for (Replaced& r : replaced) std::fclose(r.stream);
  }
};

void apply_output_file(const char* name, OutputFiles& outputs) {
  const int fd = ::open(name, O_WRONLY | O_CREAT, 0666);
  FILE* f = fd < 0 ? nullptr : fdopen(fd, "w");
  if (!f) {
    if (fd >= 0) ::close(fd);
    command_line_error("Can't create file \"", name, "\"");
  }
  if (settings.output_stream) outputs.replaced.push_back({settings.output_stream, settings.output_name});
  settings.output_stream = f;
  settings.output_name = name;
}

// Refuses an output file that is one of the input files: same device and
// inode, whatever the spelling of the names (links included). A terminal may
// serve as both.
void refuse_output_over_input(FILE* out, const std::string& out_name) {
  struct stat o {};
  if (fstat(fileno(out), &o) != 0 || S_ISCHR(o.st_mode)) return;
  for (int64_t k = 0; k < settings.file_count; ++k) {
    const std::string& in = settings.file_names[k];
    struct stat st {};
    if (in == "-" || stat(in.c_str(), &st) != 0) continue;
    if (st.st_dev == o.st_dev && st.st_ino == o.st_ino)
      command_line_error("output file \"", out_name,
                         "\" is the same file as input file \"" + in + "\", which the report would overwrite");
  }
}

void truncate_output(FILE* out, const std::string& out_name) {
  struct stat o {};
  if (fstat(fileno(out), &o) == 0 && S_ISREG(o.st_mode) && ftruncate(fileno(out), 0) != 0)
    command_line_error("Can't create file \"", out_name, "\"");
}

// Once the command line is read: no output file may be an input, then every
// one is emptied as opening it for writing would have done.
void finish_output_files(OutputFiles& outputs) {
  for (const OutputFiles::Replaced& r : outputs.replaced) refuse_output_over_input(r.stream, r.name);
  if (settings.output_stream) refuse_output_over_input(settings.output_stream, settings.output_name);
  for (const OutputFiles::Replaced& r : outputs.replaced) truncate_output(r.stream, r.name);
  if (settings.output_stream) truncate_output(settings.output_stream, settings.output_name);
}

// Applies the option at argv[i]; may move i to the option's value.
void apply_option(int argc, char** argv, int& i, OutputFiles& outputs) {
  OptionArgument option{argc, argv, i, argv[i]};
  if (option.name.starts_with("--")) {
    const std::size_t equals = option.name.find('=');
    if (equals != std::string::npos) {
      option.joined_value = argv[i] + equals + 1;
      option.name.resize(equals);
    }
  }
  const char* arg = option.name.c_str();
  const OptionName* found = nullptr;
  for (const OptionName& o : option_names) {
    if (option.name == o.short_form || option.name == o.long_form) {
      found = &o;
      break;
    }
  }
  if (!found) command_line_error("\"", argv[i], "\" is not a valid argument");
  const char* no_value = "\" found without argument";
  RunSettings& s = settings;
  switch (found->opt) {
    case Opt::help:
      option.refuse_joined_value();
      std::fputs(usage_text().c_str(), stderr);
      std::fflush(stderr);
      exit_process(0);
    case Opt::version:
      option.refuse_joined_value();
      std::fputs(version_text, stderr);
      std::fflush(stderr);
      exit_process(0);
    case Opt::display:
      s.display_mode = read_integer_value(arg, option.value(no_value), 0, 9);
      break;
    case Opt::reverse:
      s.strand_mode = read_integer_value(arg, option.value(no_value), 0, 2);
      break;
    case Opt::lowercase:
      option.refuse_joined_value();
      s.mask_lowercase = 1;
      break;
    case Opt::sort:
      apply_sort_code(arg, option.value(no_value));
      break;
    case Opt::output:
      apply_output_file(option.value("\" found without filename"), outputs);
      break;
    case Opt::tandems:
      s.tandem_distance = read_integer_value(arg, option.value(no_value), 0, int32_max);
      break;
    case Opt::nb_output:
      s.max_output_alignments =
          read_integer_value(arg, option.value(no_value), 1, int32_max);
      break;
    case Opt::nb_selected:
      s.selected_chunk = read_integer_value(arg, option.value(no_value), 0, int32_max);
      break;
    case Opt::matrix:
      apply_matrix_preset(arg, option.value(no_value));
      break;
    case Opt::costs:
      apply_costs(arg, option.value(no_value));
      break;
    case Opt::gaps:
      apply_gaps(arg, option.value(no_value));
      break;
    case Opt::xdrop:
      s.xdrop = read_integer_value(arg, option.value(no_value), 0, 100);
      break;
    case Opt::expectation:
      s.evalue_threshold = read_real_value(arg, option.value(no_value), 1e-100, 1e10);
      break;
    case Opt::lambda:
      apply_lambda_k(arg, option.value(no_value));
      break;
    case Opt::windows:
      read_integer_pair(arg, option.value(no_value), 0, int32_max, 0, int32_max,
                        s.window_min, s.window_max);
      break;
    case Opt::window:
      s.window_coefficient = read_real_value(arg, option.value(no_value), 0.0, 1e16);
      break;
    case Opt::pattern:
      apply_seed_patterns(arg, option.value("\" found without motif"));
      break;
    case Opt::hit_criterion:
      s.hit_criterion = read_integer_value(arg, option.value(no_value), 1, 2);
      break;
    case Opt::entropy:
      s.entropy_min = read_real_value(arg, option.value(no_value), 0.0, 6.0);
      break;
    case Opt::trim:
      s.trim_ratio = read_real_value(arg, option.value(no_value), 0.0, 1e100);
      break;
    case Opt::mutations:
      s.mutation_percent = read_integer_value(arg, option.value(no_value), 0, 99);
      break;
    case Opt::alpha:
      s.alpha_percent = read_integer_value(arg, option.value(no_value), 1, 99);
      break;
    case Opt::indels:
      s.indel_percent = read_integer_value(arg, option.value(no_value), 0, 100);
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
  if (end == text || *end != ',') return false;
  const char* second = end + 1;
  const long y = std::strtol(second, &end, 10);
  if (end == second) return false;
  a = x;
  b = y;
  return true;
}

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

// Written so that NaN lies outside every range.
bool in_range(double v, double lo, double hi) { return lo <= v && v <= hi; }

}  // namespace

std::string usage_text() {
  const RunSettings& s = settings;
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
  u += blank_line + "\n";
  appendf(u, "      -M <int> select a scoring Matrix (default %ld):\n", static_cast<long>(s.matrix_index));
  u += "               [Match,Transversion,Transition],(Gopen,Gext)\n";
  for (int row = 0; row < 5; ++row) {
    const int64_t* p = scoring_presets[row];
    if (row % 2 == 0) u += "               ";
    else u += "  ";
    appendf(u, "%2ld : [%3ld,%3ld,%3ld],(%3ld,%3ld)", static_cast<long>(row), static_cast<long>(p[0]),
            static_cast<long>(p[1]), static_cast<long>(p[2]), static_cast<long>(p[4]),
            static_cast<long>(p[5]));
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
  u += blank_line + "\n";
  appendf(u, "      -O <int> limit number of Output alignments (default %ld)\n",
          static_cast<long>(s.max_output_alignments));
  appendf(u, "      -S <int> Select sequence from the first multi-fasta file (default %ld)\n",
          static_cast<long>(s.selected_chunk));
  u += "                 * use 0 to select the full first multi-fasta file\n";
  u += "      -T <int> forbid aligning too close regions (e.g. Tandem repeats)\n";
  appendf(u, "               valid for single sequence comparison only (default %ld bp)\n",
          static_cast<long>(s.tandem_distance));
  u += blank_line + "\n";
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
  for (int64_t k = 0; k < gv_nb_seeds; ++k) {
    u += gv_seed_pattern[k];
    u += (k + 1 < gv_nb_seeds) ? "," : "\"";
  }
  u += ")\n";
  appendf(u, "      -c <int> seed hit Criterion : 1 or 2 seeds to consider a hit (default %ld)\n",
          static_cast<long>(s.hit_criterion));
  u += blank_line + "\n";
  u += "      -t <real> Trim out over-represented seeds codes\n";
  appendf(u, "                ranging between 0.0 (no trim) and +inf (default %1.2g)\n", s.trim_ratio);
  appendf(u, "      -a <int> statistical tolerance Alpha (%%) (default %ld%%)\n",
          static_cast<long>(s.alpha_percent));
  appendf(u, "      -i <int> Indel rate (%%)                  (default %ld%%)\n",
          static_cast<long>(s.indel_percent));
  appendf(u, "      -m <int> Mutation rate (%%)               (default %ld%%)\n",
          static_cast<long>(s.mutation_percent));
  u += blank_line + "\n";
  u += "      -W <int>,<int> Window <min,max> range for post-processing and grouping\n";
  appendf(u, "                     alignments (default <%ld,%ld>)\n", static_cast<long>(s.window_min),
          static_cast<long>(s.window_max));
  u += "      -w <real> Window size coefficient for post-processing and grouping\n";
  appendf(u, "                alignments (default %g)\n", s.window_coefficient);
  u += "                NOTE : -w 0 disables post-processing\n";
  return u;
}

void command_line_error(std::string_view piece1, std::string_view piece2, std::string_view piece3) {
  std::fflush(stdout);
  std::string m = "** ERROR:\n  ";
  m += piece1;
  m += piece2;
  m += piece3;
  m += "\n";
  m += usage_text();
  std::fwrite(m.data(), 1, m.size(), stderr);
  std::fflush(stderr);
  exit_process(1);
}

int64_t read_integer_value(const char* option, const char* value, int64_t lo, int64_t hi) {
  errno = 0;
  const long v = std::strtol(value, nullptr, 10);
  if (errno == ERANGE)
    command_line_error("\"", option, "\" is not followed by an integer or by an integer outside the range");
  if (v < lo || v > hi) command_line_error("\"", option, "\" is followed by an integer outside the range");
  return v;
}

double read_real_value(const char* option, const char* value, double lo, double hi) {
  errno = 0;
  const double v = std::strtod(value, nullptr);
  if (errno == ERANGE) command_line_error("\"", option, "\" is not followed by a double");
  if (!in_range(v, lo, hi)) command_line_error("\"", option, "\" is followed by a double outside the range");
  return v;
}

void read_integer_pair(const char* option, const char* value, int64_t lo1, int64_t hi1, int64_t lo2,
                       int64_t hi2, int64_t& first, int64_t& second) {
  int64_t a = 0, b = 0;
  if (!scan_integer_pair(value, a, b)) command_line_error("\"", option, "\" is not followed by an <int>,<int>");
  if (a < lo1 || a > hi1 || b < lo2 || b > hi2)
    command_line_error("\"", option, "\" is followed by integers  outside the range");
  first = a;
  second = b;
}

void read_real_pair(const char* option, const char* value, double lo, double hi, double& first,
                    double& second) {
  double a = 0.0, b = 0.0;
  if (!scan_real_pair(value, a, b)) command_line_error("\"", option, "\" is not followed by an <real>,<real>");
  if (!in_range(a, lo, hi) || !in_range(b, lo, hi))
    command_line_error("\"", option, "\" is followed by integers outside the range");
  first = a;
  second = b;
}

void apply_sort_code(const char* option, const char* value) {
  const int64_t code = read_integer_value(option, value, 0, 89);
  if (code % 10 == 9) command_line_error("\"", option, "\" is followed by integers outside the range");
  settings.sort_code = code;
  settings.sort_major = code / 10;
  settings.sort_criterion = code % 10;
}

void apply_matrix_preset(const char* option, const char* value) {
  RunSettings& s = settings;
  s.matrix_index = read_integer_value(option, value, 0, 4);
  const int64_t* p = scoring_presets[s.matrix_index];
  s.cost_match = p[0];
  s.cost_transversion = p[1];
  s.cost_transition = p[2];
  s.cost_other = p[3];
  s.gap_open = p[4];
  s.gap_extend = p[5];
  s.full_matrix_given = 0;
  build_substitution_matrix(substitution_matrix, settings.cost_match, settings.cost_transversion,
                          settings.cost_transition, settings.cost_other);
}

void apply_costs(const char* option, const char* value) {
  RunSettings& s = settings;
  int64_t values[16] = {};
  int64_t* const costs[4] = {&s.cost_match, &s.cost_transversion, &s.cost_transition, &s.cost_other};
  int64_t count = 0;
  const char* piece = value;
  while (true) {
    if (count == 16) command_line_error(" -\"", option, "\" has too many arguments");
    errno = 0;
    const long v = std::strtol(piece, nullptr, 10);
    if (errno == ERANGE) command_line_error("\"", option, "\" is not followed by a list of integers");
    values[count] = v;
    if (count < 4) *costs[count] = v;
    ++count;
    const char* comma = std::strchr(piece, ',');
    if (!comma) break;
    piece = comma + 1;
  }
  if (count == 16) {
    fill_substitution_matrix(substitution_matrix, values);
    s.full_matrix_given = 1;
    return;
  }
  if (count > 4) command_line_error(" -\"", option, "\" has an incorrect number of arguments");

  if (s.cost_match < 0) {
    s.cost_match = magnitude(s.cost_match);
    warning("match costs are converted into positive value");
  }
  if (s.cost_transversion > 0 || s.cost_transition > 0 || s.cost_other > 0) {
    warning("mismatch costs (transition/transversion/other) are converted into negative values");
    s.cost_transversion = -magnitude(s.cost_transversion);
    s.cost_transition = -magnitude(s.cost_transition);
    s.cost_other = -magnitude(s.cost_other);
  }
  if (count == 1) {
    s.cost_transversion = s.cost_transition = s.cost_other = -s.cost_match;
  } else if (count == 2) {
    s.cost_transition = s.cost_other = s.cost_transversion;
  } else if (count == 3) {
    s.cost_other = s.cost_transversion;
  }
  s.full_matrix_given = 0;
  build_substitution_matrix(substitution_matrix, settings.cost_match, settings.cost_transversion,
                          settings.cost_transition, settings.cost_other);
}

void apply_gaps(const char* option, const char* value) {
  RunSettings& s = settings;
  read_integer_pair(option, value, -100000, 100000, -100000, 100000, s.gap_open, s.gap_extend);
  if (s.gap_open > 0 || s.gap_extend > 0) {
    warning("gaps costs are converted into negative values");
    s.gap_open = -magnitude(s.gap_open);
    s.gap_extend = -magnitude(s.gap_extend);
  }
}

void apply_lambda_k(const char* option, const char* value) {
  read_real_pair(option, value, 1e-9, 1e9, settings.lambda, settings.K);
}

void apply_seed_patterns(const char* option, const char* value) {
  const char* no_symbol = "\"  doesn't have any \"#\" or \"@\" symbol";
  if (!std::strchr(value, '#') && !std::strchr(value, '@')) command_line_error(" pattern \"", value, no_symbol);
  std::vector<std::string> patterns;
  const char* piece = value;
  while (true) {
    const char* comma = std::strchr(piece, ',');
    if (patterns.size() + 1 == static_cast<std::size_t>(max_seeds) && comma)
      command_line_error(" pattern \"", option, "\" has too many seeds");
    patterns.emplace_back(piece, comma ? static_cast<std::size_t>(comma - piece) : std::strlen(piece));
    if (!comma) break;
    piece = comma + 1;
  }
  // A seed without '#' or '@' (an empty piece included) gives every window
  // the same key: it floods the scan with hits, and when it leads the seed
  // order (shortest span first) its weight 0 shrinks the chaining windows.
  for (const std::string& p : patterns)
    if (p.find_first_of("#@") == std::string::npos) command_line_error(" pattern \"", p, no_symbol);
  for (int64_t k = 0; k < max_seeds; ++k)
    gv_seed_pattern[k] = k < static_cast<int64_t>(patterns.size()) ? patterns[k] : std::string();
  gv_nb_seeds = static_cast<int64_t>(patterns.size());
  init_seed_patterns();
}

void add_file_argument(const char* name) {
  RunSettings& s = settings;
  if (s.file_count >= 2) command_line_error("Too many files : \"", name, "\" is the third one ...");
  // "-" is standard input, which can be read only once.
  if (std::strcmp(name, "-") == 0) {
    if (s.file_count == 1 && s.file_names[0] == "-")
      command_line_error("\"", name, "\" (standard input) can be given for one file only");
    s.file_names[s.file_count] = name;
    ++s.file_count;
    return;
  }
  // A FIFO is only checked for permission: opening it here would take its
  // writer's data away from the reader, which opens it again later.
  struct stat named {};
  if (stat(name, &named) == 0 && S_ISFIFO(named.st_mode)) {
    if (access(name, R_OK) != 0) command_line_error("Can't open file \"", name, "\"");
    // A pipe is read only once: named twice, the second read would wait for
    // a writer for ever.
    struct stat first {};
    if (s.file_count == 1 && s.file_names[0] != "-" && stat(s.file_names[0].c_str(), &first) == 0 &&
        first.st_dev == named.st_dev && first.st_ino == named.st_ino)
      command_line_error("input files \"", s.file_names[0],
                         "\" and \"" + std::string(name) + "\" are the same pipe, which can be read only once");
    s.file_names[s.file_count] = name;
    ++s.file_count;
    return;
  }
  // Opened only to prove that it can be read; a directory opens but cannot be read.
  FILE* f = std::fopen(name, "r");
  if (!f) command_line_error("Can't open file \"", name, "\"");
  struct stat st {};
  const bool is_directory = fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
  std::fclose(f);
  if (is_directory) command_line_error("Can't open file \"", name, "\"");
  s.file_names[s.file_count] = name;
  ++s.file_count;
}

void parse_command_line(int argc, char** argv) {
  OutputFiles outputs;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-' && argv[i][1] != '\0') apply_option(argc, argv, i, outputs);
    else add_file_argument(argv[i]);
  }
  if (settings.file_count == 0) command_line_error("No file found", " ... ", "give at least one file ...");
  finish_output_files(outputs);
}

}  // namespace lumo

// lumo-dotplot [options] report first.fa [second.fa]
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "dotplot/dotplot.h"
#include "sequence/reader.h"

namespace {

using namespace lumo::dotplot;

// --help prints this to standard output, usage_error to standard error. The ranges repeat those
// checked in read_options and the defaults those of `style`, so they have to change together.
const char* const usage_text =
    "usage: lumo-dotplot [options] report first.fa [second.fa]\n"
    "  report      alignments of the two files: a lumo report made with -d 2, -d 3 (one record per\n"
    "              file) or -d 5 (PSL), a PAF file or a BLAST+ tabular report; \"-\" reads standard input\n"
    "  first.fa    the first file given to lumo (x axis)\n"
    "  second.fa   the second file given to lumo (y axis); without it the first file is on both axes\n"
    "  -o FILE     write the picture to FILE (PNG when FILE ends in .png, else SVG) instead of\n"
    "              standard output\n"
    "  -s PIXELS   length of the longer axis in pixels (default 800, from 100 to 20000)\n"
    "  --image-format svg|png      picture format, whatever the name of the output file\n"
    "  --report-format auto|tabular|light|psl|paf\n"
    "              format of the report (default auto: told by its header or its columns)\n"
    "  --min-length BP             draw only alignments at least BP long (the longer of their two spans)\n"
    "  --min-identity PERCENT      draw only alignments of at least that identity\n"
    "  --max-evalue E              draw only alignments of an E-value at most E\n"
    "  --colour identity|strand    colour by identity on a scale (the default when the report gives\n"
    "              identities) or forward red and reverse complement blue (the default otherwise)\n"
    "  --scale-min PERCENT         low end of the identity scale (default 70, from 0 to 99)\n"
    "  --keep-order                keep the records of the first file in file order; by default they\n"
    "              are ordered along the second file by the position of their longest alignment\n";

// std::exit does not unwind the stack, so destructors of locals in main do not run.
[[noreturn]] void fail(const std::string& message) {
  std::cerr << "lumo-dotplot: " << message << "\n";
  std::exit(1);
}

[[noreturn]] void usage_error(const std::string& message) {
  std::cerr << "lumo-dotplot: " << message << "\n" << usage_text;
  std::exit(1);
}

// The defaults stand for options not given: unknown means that the format is detected, an empty
// output means standard output, and the negative thresholds in `filters` mean no filter.
struct options {
  std::string output;
  style picture;
  // Tells an explicit --colour from the default, since main refuses the first but quietly changes
  // the second when identities are missing.
  bool colours_given = false;
  bool png = false;
  bool keep_order = false;
  report_kind format = report_kind::unknown;
  filters keep;
  std::vector<std::string> files;  // report, first FASTA, optional second FASTA
};

// The report names records; a name used twice in a file is drawn on its first record.
void warn_duplicate_names(const axis& a) {
  std::unordered_set<std::string> seen;
  for (const std::string& name : a.names)
    if (!seen.insert(name).second) {
      std::cerr << "lumo-dotplot: warning: record name \"" << name << "\" appears more than once in "
                << a.file << "; its alignments are drawn on the first record of that name\n";
      // One warning per file is enough, so later duplicates are not listed.
      return;
    }
}

// Returns only for a number in [low, high] that fills the whole value: "1e3" gives 1000, while
// "12x" ends the program through usage_error.
double number_option(const std::string& option, const std::string& value, double low, double high,
                     const char* what) {
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it, so an older error would otherwise be
  // taken for one of this value.
  errno = 0;
  const double v = std::strtod(value.c_str(), &end);
  // The range test is negated as a whole so that NaN, for which both comparisons are false, is
  // refused too. Empty text needs its own test because strtod then stops at the terminating zero,
  // as it does after a complete number.
  if (value.empty() || errno != 0 || *end != '\0' || !(v >= low && v <= high))
    usage_error(option + " wants " + what + ", not \"" + value + "\"");
  return v;
}

bool ends_with_png(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  // tolower is undefined for negative values other than EOF, hence the cast through unsigned char
  // for names with non-ASCII bytes.
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".png";
}

// Options and file names may be mixed in any order; when an option is repeated, the last value
// counts. Problems end the program here, before any file is opened.
options read_options(int argc, char** argv) {
  options o;
  bool format_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << usage_text;
      std::exit(0);
    }
    if (arg == "--keep-order") {
      o.keep_order = true;
      continue;
    }
    // Each option listed here needs its own branch below: the final else takes whatever is left as
    // --scale-min.
    static const char* const with_value[] = {"-o", "-s", "--image-format", "--report-format", "--min-length",
                                             "--min-identity", "--max-evalue", "--colour", "--color",
                                             "--scale-min"};
    if (std::find(std::begin(with_value), std::end(with_value), arg) != std::end(with_value)) {
      if (i + 1 >= argc) usage_error("option " + arg + " needs a value");
      // Steps over the value, so it is never read as an option itself, even when it starts with
      // '-'.
      const std::string value = argv[++i];
      if (arg == "-o") {
        o.output = value;
      } else if (arg == "-s") {
        o.picture.size = number_option(arg, value, 100, 20000, "a number of pixels from 100 to 20000");
      } else if (arg == "--image-format") {
        if (value != "svg" && value != "png") usage_error("--image-format wants svg or png, not \"" + value + "\"");
        o.png = value == "png";
        format_given = true;
      } else if (arg == "--report-format") {
        const report_kind kinds[] = {report_kind::tabular, report_kind::light, report_kind::psl, report_kind::paf};
        const auto k = std::find_if(std::begin(kinds), std::end(kinds),
                                    [&](report_kind kind) { return value == kind_name(kind); });
        if (k == std::end(kinds) && value != "auto")
          usage_error("--report-format wants auto, tabular, light, psl or paf, not \"" + value + "\"");
        // Only "auto" can get here without a match, and it becomes unknown, which read_report
        // takes as a request to detect the kind.
        o.format = k == std::end(kinds) ? report_kind::unknown : *k;
      } else if (arg == "--min-length") {
        // The cast drops a fraction (99.9 becomes 99), and the upper limit keeps the value well
        // inside int64_t.
        o.keep.min_length = static_cast<int64_t>(number_option(arg, value, 0, 1e15, "a length in bp"));
      } else if (arg == "--min-identity") {
        o.keep.min_identity = number_option(arg, value, 0, 100, "a percentage from 0 to 100");
      } else if (arg == "--max-evalue") {
        o.keep.max_evalue = number_option(arg, value, 0, 1e308, "an E-value (a number from 0)");
      } else if (arg == "--colour" || arg == "--color") {
        if (value != "identity" && value != "strand")
          usage_error(arg + " wants identity or strand, not \"" + value + "\"");
        o.picture.colours = value == "identity" ? colouring::identity : colouring::strand;
        o.colours_given = true;
      } else {
        // The limit of 99 keeps 100 - scale_min at 1 or more; identity_colour and the legend
        // divide by it.
        o.picture.scale_min = number_option(arg, value, 0, 99, "a percentage from 0 to 99");
      }
      continue;
    }
    // A lone "-" passes as a file name, which main takes as standard input for the report.
    if (arg.size() > 1 && arg[0] == '-') usage_error("unknown option " + arg);
    o.files.push_back(arg);
  }
  if (o.files.size() < 2 || o.files.size() > 3) usage_error("give a report and one or two FASTA files");
  // Decided after the loop because -o and --image-format may come in either order. Without -o the
  // name is empty and the picture is SVG.
  if (!format_given) o.png = ends_with_png(o.output);
  return o;
}

// Goes through the file twice: load_store fills the names and lengths, then read_header_words
// collects the first words. Both must see the same records in the same order, since make_axis
// pairs them by index.
axis read_axis(const std::string& file, lumo::SequenceStore& store) {
  lumo::load_store(file, store);
  return make_axis(file, store, read_header_words(file));
}

}  // namespace

int main(int argc, char** argv) {
  const options o = read_options(argc, argv);

  report rep;
  std::string error;
  if (o.files[0] == "-") {
    error = read_report(std::cin, rep, o.format);
  } else {
    std::ifstream in(o.files[0]);
    if (!in) fail("cannot open report \"" + o.files[0] + "\"");
    error = read_report(in, rep, o.format);
    // Reading lines ends the same way at the end of the file and on a device error; bad() tells
    // the two apart.
    if (error.empty() && in.bad()) error = "read error";
  }
  if (!error.empty()) fail(o.files[0] + ": " + error);

  lumo::SequenceStore first;
  lumo::SequenceStore second;
  axis x = read_axis(o.files[1], first);
  // With one file y is a copy of x, and x is not reordered below, so both axes keep the same
  // record order.
  axis y = o.files.size() == 3 ? read_axis(o.files[2], second) : x;
  // A light report has no names to look up, so duplicates cannot mislead it.
  if (rep.kind != report_kind::light) {
    warn_duplicate_names(x);
    if (o.files.size() == 3) warn_duplicate_names(y);
  }

  std::vector<placed_hit> hits;
  error = resolve_hits(rep, x, y, hits);
  // Filtering comes before order_along, so that alignments left out of the picture do not
  // influence the record order.
  if (error.empty()) error = apply_filters(hits, o.keep, rep.kind);
  if (!error.empty()) fail(error);
  if (hits.empty() && !rep.hits.empty())
    std::cerr << "lumo-dotplot: warning: the filters leave no alignment to draw (" << rep.hits.size()
              << " in the report)\n";

  style picture = o.picture;
  // One hit without an identity is enough to switch the whole plot to strand colours. Only hits
  // left by the filters count, and with none left this is true.
  const bool identities = std::all_of(hits.begin(), hits.end(), [](const placed_hit& p) { return p.h.has_identity(); });
  if (!identities || rep.kind == report_kind::light) {
    if (o.colours_given && picture.colours == colouring::identity)
      fail("--colour identity cannot apply: the report gives no identity");
    picture.colours = colouring::strand;
  }
  // Must come before place_hits, because segments hold axis positions computed from the offsets of
  // that moment.
  if (o.files.size() == 3 && !o.keep_order) set_order(x, order_along(hits, x, y));
  const std::vector<segment> segments = place_hits(hits, x, y);

  // The picture is built in memory first, so a failed PNG drawing ends the program before the
  // output file is opened and truncated.
  std::ostringstream image;
  if (o.png) {
    error = write_png(image, x, y, segments, picture);
    if (!error.empty()) fail("cannot draw the PNG image: " + error);
  } else {
    write_svg(image, x, y, segments, picture);
  }
  if (o.output.empty()) {
    std::cout << image.str() << std::flush;
    if (!std::cout) fail("cannot write the picture to standard output");
  } else {
    // Binary mode keeps the PNG bytes unchanged where text mode would translate line ends.
    std::ofstream out(o.output, std::ios::binary);
    out << image.str();
    // Closing before the test flushes the buffer, so a write that fails only then is reported too;
    // a failed open is caught by the same test.
    out.close();
    if (!out) fail("cannot write \"" + o.output + "\"");
  }
  return 0;
}

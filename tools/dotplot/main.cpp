// lumo-dotplot report.txt first.fa [second.fa] [-o plot.svg] [-s pixels]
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

const char* const usage_text =
    "usage: lumo-dotplot [-o plot.svg] [-s pixels] report.txt first.fa [second.fa]\n"
    "  report.txt  a lumo report made with -d 3 (one chunk per file) or -d 2 (any number of chunks);\n"
    "              \"-\" reads it from standard input\n"
    "  first.fa    the first file given to lumo (x axis)\n"
    "  second.fa   the second file given to lumo (y axis); without it the first file is on both axes\n"
    "  -o FILE     write the SVG to FILE instead of standard output\n"
    "  -s PIXELS   length of the longer axis in pixels (default 800, from 100 to 20000)\n";

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "lumo-dotplot: " << message << "\n";
  std::exit(1);
}

[[noreturn]] void usage_error(const std::string& message) {
  std::cerr << "lumo-dotplot: " << message << "\n" << usage_text;
  std::exit(1);
}

struct options {
  std::string output;
  double size = 800.0;
  std::vector<std::string> files;  // report, first FASTA, optional second FASTA
};

// The tabular report names chunks; a name used twice in a file is drawn on its first chunk.
void warn_duplicate_names(const lumo::dotplot::axis& a) {
  std::unordered_set<std::string> seen;
  for (const std::string& name : a.names)
    if (!seen.insert(name).second) {
      std::cerr << "lumo-dotplot: warning: chunk name \"" << name << "\" appears more than once in "
                << a.file << "; its alignments are drawn on the first chunk of that name\n";
      return;
    }
}

options read_options(int argc, char** argv) {
  options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << usage_text;
      std::exit(0);
    }
    if (arg == "-o" || arg == "-s") {
      if (i + 1 >= argc) usage_error("option " + arg + " needs a value");
      const std::string value = argv[++i];
      if (arg == "-o") {
        o.output = value;
      } else {
        char* end = nullptr;
        errno = 0;
        const double v = std::strtod(value.c_str(), &end);
        if (errno != 0 || *end != '\0' || !(v >= 100.0 && v <= 20000.0))
          usage_error("-s wants a number of pixels from 100 to 20000, not \"" + value + "\"");
        o.size = v;
      }
      continue;
    }
    if (arg.size() > 1 && arg[0] == '-') usage_error("unknown option " + arg);
    o.files.push_back(arg);
  }
  if (o.files.size() < 2 || o.files.size() > 3) usage_error("give a report and one or two FASTA files");
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lumo::dotplot;
  const options o = read_options(argc, argv);

  report rep;
  std::string error;
  if (o.files[0] == "-") {
    error = read_report(std::cin, rep);
  } else {
    std::ifstream in(o.files[0]);
    if (!in) fail("cannot open report \"" + o.files[0] + "\"");
    error = read_report(in, rep);
    if (error.empty() && in.bad()) error = "read error";
  }
  if (!error.empty()) fail(o.files[0] + ": " + error);

  lumo::SequenceStore first;
  lumo::SequenceStore second;
  lumo::CreateData(o.files[1], first);
  const axis x = make_axis(o.files[1], first);
  axis y = x;
  if (o.files.size() == 3) {
    lumo::CreateData(o.files[2], second);
    y = make_axis(o.files[2], second);
  }

  if (rep.kind == report_kind::tabular) {
    warn_duplicate_names(x);
    if (o.files.size() == 3) warn_duplicate_names(y);
  }

  std::vector<segment> segments;
  error = place_hits(rep, x, y, segments);
  if (!error.empty()) fail(error);

  std::ostringstream svg;
  write_svg(svg, x, y, segments, o.size);
  if (o.output.empty()) {
    std::cout << svg.str() << std::flush;
    if (!std::cout) fail("cannot write the SVG to standard output");
  } else {
    std::ofstream out(o.output, std::ios::binary);
    out << svg.str();
    out.close();
    if (!out) fail("cannot write \"" + o.output + "\"");
  }
  return 0;
}

// lumo-dotplot: reads a light ("-d" 3) or tabular ("-d" 2) report of lumo and
// the chunk tables of the compared files, and draws the alignments as an SVG
// dot plot (first file on x, second file on y).
#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "sequence/sequence_store.h"

namespace lumo::dotplot {

enum class report_kind { light, tabular };

// One alignment of a report. Positions are 1-based and inclusive, on the
// forward strands, always low to high (the strand is kept apart).
struct hit {
  std::string query_name;    // chunk of the first file; empty in a light report
  std::string subject_name;  // chunk of the second file; empty in a light report
  int64_t qstart = 0;
  int64_t qend = 0;
  int64_t sstart = 0;
  int64_t send = 0;
  bool reverse = false;
  double bits = 0.0;
  double evalue = 0.0;
};

struct report {
  report_kind kind = report_kind::light;
  std::vector<hit> hits;
};

// Recognises the header line of the two accepted formats.
bool detect_kind(const std::string& header, report_kind& kind);

// Parse one data line; return an empty string on success, else what is wrong.
std::string parse_light_line(const std::string& line, hit& h);
std::string parse_tabular_line(const std::string& line, hit& h);

// Reads a whole report (header first; blank and '#' lines after it are
// skipped). Returns an empty string on success, else a message with the line number.
std::string read_report(std::istream& in, report& out);

// The chunks of one file laid end to end along an axis.
struct axis {
  std::string file;
  std::vector<std::string> names;
  std::vector<int64_t> lengths;
  std::vector<int64_t> offsets;  // start of each chunk on the axis, in bp
  int64_t total = 0;
};

axis make_axis(const std::string& file, const SequenceStore& store);
axis make_axis(const std::string& file, const std::vector<std::string>& names,
               const std::vector<int64_t>& lengths);

// A segment in axis coordinates (bp from the start of the axis, continuous:
// base i of a chunk covers [offset + i, offset + i + 1)).
struct segment {
  double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
  bool reverse = false;
};

// Maps every hit onto the two axes: a forward hit runs from the start of both
// intervals to their ends, a reverse one from the query end at the subject
// start to the query start at the subject end. Returns an empty string on
// success, else what prevents the mapping (unknown chunk, position out of range,
// light report with several chunks).
std::string place_hits(const report& rep, const axis& x, const axis& y, std::vector<segment>& out);

// The plot area in SVG pixels; the picture is left + width + right_margin wide.
struct frame {
  double left = 0.0, top = 0.0, width = 0.0, height = 0.0;
  double picture_width = 0.0, picture_height = 0.0;
};

// The longer axis gets `size` pixels, the other one the same scale but at
// least a quarter of `size`.
frame make_frame(const axis& x, const axis& y, double size);

// Pixel position of an axis coordinate (y grows upwards from the bottom edge).
double pixel_x(const frame& f, const axis& x, double bp);
double pixel_y(const frame& f, const axis& y, double bp);

// Tick step in bp: 1, 2 or 5 times a power of ten, giving at most `max_ticks` steps over `total`.
int64_t tick_step(int64_t total, int64_t max_ticks);

// Characters of `text` escaped for XML text and attributes.
std::string xml_escape(const std::string& text);

inline constexpr const char* forward_colour = "#c8102e";
inline constexpr const char* reverse_colour = "#1060d0";

void write_svg(std::ostream& out, const axis& x, const axis& y, const std::vector<segment>& segments,
               double size);

}  // namespace lumo::dotplot

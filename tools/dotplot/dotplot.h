// lumo-dotplot: reads a report of lumo (tabular "-d" 2, light "-d" 3, PSL
// "-d" 5) or a PAF file, and the records of the compared FASTA files, and draws
// the alignments as a dot plot in SVG or PNG (first file on x, second file on y).
#pragma once
#include <algorithm>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "sequence/sequence_store.h"

namespace lumo::dotplot {

enum class report_kind { unknown, light, tabular, psl, paf };

// Name of a report kind for messages and the command line ("light", "tabular", "psl", "paf").
const char* kind_name(report_kind kind);

// One alignment of a report. Positions are 1-based and inclusive, on the
// forward strands, always low to high (the strand is kept apart).
struct hit {
  std::string query_name;    // record of the first file; empty in a light report
  std::string subject_name;  // record of the second file; empty in a light report
  int64_t qstart = 0;
  int64_t qend = 0;
  int64_t sstart = 0;
  int64_t send = 0;
  bool reverse = false;
  double identity = -1.0;  // percent; negative when the report does not give it
  double evalue = -1.0;    // negative when the report does not give it
  // The longer of the two spans, in bp.
  int64_t length() const { return std::max(qend - qstart, send - sstart) + 1; }
  bool has_identity() const { return identity >= 0.0; }
  bool has_evalue() const { return evalue >= 0.0; }
};

struct report {
  report_kind kind = report_kind::unknown;
  std::vector<hit> hits;
};

// Recognises the header line of the tabular and light reports.
bool detect_kind(const std::string& header, report_kind& kind);

// The kind of a data line judged from its columns: 21 with a strand in the
// ninth (PSL), at least 12 with a strand in the fifth (PAF), 12 (tabular,
// with or without lumo's header), 9 with f or r in the seventh (light).
report_kind detect_line_kind(const std::string& line);

// Parse one data line; return an empty string on success, else what is wrong.
std::string parse_light_line(const std::string& line, hit& h);
std::string parse_tabular_line(const std::string& line, hit& h);
std::string parse_psl_line(const std::string& line, hit& h);
std::string parse_paf_line(const std::string& line, hit& h);

// Reads a whole report. Blank lines, '#' lines, the "track" and "browser"
// lines of PSL files and the psLayout header are skipped. The kind comes
// from the header line or the first data line, unless `forced` names it.
// An empty report holds no alignment. Returns an empty string on success,
// else a message with the line number.
std::string read_report(std::istream& in, report& out, report_kind forced = report_kind::unknown);

// The records of one file, laid end to end along an axis in the order `order`.
struct axis {
  std::string file;
  std::vector<std::string> names;    // as lumo names them (blanks turned into '_')
  std::vector<std::string> aliases;  // first word of each header (empty when unknown)
  std::vector<int64_t> lengths;
  std::vector<std::size_t> order;    // record indexes from the start of the axis
  std::vector<int64_t> offsets;      // start of each record (by record index) on the axis, in bp
  int64_t total = 0;
};

axis make_axis(const std::string& file, const SequenceStore& store,
               const std::vector<std::string>& aliases);
axis make_axis(const std::string& file, const std::vector<std::string>& names,
               const std::vector<int64_t>& lengths, const std::vector<std::string>& aliases = {});

// Lays the records out in `order` (a permutation of the record indexes).
void set_order(axis& a, const std::vector<std::size_t>& order);

// First word of every header line of a FASTA file, in file order.
std::vector<std::string> read_header_words(const std::string& path);

// Display name of a record: its first word when known, else lumo's name.
const std::string& display_name(const axis& a, std::size_t record);

// An alignment with its records found on the two axes.
struct placed_hit {
  hit h;
  std::size_t qrecord = 0;
  std::size_t srecord = 0;
};

// Finds the records of every hit, by lumo's name or by the first word of the
// header. Returns an empty string on success, else what prevents it (unknown
// record, position out of range, light report with several records).
std::string resolve_hits(const report& rep, const axis& x, const axis& y, std::vector<placed_hit>& out);

struct filters {
  int64_t min_length = 0;     // bp
  double min_identity = -1.0; // percent; negative: no filter
  double max_evalue = -1.0;   // negative: no filter
};

// Keeps the hits that pass every filter. A filter on a value the report does
// not carry cannot apply: the message says so (empty string on success).
std::string apply_filters(std::vector<placed_hit>& hits, const filters& f, report_kind kind);

// The record order of the x axis that follows the y axis: each x record at the
// y position of its longest alignment, records without alignments at the end,
// ties in file order.
std::vector<std::size_t> order_along(const std::vector<placed_hit>& hits, const axis& x, const axis& y);

// A segment in axis coordinates (bp from the start of the axis, continuous:
// base i of a record covers [offset + i - 1, offset + i)).
struct segment {
  double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
  bool reverse = false;
  double identity = -1.0;
};

// A forward hit runs from the start of both intervals to their ends, a
// reverse one from the query end at the subject start to the query start at
// the subject end.
std::vector<segment> place_hits(const std::vector<placed_hit>& hits, const axis& x, const axis& y);

// The plot area in pixels; the picture is left + width + right margin wide.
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

// Unit of an axis of `total` bp: 1 (bp), 1000 (kb) or 1000000 (Mb).
int64_t axis_unit(int64_t total);
const char* unit_name(int64_t unit);
// A tick position in that unit: "0", "250", "1.5".
std::string tick_label(int64_t bp, int64_t unit);

// Characters of `text` escaped for XML text and attributes.
std::string xml_escape(const std::string& text);

struct rgb {
  double r = 0.0, g = 0.0, b = 0.0;  // 0..1
};
std::string hex(const rgb& c);

inline constexpr rgb forward_colour{0xc8 / 255.0, 0x10 / 255.0, 0x2e / 255.0};
inline constexpr rgb reverse_colour{0x10 / 255.0, 0x60 / 255.0, 0xd0 / 255.0};

// Colour of an identity on the sequential scale from `scale_min` (light
// orange) to 100 % (dark purple); values below the scale take its low end.
rgb identity_colour(double identity, double scale_min);

enum class colouring { identity, strand };
enum class image_format { svg, png };

struct style {
  double size = 800.0;
  colouring colours = colouring::identity;
  double scale_min = 70.0;
};

// The picture: axes, record boundaries and names, alignments, legend.
void write_svg(std::ostream& out, const axis& x, const axis& y, const std::vector<segment>& segments,
               const style& s);
// The same picture as a PNG image (drawn by cairo); empty string on success.
std::string write_png(std::ostream& out, const axis& x, const axis& y, const std::vector<segment>& segments,
                      const style& s);

}  // namespace lumo::dotplot

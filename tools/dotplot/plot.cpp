// The layout of the picture (frame, ticks, units, colours) and its drawing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "dotplot/canvas.h"

namespace lumo::dotplot {

namespace {

// The margins hold what is drawn at fixed distances from the frame. Below it come tick labels
// (18), the axis title (38) and the legend, whose lowest text sits at 56 + 10 + 16 = 82 of the 100
// pixels.
constexpr double margin_left = 80.0;
constexpr double margin_right = 40.0;
constexpr double margin_top = 50.0;
constexpr double margin_bottom = 100.0;
constexpr double char_width = 6.5;  // rough width of one character at font size 11
constexpr double segment_width = 2.0;

constexpr rgb black{0, 0, 0};
constexpr rgb white{1, 1, 1};
constexpr rgb boundary_grey{0xb0 / 255.0, 0xb0 / 255.0, 0xb0 / 255.0};
constexpr rgb name_grey{0x60 / 255.0, 0x60 / 255.0, 0x60 / 255.0};

// A sequential scale from dark purple through red to orange, at equal steps.
constexpr rgb scale_stops[] = {
    {0x16 / 255.0, 0x0b / 255.0, 0x39 / 255.0}, {0x42 / 255.0, 0x0a / 255.0, 0x68 / 255.0},
    {0x6a / 255.0, 0x17 / 255.0, 0x6e / 255.0}, {0x93 / 255.0, 0x26 / 255.0, 0x67 / 255.0},
    {0xbc / 255.0, 0x37 / 255.0, 0x54 / 255.0}, {0xdd / 255.0, 0x51 / 255.0, 0x3a / 255.0},
    {0xf3 / 255.0, 0x78 / 255.0, 0x19 / 255.0}, {0xfc / 255.0, 0xa5 / 255.0, 0x0a / 255.0}};
// Number of flat rectangles that imitate the gradient, each 240 / 60 = 4 pixels wide before the
// overlap.
constexpr int legend_slices = 60;
constexpr double legend_width = 240.0;
constexpr double legend_height = 10.0;

// `name` cut to about `pixels` of text, with "..." when cut.
std::string fit(const std::string& name, double pixels) {
  // 65 pixels give room for 10 characters, so a name of 14 keeps 7 and gets the dots. The lower
  // bound of 0 matters because converting a negative double to an unsigned type is undefined.
  // Length is counted in bytes.
  const auto room = static_cast<std::size_t>(std::max(0.0, pixels / char_width));
  if (name.size() <= room) return name;
  // Below 4 not even one character would stand before the dots; the empty result makes
  // draw_records leave the name out.
  if (room < 4) return {};
  return name.substr(0, room - 3) + "...";
}

// Title of an axis: the file name without its folders, with the record's
// name when the file holds one record, and the unit.
std::string axis_title(const axis& a) {
  // For example "a.fa: chr1 (Mb)" with one record, "a.fa (Mb)" with several.
  std::string title = std::filesystem::path(a.file).filename().string();
  if (a.names.size() == 1) title += ": " + display_name(a, 0);
  return title + " (" + unit_name(axis_unit(a.total)) + ")";
}

void draw_records(canvas& c, const frame& f, const axis& x, const axis& y) {
  const double right = f.left + f.width;
  const double bottom = f.top + f.height;
  c.begin_group("records");
  // Starts at 1 because the first record begins on the frame itself. The loop goes through the
  // order, not the record indexes, so the skipped one is really the leftmost.
  for (std::size_t i = 1; i < x.order.size(); ++i) {
    const double px = pixel_x(f, x, static_cast<double>(x.offsets[x.order[i]]));
    c.line(px, f.top, px, bottom, boundary_grey, 0.75, false);
  }
  for (std::size_t i = 1; i < y.order.size(); ++i) {
    const double py = pixel_y(f, y, static_cast<double>(y.offsets[y.order[i]]));
    c.line(f.left, py, right, py, boundary_grey, 0.75, false);
  }
  c.end_group();
  c.begin_group("record-names");
  for (const std::size_t r : x.order) {
    const double a = pixel_x(f, x, static_cast<double>(x.offsets[r]));
    const double b = pixel_x(f, x, static_cast<double>(x.offsets[r] + x.lengths[r]));
    const std::string name = fit(display_name(x, r), b - a);
    if (!name.empty()) c.text((a + b) / 2, f.top - 8, name, 10, anchor::middle, name_grey, 0);
  }
  for (const std::size_t r : y.order) {
    const double a = pixel_y(f, y, static_cast<double>(y.offsets[r]));
    const double b = pixel_y(f, y, static_cast<double>(y.offsets[r] + y.lengths[r]));
    // Pixels shrink as bp grow on y, so the height of the record is a - b. The text is turned by
    // 90 degrees and therefore has to fit that height.
    const std::string name = fit(display_name(y, r), a - b);
    if (!name.empty()) c.text(right + 10, (a + b) / 2, name, 10, anchor::middle, name_grey, 90);
  }
  c.end_group();
}

void draw_segments(canvas& c, const frame& f, const axis& x, const axis& y, const std::vector<segment>& segments,
                   const style& s) {
  // Works for both strands, since place_hits has already put the direction into the end points.
  // Round caps extend past the ends, so that a very short alignment can still be seen.
  const auto draw = [&](const segment& g, const rgb& colour) {
    c.line(pixel_x(f, x, g.x1), pixel_y(f, y, g.y1), pixel_x(f, x, g.x2), pixel_y(f, y, g.y2), colour,
           segment_width, true);
  };
  if (s.colours == colouring::strand) {
    // Reverse ones first, forward ones on top.
    for (const bool reverse : {true, false}) {
      // Both groups are opened even when one strand has no alignment.
      c.begin_group(reverse ? "reverse" : "forward");
      for (const segment& g : segments)
        if (g.reverse == reverse) draw(g, reverse ? reverse_colour : forward_colour);
      c.end_group();
    }
    return;
  }
  // The most similar alignments on top.
  std::vector<const segment*> sorted;
  // Sorts pointers, which leaves the caller's segments untouched and avoids copying them.
  sorted.reserve(segments.size());
  for (const segment& g : segments) sorted.push_back(&g);
  // Ascending, because what is drawn later covers what is below; equal identities keep the order
  // of the report.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const segment* a, const segment* b) { return a->identity < b->identity; });
  c.begin_group("alignments");
  for (const segment* g : sorted) draw(*g, identity_colour(g->identity, s.scale_min));
  c.end_group();
}

void draw_axes(canvas& c, const frame& f, const axis& x, const axis& y) {
  const double bottom = f.top + f.height;
  c.rect(f.left, f.top, f.width, f.height, nullptr, &black, "frame");
  // Allows about one step per 90 pixels across and per 50 pixels upwards, but at least 2: a frame
  // 800 wide and 800 high gets at most 8 steps on x and 16 on y.
  const int64_t xstep = tick_step(x.total, std::max<int64_t>(2, static_cast<int64_t>(f.width / 90)));
  const int64_t ystep = tick_step(y.total, std::max<int64_t>(2, static_cast<int64_t>(f.height / 50)));
  const int64_t xunit = axis_unit(x.total);
  const int64_t yunit = axis_unit(y.total);
  c.begin_group("ticks");
  // Starts at 0, so even an axis of length 0 has one tick. The end of the axis gets a tick only
  // when the total is a multiple of the step.
  for (int64_t p = 0; p <= x.total; p += xstep) {
    const double px = pixel_x(f, x, static_cast<double>(p));
    c.line(px, bottom, px, bottom + 5, black, 1, false);
    c.text(px, bottom + 18, tick_label(p, xunit), 11, anchor::middle, black, 0);
  }
  for (int64_t p = 0; p <= y.total; p += ystep) {
    const double py = pixel_y(f, y, static_cast<double>(p));
    c.line(f.left - 5, py, f.left, py, black, 1, false);
    c.text(f.left - 8, py + 4, tick_label(p, yunit), 11, anchor::end, black, 0);
  }
  c.end_group();
  c.begin_group("titles");
  c.text(f.left + f.width / 2, bottom + 38, axis_title(x), 12, anchor::middle, black, 0);
  c.text(20, f.top + f.height / 2, axis_title(y), 12, anchor::middle, black, -90);
  c.end_group();
}

// The offsets to the right have to stay within the width that make_frame reserves, and the
// downward ones within margin_bottom.
void draw_legend(canvas& c, const frame& f, const style& s) {
  const double top = f.top + f.height + 56;
  c.begin_group("legend");
  if (s.colours == colouring::strand) {
    c.line(f.left, top + 6, f.left + 20, top + 6, forward_colour, segment_width, false);
    c.text(f.left + 25, top + 10, "forward", 11, anchor::start, black, 0);
    c.line(f.left + 90, top + 6, f.left + 110, top + 6, reverse_colour, segment_width, false);
    c.text(f.left + 115, top + 10, "reverse complement", 11, anchor::start, black, 0);
  } else {
    c.text(f.left, top + 9, "identity", 11, anchor::start, black, 0);
    const double bar = f.left + 55;
    const double range = 100.0 - s.scale_min;
    for (int i = 0; i < legend_slices; ++i) {
      // Takes the colour at the middle of the slice: from 70 to 100 the first slice stands for
      // 70.25 and the last for 99.75.
      const rgb colour = identity_colour(s.scale_min + range * (i + 0.5) / legend_slices, s.scale_min);
      // Each slice overlaps the next by a pixel so that no seam shows.
      c.rect(bar + legend_width * i / legend_slices, top, legend_width / legend_slices + 1, legend_height,
             &colour, nullptr, nullptr);
    }
    // Drawn after the slices, so that the outline covers the extra pixel of the last one.
    c.rect(bar, top, legend_width, legend_height, nullptr, &black, "identity-scale");
    // A scale from 70 is labelled every 10, one from 85 every 5 and one from 95 every 1.
    const double step = range > 20.0 ? 10.0 : range > 8.0 ? 5.0 : 1.0;
    // Counts down from 100, so that end is always labelled, the low end only when the steps meet
    // it: a scale from 72 shows 100, 90 and 80. The small tolerance keeps a rounding error from
    // losing the last label.
    for (double v = 100.0; v >= s.scale_min - 1e-9; v -= step) {
      const double px = bar + legend_width * (v - s.scale_min) / range;
      c.line(px, top + legend_height, px, top + legend_height + 4, black, 1, false);
      char label[16];
      std::snprintf(label, sizeof label, "%g %%", v);
      c.text(px, top + legend_height + 16, label, 10, anchor::middle, black, 0);
    }
  }
  c.end_group();
}

}  // namespace

frame make_frame(const axis& x, const axis& y, double size) {
  // At least 1, so that two empty axes do not divide by zero.
  const double longest = static_cast<double>(std::max<int64_t>({x.total, y.total, 1}));
  frame f;
  f.left = margin_left;
  f.top = margin_top;
  // With x of 4 Mb, y of 0.5 Mb and size 800 the width is 800; the height would be 100 and is
  // raised to 200, so y then has a larger scale than x.
  f.width = std::max(size * static_cast<double>(x.total) / longest, size / 4.0);
  f.height = std::max(size * static_cast<double>(y.total) / longest, size / 4.0);
  // The second value is the room for the identity legend: 80 + 55 + 240 + 30 = 405 pixels, which
  // decides for small plots such as size 100, where the first value is only 220.
  f.picture_width = std::max(f.left + f.width + margin_right, f.left + 55 + legend_width + 30);
  f.picture_height = f.top + f.height + margin_bottom;
  return f;
}

// An axis of length 0 is treated as 1 bp long, which puts position 0 on the left edge instead of
// dividing by zero.
double pixel_x(const frame& f, const axis& x, double bp) {
  return f.left + bp / static_cast<double>(std::max<int64_t>(x.total, 1)) * f.width;
}

// Subtracting from the bottom edge turns the axis over: 0 lands at top + height and the total at
// top.
double pixel_y(const frame& f, const axis& y, double bp) {
  return f.top + f.height - bp / static_cast<double>(std::max<int64_t>(y.total, 1)) * f.height;
}

// For 4200000 bp and 8 ticks, 200000 gives 21 steps and 500000 gives 8, so 500000 is returned. A
// total of 0 returns 1.
int64_t tick_step(int64_t total, int64_t max_ticks) {
  max_ticks = std::max<int64_t>(max_ticks, 1);
  int64_t step = 1;
  for (int64_t power = 1;; power *= 10) {
    // The candidates grow (1, 2, 5, 10, 20, ...), so the first that fits is the smallest. The
    // division rounds down and counts whole steps; the tick at 0 comes on top.
    for (const int64_t m : {1, 2, 5}) {
      step = m * power;
      if (total / step <= max_ticks) return step;
    }
  }
}

int64_t axis_unit(int64_t total) {
  // The kb unit starts only at 10000: an axis of 9999 bp is still labelled in bp.
  if (total >= 1000000) return 1000000;
  if (total >= 10000) return 1000;
  return 1;
}

// Must know every value that axis_unit returns; others would be shown as bp.
const char* unit_name(int64_t unit) { return unit == 1000000 ? "Mb" : unit == 1000 ? "kb" : "bp"; }

std::string tick_label(int64_t bp, int64_t unit) {
  char buf[32];
  // %g drops trailing zeros, so 1500 in kb is "1.5" and 250000 is "250". Ten digits are asked for
  // because the usual six would round longer positions.
  std::snprintf(buf, sizeof buf, "%.10g", static_cast<double>(bp) / static_cast<double>(unit));
  return buf;
}

std::string xml_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Each input character is looked at once, so the ampersands added to the output are not escaped
  // again.
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string hex(const rgb& c) {
  // Clamping keeps each value within 0 to 255 and so within two hex digits; 0.5 gives 127.5,
  // rounded to 128, "80".
  const auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
  // Exactly '#', six digits and the terminating zero.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", byte(c.r), byte(c.g), byte(c.b));
  return buf;
}

// t = (100 - identity) / (100 - scale_min) in [0, 1], then linear between
// the two stops around t.
rgb identity_colour(double identity, double scale_min) {
  constexpr int last = static_cast<int>(std::size(scale_stops)) - 1;
  // Scaled to the 7 intervals between the 8 stops: identity 85 on a scale from 70 gives 0.5 * 7 =
  // 3.5, halfway between stops 3 and 4. Needs scale_min below 100.
  const double t = std::clamp((100.0 - identity) / (100.0 - scale_min), 0.0, 1.0) * last;
  // At the low end t is 7 and there is no stop 8; staying at 6 with u = 1 gives exactly the last
  // stop.
  const int i = std::min(static_cast<int>(t), last - 1);
  const double u = t - i;
  const rgb& a = scale_stops[i];
  const rgb& b = scale_stops[i + 1];
  return rgb{a.r + u * (b.r - a.r), a.g + u * (b.g - a.g), a.b + u * (b.b - a.b)};
}

void draw_plot(canvas& c, const frame& f, const axis& x, const axis& y, const std::vector<segment>& segments,
               const style& s) {
  // The order of the calls is the stacking order: the background has to come first, alignments
  // cover the record boundaries, and the frame is drawn over the alignments.
  c.rect(0, 0, f.picture_width, f.picture_height, &white, nullptr, nullptr);
  const std::string title = std::filesystem::path(x.file).filename().string() + " against " +
                            std::filesystem::path(y.file).filename().string();
  c.text(f.left + f.width / 2, 18, title, 13, anchor::middle, black, 0);
  draw_records(c, f, x, y);
  draw_segments(c, f, x, y, segments, s);
  draw_axes(c, f, x, y);
  draw_legend(c, f, s);
}

}  // namespace lumo::dotplot

// Placement of alignments on the two axes and the SVG picture.
#include <algorithm>
#include <cstdio>
#include <ostream>
#include <unordered_map>

#include "dotplot/dotplot.h"

namespace lumo::dotplot {

namespace {

constexpr double margin_left = 80.0;
constexpr double margin_right = 40.0;
constexpr double margin_top = 40.0;
constexpr double margin_bottom = 70.0;
constexpr double char_width = 6.5;  // rough width of one character at font-size 11

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

std::unordered_map<std::string, std::size_t> name_index(const axis& a) {
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < a.names.size(); ++i) index.emplace(a.names[i], i);  // first one wins
  return index;
}

// `name` cut to about `pixels` of text, with "..." when cut.
std::string fit(const std::string& name, double pixels) {
  const auto room = static_cast<std::size_t>(std::max(0.0, pixels / char_width));
  if (name.size() <= room) return name;
  if (room < 4) return {};
  return name.substr(0, room - 3) + "...";
}

}  // namespace

axis make_axis(const std::string& file, const std::vector<std::string>& names,
               const std::vector<int64_t>& lengths) {
  axis a;
  a.file = file;
  a.names = names;
  a.lengths = lengths;
  a.offsets.reserve(lengths.size());
  for (const int64_t length : lengths) {
    a.offsets.push_back(a.total);
    a.total += length;
  }
  return a;
}

axis make_axis(const std::string& file, const SequenceStore& store) {
  return make_axis(file, store.chunkname, store.chunksize);
}

std::string place_hits(const report& rep, const axis& x, const axis& y, std::vector<segment>& out) {
  out.clear();
  if (x.names.empty() || y.names.empty()) return "a file has no chunk";
  if (rep.kind == report_kind::light && (x.names.size() != 1 || y.names.size() != 1))
    return "the light report (-d 3) does not name its chunks; with several chunks in a file, "
           "use a report made with -d 2";
  const auto x_index = name_index(x);
  const auto y_index = name_index(y);
  out.reserve(rep.hits.size());
  for (std::size_t i = 0; i < rep.hits.size(); ++i) {
    const hit& h = rep.hits[i];
    std::size_t qc = 0;
    std::size_t sc = 0;
    if (rep.kind == report_kind::tabular) {
      const auto q = x_index.find(h.query_name);
      if (q == x_index.end()) return "chunk \"" + h.query_name + "\" is not in " + x.file;
      const auto s = y_index.find(h.subject_name);
      if (s == y_index.end()) return "chunk \"" + h.subject_name + "\" is not in " + y.file;
      qc = q->second;
      sc = s->second;
    }
    if (h.qend > x.lengths[qc] || h.send > y.lengths[sc])
      return "alignment " + std::to_string(i + 1) + " ends beyond its chunk (" + x.names[qc] + ": " +
             std::to_string(x.lengths[qc]) + " bp, " + y.names[sc] + ": " +
             std::to_string(y.lengths[sc]) + " bp); were the right files given?";
    const double q0 = static_cast<double>(x.offsets[qc] + h.qstart - 1);
    const double q1 = static_cast<double>(x.offsets[qc] + h.qend);
    const double s0 = static_cast<double>(y.offsets[sc] + h.sstart - 1);
    const double s1 = static_cast<double>(y.offsets[sc] + h.send);
    if (h.reverse)
      out.push_back(segment{q1, s0, q0, s1, true});
    else
      out.push_back(segment{q0, s0, q1, s1, false});
  }
  return {};
}

frame make_frame(const axis& x, const axis& y, double size) {
  const double longest = static_cast<double>(std::max<int64_t>({x.total, y.total, 1}));
  frame f;
  f.left = margin_left;
  f.top = margin_top;
  f.width = std::max(size * static_cast<double>(x.total) / longest, size / 4.0);
  f.height = std::max(size * static_cast<double>(y.total) / longest, size / 4.0);
  f.picture_width = f.left + f.width + margin_right;
  f.picture_height = f.top + f.height + margin_bottom;
  return f;
}

double pixel_x(const frame& f, const axis& x, double bp) {
  return f.left + bp / static_cast<double>(std::max<int64_t>(x.total, 1)) * f.width;
}

double pixel_y(const frame& f, const axis& y, double bp) {
  return f.top + f.height - bp / static_cast<double>(std::max<int64_t>(y.total, 1)) * f.height;
}

int64_t tick_step(int64_t total, int64_t max_ticks) {
  max_ticks = std::max<int64_t>(max_ticks, 1);
  int64_t step = 1;
  for (int64_t power = 1;; power *= 10) {
    for (const int64_t m : {1, 2, 5}) {
      step = m * power;
      if (total / step <= max_ticks) return step;
    }
  }
}

std::string xml_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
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

void write_svg(std::ostream& out, const axis& x, const axis& y, const std::vector<segment>& segments,
               double size) {
  const frame f = make_frame(x, y, size);
  const double right = f.left + f.width;
  const double bottom = f.top + f.height;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << num(f.picture_width) << "\" height=\""
      << num(f.picture_height) << "\" viewBox=\"0 0 " << num(f.picture_width) << ' '
      << num(f.picture_height) << "\" font-family=\"sans-serif\" font-size=\"11\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";

  // Chunk boundaries inside the plot, and chunk names above and right of it.
  out << "<g id=\"chunks\" stroke=\"#b0b0b0\" stroke-width=\"0.75\">\n";
  for (std::size_t i = 1; i < x.offsets.size(); ++i) {
    const double px = pixel_x(f, x, static_cast<double>(x.offsets[i]));
    out << "<line x1=\"" << num(px) << "\" y1=\"" << num(f.top) << "\" x2=\"" << num(px) << "\" y2=\""
        << num(bottom) << "\"/>\n";
  }
  for (std::size_t i = 1; i < y.offsets.size(); ++i) {
    const double py = pixel_y(f, y, static_cast<double>(y.offsets[i]));
    out << "<line x1=\"" << num(f.left) << "\" y1=\"" << num(py) << "\" x2=\"" << num(right) << "\" y2=\""
        << num(py) << "\"/>\n";
  }
  out << "</g>\n<g id=\"chunk-names\" fill=\"#606060\" font-size=\"10\" text-anchor=\"middle\">\n";
  for (std::size_t i = 0; i < x.names.size(); ++i) {
    const double a = pixel_x(f, x, static_cast<double>(x.offsets[i]));
    const double b = pixel_x(f, x, static_cast<double>(x.offsets[i] + x.lengths[i]));
    const std::string name = fit(x.names[i], b - a);
    if (!name.empty())
      out << "<text x=\"" << num((a + b) / 2) << "\" y=\"" << num(f.top - 8) << "\">" << xml_escape(name)
          << "</text>\n";
  }
  for (std::size_t i = 0; i < y.names.size(); ++i) {
    const double a = pixel_y(f, y, static_cast<double>(y.offsets[i]));
    const double b = pixel_y(f, y, static_cast<double>(y.offsets[i] + y.lengths[i]));
    const std::string name = fit(y.names[i], a - b);
    const double cx = right + 14;
    const double cy = (a + b) / 2;
    if (!name.empty())
      out << "<text x=\"" << num(cx) << "\" y=\"" << num(cy) << "\" transform=\"rotate(90 " << num(cx) << ' '
          << num(cy) << ")\">" << xml_escape(name) << "</text>\n";
  }
  out << "</g>\n";

  // Alignments: reverse ones first, forward ones on top.
  for (const bool reverse : {true, false}) {
    out << "<g id=\"" << (reverse ? "reverse" : "forward") << "\" stroke=\""
        << (reverse ? reverse_colour : forward_colour) << "\" stroke-width=\"2\" stroke-linecap=\"round\">\n";
    for (const segment& s : segments) {
      if (s.reverse != reverse) continue;
      out << "<line x1=\"" << num(pixel_x(f, x, s.x1)) << "\" y1=\"" << num(pixel_y(f, y, s.y1))
          << "\" x2=\"" << num(pixel_x(f, x, s.x2)) << "\" y2=\"" << num(pixel_y(f, y, s.y2)) << "\"/>\n";
    }
    out << "</g>\n";
  }

  // Frame, ticks and labels in bp.
  out << "<rect id=\"frame\" x=\"" << num(f.left) << "\" y=\"" << num(f.top) << "\" width=\"" << num(f.width)
      << "\" height=\"" << num(f.height) << "\" fill=\"none\" stroke=\"black\" stroke-width=\"1\"/>\n";
  out << "<g id=\"ticks\" stroke=\"black\" stroke-width=\"1\">\n";
  const int64_t xstep = tick_step(x.total, std::max<int64_t>(2, static_cast<int64_t>(f.width / 90)));
  const int64_t ystep = tick_step(y.total, std::max<int64_t>(2, static_cast<int64_t>(f.height / 50)));
  for (int64_t p = 0; p <= x.total; p += xstep) {
    const double px = pixel_x(f, x, static_cast<double>(p));
    out << "<line x1=\"" << num(px) << "\" y1=\"" << num(bottom) << "\" x2=\"" << num(px) << "\" y2=\""
        << num(bottom + 5) << "\"/>\n";
  }
  for (int64_t p = 0; p <= y.total; p += ystep) {
    const double py = pixel_y(f, y, static_cast<double>(p));
    out << "<line x1=\"" << num(f.left - 5) << "\" y1=\"" << num(py) << "\" x2=\"" << num(f.left) << "\" y2=\""
        << num(py) << "\"/>\n";
  }
  out << "</g>\n<g id=\"tick-labels\" fill=\"black\">\n";
  for (int64_t p = 0; p <= x.total; p += xstep)
    out << "<text x=\"" << num(pixel_x(f, x, static_cast<double>(p))) << "\" y=\"" << num(bottom + 18)
        << "\" text-anchor=\"middle\">" << p << "</text>\n";
  for (int64_t p = 0; p <= y.total; p += ystep)
    out << "<text x=\"" << num(f.left - 8) << "\" y=\"" << num(pixel_y(f, y, static_cast<double>(p)) + 4)
        << "\" text-anchor=\"end\">" << p << "</text>\n";
  out << "</g>\n";
  const double ty = f.top + f.height / 2;
  out << "<text x=\"" << num(f.left + f.width / 2) << "\" y=\"" << num(bottom + 38)
      << "\" text-anchor=\"middle\" font-size=\"12\">" << xml_escape(x.file) << " (bp)</text>\n"
      << "<text x=\"16\" y=\"" << num(ty) << "\" text-anchor=\"middle\" font-size=\"12\" transform=\"rotate(-90 16 "
      << num(ty) << ")\">" << xml_escape(y.file) << " (bp)</text>\n";

  // Legend below the axis title.
  const double ly = bottom + 58;
  out << "<g id=\"legend\" font-size=\"11\">\n"
      << "<line x1=\"" << num(f.left) << "\" y1=\"" << num(ly - 4) << "\" x2=\"" << num(f.left + 20) << "\" y2=\""
      << num(ly - 4) << "\" stroke=\"" << forward_colour << "\" stroke-width=\"2\"/>\n"
      << "<text x=\"" << num(f.left + 25) << "\" y=\"" << num(ly) << "\">forward</text>\n"
      << "<line x1=\"" << num(f.left + 90) << "\" y1=\"" << num(ly - 4) << "\" x2=\"" << num(f.left + 110)
      << "\" y2=\"" << num(ly - 4) << "\" stroke=\"" << reverse_colour << "\" stroke-width=\"2\"/>\n"
      << "<text x=\"" << num(f.left + 115) << "\" y=\"" << num(ly) << "\">reverse complement</text>\n"
      << "</g>\n</svg>\n";
}

}  // namespace lumo::dotplot

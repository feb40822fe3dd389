// The picture as SVG text: one element per shape, groups with ids.
#include <cstdio>
#include <ostream>

#include "dotplot/canvas.h"

namespace lumo::dotplot {

namespace {

// Writes the plot as SVG text straight to the stream. write_svg opens the root element with the
// size from the frame, lets draw_plot call the canvas and closes the root. Each shape call emits
// one complete element, so the order of calls is the painting order, and each begin_group needs
// its end_group for the XML to be well formed. Coordinates are rounded to two decimals.
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

class svg_canvas final : public canvas {
 public:
  explicit svg_canvas(std::ostream& out) : out_(out) {}
  void begin_group(const char* id) override { out_ << "<g id=\"" << id << "\">\n"; }
  void end_group() override { out_ << "</g>\n"; }
  void line(double x1, double y1, double x2, double y2, const rgb& colour, double width,
            bool round_caps) override {
    out_ << "<line x1=\"" << num(x1) << "\" y1=\"" << num(y1) << "\" x2=\"" << num(x2) << "\" y2=\"" << num(y2)
         << "\" stroke=\"" << hex(colour) << "\" stroke-width=\"" << width << '"'
         << (round_caps ? " stroke-linecap=\"round\"" : "") << "/>\n";
  }
  void rect(double x, double y, double w, double h, const rgb* fill, const rgb* stroke,
            const char* id) override {
    out_ << "<rect";
    if (id) out_ << " id=\"" << id << '"';
    // A missing fill is written as "none", because SVG fills a shape with black when told nothing.
    out_ << " x=\"" << num(x) << "\" y=\"" << num(y) << "\" width=\"" << num(w) << "\" height=\"" << num(h)
         << "\" fill=\"" << (fill ? hex(*fill) : "none") << '"';
    if (stroke) out_ << " stroke=\"" << hex(*stroke) << "\" stroke-width=\"1\"";
    out_ << "/>\n";
  }
  void text(double x, double y, const std::string& s, double size, anchor where, const rgb& colour,
            double degrees) override {
    // Indexed by the value of the anchor, so the order here must follow its enumerators.
    static const char* const anchors[] = {"start", "middle", "end"};
    out_ << "<text x=\"" << num(x) << "\" y=\"" << num(y) << "\" font-size=\"" << size << "\" fill=\""
         << hex(colour) << "\" text-anchor=\"" << anchors[static_cast<int>(where)] << '"';
    // The rotation names the text's own position as centre; without it SVG would turn the text
    // about the origin of the picture.
    if (degrees != 0)
      out_ << " transform=\"rotate(" << degrees << ' ' << num(x) << ' ' << num(y) << ")\"";
    out_ << '>' << xml_escape(s) << "</text>\n";
  }

 private:
  std::ostream& out_;
};

}  // namespace

void write_svg(std::ostream& out, const axis& x, const axis& y, const std::vector<segment>& segments,
               const style& s) {
  const frame f = make_frame(x, y, s.size);
  // The viewBox equals the width and height, so frame coordinates go out unscaled.
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << num(f.picture_width) << "\" height=\""
      << num(f.picture_height) << "\" viewBox=\"0 0 " << num(f.picture_width) << ' ' << num(f.picture_height)
      << "\" font-family=\"sans-serif\">\n";
  svg_canvas c(out);
  draw_plot(c, f, x, y, segments, s);
  out << "</svg>\n";
}

}  // namespace lumo::dotplot

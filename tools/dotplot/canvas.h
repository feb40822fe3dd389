// What the dot plot draws with: lines, rectangles and text in pixels, y
// downwards. One picture is drawn once onto either writer (SVG text, or a
// cairo surface for PNG), so that both show the same layout.
#pragma once
#include <ostream>
#include <string>

#include "dotplot/dotplot.h"

namespace lumo::dotplot {

enum class anchor { start, middle, end };

class canvas {
 public:
  virtual ~canvas() = default;
  // A named group of shapes (an element id in SVG; nothing in a PNG).
  virtual void begin_group(const char* id) = 0;
  virtual void end_group() = 0;
  virtual void line(double x1, double y1, double x2, double y2, const rgb& colour, double width,
                    bool round_caps) = 0;
  // Filled when `fill` is given, outlined when `stroke` is given; `id` may be null.
  virtual void rect(double x, double y, double w, double h, const rgb* fill, const rgb* stroke,
                    const char* id) = 0;
  // Text with its baseline at y, turned by `degrees` (clockwise) around (x, y).
  virtual void text(double x, double y, const std::string& s, double size, anchor where, const rgb& colour,
                    double degrees) = 0;
};

// The whole picture onto `c`.
void draw_plot(canvas& c, const frame& f, const axis& x, const axis& y, const std::vector<segment>& segments,
               const style& s);

}  // namespace lumo::dotplot

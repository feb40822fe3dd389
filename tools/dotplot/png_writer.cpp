// The picture as a PNG image, drawn by cairo.
#include <cairo.h>

#include <cmath>
#include <memory>
#include <ostream>

#include "dotplot/canvas.h"

namespace lumo::dotplot {

namespace {

// Draws the plot into an image in memory and sends it out as PNG. write_png sizes the image from
// the frame, wraps a cairo context in the canvas class and lets draw_plot issue the shapes, then
// encodes the finished surface through write_to_stream. The canvas borrows the context and must
// not outlive it. Failures of surface, context or encoding come back as cairo's message; an empty
// string means success.
class cairo_canvas final : public canvas {
 public:
  explicit cairo_canvas(cairo_t* cr) : cr_(cr) {
    cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  }
  void begin_group(const char*) override {}
  void end_group() override {}
  void line(double x1, double y1, double x2, double y2, const rgb& colour, double width,
            bool round_caps) override {
    cairo_set_source_rgb(cr_, colour.r, colour.g, colour.b);
    cairo_set_line_width(cr_, width);
    cairo_set_line_cap(cr_, round_caps ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_move_to(cr_, x1, y1);
    cairo_line_to(cr_, x2, y2);
    cairo_stroke(cr_);
  }
  void rect(double x, double y, double w, double h, const rgb* fill, const rgb* stroke, const char*) override {
    cairo_rectangle(cr_, x, y, w, h);
    if (fill) {
      cairo_set_source_rgb(cr_, fill->r, fill->g, fill->b);
      // Filling normally consumes the path, so it is preserved when the outline still has to be
      // stroked along it.
      if (stroke)
        cairo_fill_preserve(cr_);
      else
        cairo_fill(cr_);
    }
    if (stroke) {
      cairo_set_source_rgb(cr_, stroke->r, stroke->g, stroke->b);
      cairo_set_line_width(cr_, 1);
      cairo_stroke(cr_);
    }
  }
  void text(double x, double y, const std::string& s, double size, anchor where, const rgb& colour,
            double degrees) override {
    // Save and restore keep the translation and rotation of one label from adding up in the next
    // shape.
    cairo_save(cr_);
    cairo_set_font_size(cr_, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, s.c_str(), &extents);
    // Distance from the start of the text to its anchor: an advance of 40 gives 0, 20 or 40.
    const double shift = where == anchor::start ? 0.0 : where == anchor::middle ? extents.x_advance / 2
                                                                                : extents.x_advance;
    // The origin moves to the anchor before the rotation, so the text turns about (x, y) and the
    // shift runs along its baseline.
    cairo_translate(cr_, x, y);
    cairo_rotate(cr_, degrees * M_PI / 180.0);
    cairo_move_to(cr_, -shift, 0);
    cairo_set_source_rgb(cr_, colour.r, colour.g, colour.b);
    cairo_show_text(cr_, s.c_str());
    cairo_restore(cr_);
  }

 private:
  cairo_t* cr_;
};

cairo_status_t write_to_stream(void* closure, const unsigned char* data, unsigned int length) {
  auto& out = *static_cast<std::ostream*>(closure);
  out.write(reinterpret_cast<const char*>(data), length);
  // A failed stream becomes a cairo error, which ends the encoding and reaches the caller of
  // write_png.
  return out ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

std::string write_png(std::ostream& out, const axis& x, const axis& y, const std::vector<segment>& segments,
                      const style& s) {
  const frame f = make_frame(x, y, s.size);
  // Sizes are rounded up so that a fractional edge is not cut off: 640.2 becomes 641 pixels.
  const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(std::ceil(f.picture_width)),
                                 static_cast<int>(std::ceil(f.picture_height))),
      cairo_surface_destroy);
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    return cairo_status_to_string(cairo_surface_status(surface.get()));
  const std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), cairo_destroy);
  cairo_canvas c(cr.get());
  draw_plot(c, f, x, y, segments, s);
  // The drawing calls return no status; the context keeps its first error, so one check covers all
  // of draw_plot.
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return cairo_status_to_string(cairo_status(cr.get()));
  const cairo_status_t written = cairo_surface_write_to_png_stream(surface.get(), write_to_stream, &out);
  if (written != CAIRO_STATUS_SUCCESS) return cairo_status_to_string(written);
  return {};
}

}  // namespace lumo::dotplot

// The drawing surface the renderers share (inside the library only): a white cairo image, its
// text, lines, the pieces of a plot's frame (grid, ticks, axis labels, legend) and the PNG
// encoding into a sink.
#pragma once

#include <cairo.h>

#include <string>
#include <thread>
#include <vector>

#include "plotting/axis_scale.h"
#include "plotting/png_output.h"
#include "plotting/style.h"

namespace plotting::drawing {

// A plot area in pixels.
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  double right() const { return x + width; }
  double bottom() const { return y + height; }
};

enum class Across { start, middle, end };         // where a text's x is: left, centre, right
enum class Along { top, middle, baseline, bottom };  // where its y is

constexpr double kTextSize = 13;   // tick labels, legends, axis labels
constexpr double kTitleSize = 17;  // the figure's title
const Colour kBlack = Colour::hex(0x000000);

// Loads fontconfig's configuration and the faces that figures use (both weights, both sizes)
// into cairo's font caches; safe beside drawing on other threads.
void loadFonts();

class Canvas {
 public:
  // A white picture of `size` (already checked to be within the accepted sides). Starts
  // loading the fonts on a thread of its own, which the first text waits for, so that a
  // drawing that puts its lines first has them drawn meanwhile.
  explicit Canvas(FigureSize size);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  cairo_t* cr() { return cr_; }
  void setColour(Colour c);
  // Text at (x, y), placed by the anchors, turned by `angle` radians about that point; bytes
  // that are not well-formed UTF-8 show as '?'.
  void text(double x, double y, const std::string& text, double size, Across across, Along along,
            Colour colour = kBlack, bool bold = false, double angle = 0);
  double textWidth(const std::string& text, double size, bool bold = false);
  // A straight line.
  void line(double x0, double y0, double x1, double y1, double width, Colour colour, bool dashed = false);
  // Strokes the current path in `style`, its dash pattern begun `dashOffset` pixels in.
  void stroke(const LineStyle& style, double dashOffset = 0);

  // "" or cairo's reason for a failed drawing.
  std::string status() const;
  // Encodes the picture as PNG into `sink`; "" or why not.
  std::string writePng(const PngSink& sink);

 private:
  void waitForFonts();

  std::thread fontLoader_;
  // the pixels, mapped with their pages already in place (Linux), or null when cairo owns them
  // (the size first: the mapping sets it)
  std::size_t pixelBytes_ = 0;
  unsigned char* pixels_ = nullptr;
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// The grid lines of the ticks inside `area`, dotted and light.
void drawGrid(Canvas& canvas, const Rect& area, const AxisScale* x, const AxisScale* y);
// The frame around `area`.
void drawFrame(Canvas& canvas, const Rect& area);
// The ticks of `x` along the bottom of `area`, with their labels below.
void drawTimeTicks(Canvas& canvas, const Rect& area, const AxisScale& x);
// The ticks of `y` on the left or right edge of `area`, with their labels outside; answers the
// widest label's width.
double drawValueTicks(Canvas& canvas, const Rect& area, const AxisScale& y, bool right);
// An axis label beside the tick labels, turned to read along the axis.
void drawValueLabel(Canvas& canvas, const Rect& area, const std::string& label, Colour colour,
                    bool right, double tickLabelWidth);

struct LegendEntry {
  std::string name;
  LineStyle style;
};
// A boxed legend in the top right corner of `area`, on an opaque white ground.
void drawLegend(Canvas& canvas, const Rect& area, const std::vector<LegendEntry>& entries);

// "" when `size` is one a figure accepts, else why not.
std::string checkSize(FigureSize size);

}  // namespace plotting::drawing

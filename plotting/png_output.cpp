// The figures drawn on a canvas and encoded as PNG, into a sink or into memory, and the fonts
// loaded ahead of a drawing.
#include "plotting/png_output.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <new>
#include <system_error>

#include "plotting/drawings.h"

namespace plotting {

namespace {

// Draws with `draw` once the size is accepted, then encodes; "" or why there is no picture.
template <typename Draw>
std::string render(FigureSize size, const PngSink& sink, Draw draw) {
  // The size is checked before the canvas is built from it, so a refused size never reaches cairo.
  std::string wrong = drawing::checkSize(size);
  if (!wrong.empty()) return wrong;
  drawing::Canvas canvas(size);
  std::string failed = canvas.status();
  if (!failed.empty()) return failed;
  draw(canvas);
  return canvas.writePng(sink);
}

template <typename Figure>
PngBytes bytesOf(const Figure& figure) {
  // The argument's type picks the renderPng overload. Capturing by reference is enough, since
  // collectPng calls the lambda before it returns.
  return collectPng([&figure](const PngSink& sink) { return renderPng(figure, sink); });
}

// Strictly increasing: {1, 2, 2} fails at its third value, and so does an empty axis. A NaN fails
// the isfinite test.
bool increasingAndFinite(const std::vector<double>& v, bool positive) {
  for (std::size_t i = 0; i < v.size(); ++i)
    if (!std::isfinite(v[i]) || (positive && !(v[i] > 0)) || (i > 0 && !(v[i] > v[i - 1]))) return false;
  return !v.empty();
}

}  // namespace

std::string renderPng(const TimeFigure& figure, const PngSink& sink) {
  if (figure.panels().empty()) return "the figure has no panels";
  return render(figure.size(), sink, [&](drawing::Canvas& c) { drawing::drawTimeFigure(c, figure); });
}

std::string renderPng(const ParameterPlot& plot, const PngSink& sink) {
  // One drawable point is enough. Where x and y differ in length only the shared part counts, and
  // on a logarithmic axis a point at x = 0 does not.
  bool any = false;
  for (const auto& line : plot.lines)
    for (std::size_t i = 0; i < std::min(line.x.size(), line.y.size()); ++i)
      any = any || (std::isfinite(line.x[i]) && std::isfinite(line.y[i]) && (!plot.logX || line.x[i] > 0));
  if (!any) return "the plot has no point to draw";
  return render(plot.size, sink, [&](drawing::Canvas& c) { drawing::drawParameterPlot(c, plot); });
}

std::string renderPng(const HeatMap& map, const PngSink& sink) {
  if (!increasingAndFinite(map.x, map.logX) || !increasingAndFinite(map.y, map.logY))
    return "the heat map's parameter values must be finite and increasing (positive on a logarithmic axis)";
  // Both axes are non-empty by now; 3 x values and 2 y values need exactly 6 cells.
  if (map.values.size() != map.x.size() * map.y.size())
    return "the heat map has " + std::to_string(map.values.size()) + " values for " +
           std::to_string(map.x.size()) + " x " + std::to_string(map.y.size()) + " cells";
  return render(map.size, sink, [&](drawing::Canvas& c) { drawing::drawHeatMap(c, map); });
}

// The sink given to `render` appends each chunk and accepts it, so failure comes as the returned
// text or as bad_alloc, from the growing vector or from `render` itself. Other exceptions pass
// through.
PngBytes collectPng(const std::function<std::string(const PngSink& sink)>& render) {
  PngBytes out;
  try {
    out.error = render([&out](const unsigned char* data, std::size_t size) {
      out.bytes.insert(out.bytes.end(), data, data + size);
      return true;
    });
  } catch (const std::bad_alloc&) {
    out.error = "out of memory for the PNG's bytes";
  }
  // An encoding that fails midway has already delivered bytes; dropping them keeps a partial PNG
  // from being returned beside an error.
  if (!out.error.empty()) out.bytes.clear();
  return out;
}

FontPreload::FontPreload() {
  try {
    // If the thread cannot start, loader_ stays unjoinable and wait() returns at once.
    loader_ = std::thread(drawing::loadFonts);
  } catch (const std::system_error&) {
    // no thread to be had: the figure's canvas loads the fonts when it is drawn
  }
}

void FontPreload::wait() {
  // The test lets the destructor call wait() again after an explicit call. Destroying a thread
  // that is still joinable would end the program.
  if (loader_.joinable()) loader_.join();
}

void releaseFontCaches() {
  // Cairo's caches go first because its cached fonts can hold fontconfig objects, which FcFini
  // expects to be released.
  cairo_debug_reset_static_data();
  FcFini();
}

PngBytes pngBytes(const TimeFigure& figure) { return bytesOf(figure); }
PngBytes pngBytes(const ParameterPlot& plot) { return bytesOf(plot); }
PngBytes pngBytes(const HeatMap& map) { return bytesOf(map); }

}  // namespace plotting

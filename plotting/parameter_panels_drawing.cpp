// Parameter plots composed side by side: each drawn on its own canvas and painted into its
// place on the picture.
#include "plotting/parameter_panels.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "plotting/canvas.h"
#include "plotting/drawings.h"

namespace plotting {
namespace {

constexpr int kTitleBand = 40;

// Applies the same test to a point as drawParameterPlot, which relies on at least one usable
// point: without a positive x its logarithmic margin would be computed from 0 / 0.
bool drawable(const ParameterPlot& plot) {
  for (const auto& line : plot.lines)
    for (std::size_t i = 0; i < std::min(line.x.size(), line.y.size()); ++i)
      if (std::isfinite(line.x[i]) && std::isfinite(line.y[i]) && (!plot.logX || line.x[i] > 0))
        return true;
  return false;
}

}  // namespace

// The sink receives nothing until every panel has been checked and drawn, so a refusal for size or
// content leaves no partial PNG behind.
std::string renderPng(const ParameterPanels& figure, const PngSink& sink) {
  if (figure.panels.empty()) return "the figure has no panels";
  // Kept between 1 and the number of panels: four columns asked for three panels become three, and
  // zero becomes one.
  const int columns = std::max(1, std::min<int>(figure.columns, static_cast<int>(figure.panels.size())));
  // Rounded up, so five panels in two columns take three rows.
  const int rows = (static_cast<int>(figure.panels.size()) + columns - 1) / columns;
  // All cells share the largest panel width and height; a smaller panel sits in its cell's top
  // left corner with white around it.
  int cellWidth = 0, cellHeight = 0;
  for (const ParameterPlot& panel : figure.panels) {
    if (std::string wrong = drawing::checkSize(panel.size); !wrong.empty()) return wrong;
    if (!drawable(panel))
      return panel.title.empty() ? std::string("the plot has no point to draw")
                                 : "the panel '" + panel.title + "' has no point to draw";
    cellWidth = std::max(cellWidth, panel.size.width);
    cellHeight = std::max(cellHeight, panel.size.height);
  }
  const FigureSize size{cellWidth * columns, cellHeight * rows + kTitleBand};
  // Panels that pass one by one can still add up to too large a picture: four of 900 by 600 in two
  // columns need 1800 by 1240.
  if (std::string wrong = drawing::checkSize(size); !wrong.empty()) return wrong;
  drawing::Canvas canvas(size);
  if (std::string failed = canvas.status(); !failed.empty()) return failed;
  canvas.text(size.width / 2.0, 10, figure.title, drawing::kTitleSize, drawing::Across::middle,
              drawing::Along::top, drawing::kBlack, true);
  for (std::size_t i = 0; i < figure.panels.size(); ++i) {
    drawing::Canvas panel(figure.panels[i].size);
    if (std::string failed = panel.status(); !failed.empty()) return failed;
    drawing::drawParameterPlot(panel, figure.panels[i]);
    // With two columns and cells of 900 by 600, panel 3 lands at x = 900, y = 640.
    const double x = static_cast<double>(cellWidth) * static_cast<double>(i % columns);
    const double y = kTitleBand + static_cast<double>(cellHeight) * static_cast<double>(i / columns);
    // The surface still belongs to the panel's canvas, so it has to be painted before that canvas
    // ends with this turn of the loop.
    cairo_set_source_surface(canvas.cr(), cairo_get_target(panel.cr()), x, y);
    cairo_paint(canvas.cr());
  }
  // A cairo context keeps its first error, so one check here covers the title and all the painting
  // above.
  if (std::string failed = canvas.status(); !failed.empty()) return failed;
  return canvas.writePng(sink);
}

PngBytes pngBytes(const ParameterPanels& figure) {
  return collectPng([&figure](const PngSink& sink) { return renderPng(figure, sink); });
}

}  // namespace plotting

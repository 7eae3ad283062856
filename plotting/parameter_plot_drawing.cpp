// Drawing a metric against a parameter: frame, ticks, the lines with their dots, the marked
// point and the legend.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "plotting/drawings.h"

namespace plotting::drawing {

namespace {
const Colour kMarkColour = Colour::hex(0xd62728);

// The finite range of `values` (of the positive ones on a logarithmic axis).
bool finiteRange(const std::vector<double>& values, bool positiveOnly, double& low, double& high) {
  // Without a usable value the result is false and low and high are left unset, so callers may
  // read them only after true.
  bool any = false;
  for (double v : values) {
    if (!std::isfinite(v) || (positiveOnly && !(v > 0))) continue;
    low = any ? std::min(low, v) : v;
    high = any ? std::max(high, v) : v;
    any = true;
  }
  return any;
}
}  // namespace

void drawParameterPlot(Canvas& canvas, const ParameterPlot& plot) {
  const FigureSize size = plot.size;
  const Rect area{90, 50, size.width - 90.0 - 30, size.height - 50.0 - 62};
  canvas.text(size.width / 2.0, 14, plot.title, kTitleSize, Across::middle, Along::top);

  // The ranges are merged over all lines so that they share one pair of axes. x and y are gathered
  // separately, so a value counts even when its partner is not finite.
  double xLow = 0, xHigh = 0, yLow = 0, yHigh = 0;
  bool anyX = false, anyY = false;
  for (const auto& line : plot.lines) {
    double l, h;
    if (finiteRange(line.x, plot.logX, l, h)) {
      xLow = anyX ? std::min(xLow, l) : l;
      xHigh = anyX ? std::max(xHigh, h) : h;
      anyX = true;
    }
    if (finiteRange(line.y, false, l, h)) {
      yLow = anyY ? std::min(yLow, l) : l;
      yHigh = anyY ? std::max(yHigh, h) : h;
      anyY = true;
    }
  }
  // a small margin around the points so that no dot sits on the frame
  const int xTicks = std::max(3, static_cast<int>(area.width / 65));
  AxisScale x;
  if (plot.logX) {
    // On a logarithmic axis the margin is a factor, 3% of the range in decades: 1 to 1000 gives
    // about 1.23, so the axis runs from 0.81 to 1230. xLow is positive because finiteRange skipped
    // the rest.
    const double pad = std::pow(xHigh / xLow, 0.03);
    x = logScale(xLow / pad, xHigh * pad, xTicks, false);
  } else {
    // On a linear axis 0 to 10 becomes -0.3 to 10.3. A single x gives no margin.
    const double pad = (xHigh - xLow) * 0.03;
    x = linearScale(xLow - pad, xHigh + pad, xTicks, false);
  }
  const double yPad = (yHigh - yLow) * 0.03;
  const AxisScale y = linearScale(yLow - yPad, yHigh + yPad, std::max(3, static_cast<int>(area.height / 40)), true);

  // The grid goes first so that the lines and dots lie over it.
  drawGrid(canvas, area, &x, &y);
  cairo_t* cr = canvas.cr();
  // The clip holds the lines, dots and mark inside the area, and the matching restore lifts it.
  cairo_save(cr);
  cairo_rectangle(cr, area.x, area.y, area.width, area.height);
  cairo_clip(cr);
  // Also decides whether the marked point is drawn; an x of zero or less has no place on a
  // logarithmic axis.
  auto usable = [&](double px, double py) { return std::isfinite(px) && std::isfinite(py) && (!plot.logX || px > 0); };
  for (const auto& line : plot.lines) {
    const std::size_t n = std::min(line.x.size(), line.y.size());
    cairo_new_path(cr);
    // False means that the next usable point starts a new piece. Points 1, 2, NaN, 4, 5 give two
    // separate pieces, and a lone point between gaps shows only as its dot.
    bool drawing = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!usable(line.x[i], line.y[i])) {
        drawing = false;
        continue;
      }
      const double px = x.pixel(line.x[i], area.x, area.right()), py = y.pixel(line.y[i], area.bottom(), area.y);
      if (drawing) cairo_line_to(cr, px, py);
      else cairo_move_to(cr, px, py);
      drawing = true;
    }
    canvas.stroke(line.style);
    if (!line.style.dots) continue;
    // A second pass, after the stroke, puts the dots on top of their line. The radius grows with
    // the line: a width of 1.5 gives 3.5.
    for (std::size_t i = 0; i < n; ++i) {
      if (!usable(line.x[i], line.y[i])) continue;
      cairo_new_path(cr);
      cairo_arc(cr, x.pixel(line.x[i], area.x, area.right()), y.pixel(line.y[i], area.bottom(), area.y),
                line.style.width + 2, 0, 2 * std::numbers::pi);
      canvas.setColour(line.style.colour);
      cairo_fill(cr);
    }
  }
  const bool marked = usable(plot.markedX, plot.markedY);
  if (marked) {
    const double px = x.pixel(plot.markedX, area.x, area.right()), py = y.pixel(plot.markedY, area.bottom(), area.y);
    cairo_new_path(cr);
    // An open ring of radius 8, so that a dot beneath it stays visible.
    cairo_arc(cr, px, py, 8, 0, 2 * std::numbers::pi);
    canvas.stroke(LineStyle{kMarkColour, 2.5, false, false});
  }
  // The frame, ticks and labels reach outside the area and would be cut off if the clip were still
  // in force.
  cairo_restore(cr);

  drawFrame(canvas, area);
  drawTimeTicks(canvas, area, x);
  const double widest = drawValueTicks(canvas, area, y, false);
  drawValueLabel(canvas, area, plot.yLabel, kBlack, false, widest);
  canvas.text(area.x + area.width / 2, size.height - 10, plot.xLabel, kTextSize, Across::middle, Along::bottom);
  if (marked && !plot.markedLabel.empty()) {
    const double px = x.pixel(plot.markedX, area.x, area.right()), py = y.pixel(plot.markedY, area.bottom(), area.y);
    const double width = canvas.textWidth(plot.markedLabel, kTextSize);
    // The label moves to the left of the point when it would come within 4 pixels of the right
    // edge. With the edge at 870, a point at 800 and a label 60 wide reach 872, so the text ends
    // at 788 instead.
    const bool onLeft = px + 12 + width > area.right() - 4;
    // Likewise near the top: with the area starting at 50, a point at 60 has its label at 74
    // rather than 46.
    const bool below = py - 14 < area.y + 4;
    canvas.text(onLeft ? px - 12 : px + 12, below ? py + 14 : py - 14, plot.markedLabel, kTextSize,
                onLeft ? Across::end : Across::start, Along::middle, kMarkColour);
  }
  // A line without a name is drawn but gets no legend entry.
  std::vector<LegendEntry> entries;
  for (const auto& line : plot.lines)
    if (!line.name.empty()) entries.push_back({line.name, line.style});
  drawLegend(canvas, area, entries);
}

}  // namespace plotting::drawing

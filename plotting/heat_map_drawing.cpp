// Drawing a metric over two parameters: the cells in colour, the axes, the marked cell and the
// colour bar with its scale.
#include <algorithm>
#include <array>
#include <cmath>

#include "plotting/drawings.h"

namespace plotting::drawing {

namespace {

// The colour ramp from the lowest value (dark blue) to the highest (light yellow).
constexpr std::array<Colour, 5> kRamp = {Colour::hex(0x23335e), Colour::hex(0x1f6f8b),
                                         Colour::hex(0x2a9d8f), Colour::hex(0xa7c957),
                                         Colour::hex(0xf6e05e)};
const Colour kMissing = Colour::hex(0xb0b0b0);

// Interpolates linearly between the two neighbouring ramp colours. With five colours, a fraction
// of 0.6 becomes 2.4, which is 40% of the way from the third colour to the fourth. The cells reach
// this only with finite values.
Colour rampColour(double fraction) {
  fraction = std::clamp(fraction, 0.0, 1.0) * (kRamp.size() - 1);
  // Capped at the last pair, so that a fraction of exactly 1 gives i = 3 and f = 1 instead of
  // reading a colour past the end of the ramp.
  const std::size_t i = std::min(static_cast<std::size_t>(fraction), kRamp.size() - 2);
  const double f = fraction - i;
  const Colour &a = kRamp[i], &b = kRamp[i + 1];
  return {a.red + (b.red - a.red) * f, a.green + (b.green - a.green) * f, a.blue + (b.blue - a.blue) * f};
}

// The cell edges around the values: halfway between neighbours (in the logarithm on a
// logarithmic axis), as far again beyond the ends.
std::vector<double> cellEdges(const std::vector<double>& values, bool logarithmic) {
  // Needs at least one value, and positive values on a logarithmic axis. The halfway points are
  // taken between exponents there, so a cell looks centred on its value once drawn.
  std::vector<double> v(values);
  if (logarithmic)
    for (double& e : v) e = std::log10(e);
  // One edge more than values: 1, 2, 4 give the edges 0.5, 1.5, 3, 5. On a logarithmic axis 1, 10,
  // 100 give about 0.316, 3.16, 31.6, 316.
  std::vector<double> edges(v.size() + 1);
  // A lone value has no neighbour to measure from, so its cell reaches half a unit each way, or
  // half a decade on a logarithmic axis (10 gives about 3.16 to 31.6).
  if (v.size() == 1) {
    edges = {v[0] - 0.5, v[0] + 0.5};
  } else {
    for (std::size_t i = 1; i < v.size(); ++i) edges[i] = (v[i - 1] + v[i]) / 2;
    // The end edges mirror the nearest inner edge about the end value, so the inner edges must be
    // filled in first.
    edges.front() = v.front() - (edges[1] - v.front());
    edges.back() = v.back() + (v.back() - edges[v.size() - 1]);
  }
  // Back to the parameter's own units, which the scales and the search for the marked cell work
  // in.
  if (logarithmic)
    for (double& e : edges) e = std::pow(10.0, e);
  return edges;
}

}  // namespace

void drawHeatMap(Canvas& canvas, const HeatMap& map) {
  const FigureSize size = map.size;
  // The right margin of 150 holds the colour bar with its ticks and label. The default 900 by 700
  // picture leaves an area of 660 by 588.
  const Rect area{90, 50, size.width - 90.0 - 150, size.height - 50.0 - 62};
  canvas.text(size.width / 2.0, 14, map.title, kTitleSize, Across::middle, Along::top);

  const std::vector<double> xEdges = cellEdges(map.x, map.logX), yEdges = cellEdges(map.y, map.logY);
  // About one tick per 65 pixels across and 40 down, at least three: 660 by 588 pixels ask for 10
  // and 14.
  const int xTicks = std::max(3, static_cast<int>(area.width / 65)), yTicks = std::max(3, static_cast<int>(area.height / 40));
  // The scales run between the outermost edges, not the outermost values, so that the border cells
  // are drawn whole.
  const AxisScale x = map.logX ? logScale(xEdges.front(), xEdges.back(), xTicks, false)
                               : linearScale(xEdges.front(), xEdges.back(), xTicks, false);
  const AxisScale y = map.logY ? logScale(yEdges.front(), yEdges.back(), yTicks, false)
                               : linearScale(yEdges.front(), yEdges.back(), yTicks, false);
  // Values that are not finite are left out, or a single one would spoil the whole colour range.
  // With no finite value at all both ends stay 0.
  double low = 0, high = 0;
  bool any = false;
  for (double v : map.values) {
    if (!std::isfinite(v)) continue;
    low = any ? std::min(low, v) : v;
    high = any ? std::max(high, v) : v;
    any = true;
  }
  // This one scale both colours the cells and puts the ticks on the bar, which keeps the two in
  // agreement.
  const AxisScale value = linearScale(low, high, std::max(3, static_cast<int>(area.height / 40)), false);

  cairo_t* cr = canvas.cr();
  const std::size_t nx = map.x.size();
  for (std::size_t iy = 0; iy < map.y.size(); ++iy) {
    for (std::size_t ix = 0; ix < nx; ++ix) {
      const double v = map.values[iy * nx + ix];
      // Neighbouring cells round the same edge value to the same whole pixel, so they meet without
      // a gap or a blurred seam.
      const double x0 = std::round(x.pixel(xEdges[ix], area.x, area.right()));
      const double x1 = std::round(x.pixel(xEdges[ix + 1], area.x, area.right()));
      // Pixels count downwards, so the scale is given the bottom first, and the cell's upper edge,
      // iy + 1, becomes the smaller y.
      const double y0 = std::round(y.pixel(yEdges[iy + 1], area.bottom(), area.y));
      const double y1 = std::round(y.pixel(yEdges[iy], area.bottom(), area.y));
      cairo_new_path(cr);
      cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
      canvas.setColour(std::isfinite(v) ? rampColour(value.fraction(v)) : kMissing);
      cairo_fill(cr);
    }
  }
  // Drawn after the cells, which would otherwise cover the inner half of the frame.
  drawFrame(canvas, area);
  drawTimeTicks(canvas, area, x);
  const double widest = drawValueTicks(canvas, area, y, false);
  drawValueLabel(canvas, area, map.yLabel, kBlack, false, widest);
  canvas.text(area.x + area.width / 2, size.height - 10, map.xLabel, kTextSize, Across::middle, Along::bottom);

  // the marked cell: an outline round the cell holding the point
  if (std::isfinite(map.markedX) && std::isfinite(map.markedY)) {
    // Both ends of a cell count as inside and the first match wins. With the edges 0.5, 1.5, 3, 5
    // a point at 1.5 falls in cell 0, and one at 6 gives -1, so nothing is marked.
    const auto cell = [](const std::vector<double>& edges, double v) -> long {
      for (std::size_t i = 0; i + 1 < edges.size(); ++i)
        if (v >= edges[i] && v <= edges[i + 1]) return static_cast<long>(i);
      return -1;
    };
    const long ix = cell(xEdges, map.markedX), iy = cell(yEdges, map.markedY);
    if (ix >= 0 && iy >= 0) {
      const double x0 = std::round(x.pixel(xEdges[ix], area.x, area.right()));
      const double x1 = std::round(x.pixel(xEdges[ix + 1], area.x, area.right()));
      const double y0 = std::round(y.pixel(yEdges[iy + 1], area.bottom(), area.y));
      const double y1 = std::round(y.pixel(yEdges[iy], area.bottom(), area.y));
      cairo_new_path(cr);
      // The inset of 1.5 is half the white stroke's width, which keeps the outline within its own
      // cell. The thinner black stroke then runs along its middle, leaving white on both sides so
      // that the mark shows on dark and light colours alike.
      cairo_rectangle(cr, x0 + 1.5, y0 + 1.5, x1 - x0 - 3, y1 - y0 - 3);
      canvas.stroke(LineStyle{Colour::hex(0xffffff), 3, false, false});
      cairo_new_path(cr);
      cairo_rectangle(cr, x0 + 1.5, y0 + 1.5, x1 - x0 - 3, y1 - y0 - 3);
      canvas.stroke(LineStyle{kBlack, 1, false, false});
      if (!map.markedLabel.empty()) {
        const double px = (x0 + x1) / 2;
        // The label sits above the cell unless that is too near the top: with the area starting at
        // 50, a cell top at 60 sends it below, one at 66 does not.
        const bool below = y0 - 16 < area.y;
        const double width = canvas.textWidth(map.markedLabel, kTextSize);
        const double tx = std::clamp(px - width / 2, area.x + 2, area.right() - width - 2);
        const double ty = below ? y1 + 4 : y0 - 20;
        cairo_new_path(cr);
        cairo_rectangle(cr, std::round(tx - 3), std::round(ty), std::ceil(width + 6), 17);
        canvas.setColour(Colour::hex(0xffffff));
        cairo_fill(cr);
        canvas.text(tx, ty + 8.5, map.markedLabel, kTextSize, Across::start, Along::middle);
      }
    }
  }

  // the colour bar: the ramp from low (bottom) to high (top) with the value's ticks
  const Rect bar{area.right() + 25, area.y, 22, area.height};
  cairo_pattern_t* ramp = cairo_pattern_create_linear(0, bar.bottom(), 0, bar.y);
  // The stops are evenly spaced at 0, 0.25, 0.5, 0.75 and 1, the same linear blend as rampColour,
  // so a colour on the bar matches the cells.
  for (std::size_t i = 0; i < kRamp.size(); ++i)
    cairo_pattern_add_color_stop_rgb(ramp, static_cast<double>(i) / (kRamp.size() - 1), kRamp[i].red,
                                     kRamp[i].green, kRamp[i].blue);
  cairo_new_path(cr);
  cairo_rectangle(cr, bar.x, bar.y, bar.width, bar.height);
  cairo_set_source(cr, ramp);
  cairo_fill(cr);
  // The context holds its own reference to the pattern, so only the one from its creation is given
  // up here.
  cairo_pattern_destroy(ramp);
  drawFrame(canvas, bar);
  const double barWidest = drawValueTicks(canvas, bar, value, true);
  drawValueLabel(canvas, bar, map.valueLabel, kBlack, true, barWidest);
}

}  // namespace plotting::drawing

// Drawing a time figure: the title, each panel's frame, ticks, axis labels, series and legend,
// and the markers across all panels.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "plotting/drawings.h"

namespace plotting::drawing {

namespace {

constexpr double kTitleBand = 40;     // above the first panel
constexpr double kTimeLabelBand = 26;  // below the last
constexpr double kPanelTitleBand = 26;
constexpr double kTickLabelBand = 24;
const Colour kMarkerColour = Colour::hex(0xe07000);

// The value axis of one side of a panel, from its series' columns.
AxisScale valueScale(const TimeFigure& figure, const TimeFigure::Panel& panel, Side side, double height) {
  const ValueAxis& axis = side == Side::left ? panel.layout.left : panel.layout.right;
  const int maxTicks = std::max(3, static_cast<int>(height / 20));
  if (axis.fixed) return linearScale(axis.low, axis.high, maxTicks, false);
  bool any = false;
  double low = 0, high = 0;
  for (int number : panel.series) {
    const TimeFigure::Series& s = figure.series(number);
    double l, h;
    if (s.side != side || !s.samples.range(l, h)) continue;
    low = any ? std::min(low, l) : l;
    high = any ? std::max(high, h) : h;
    any = true;
  }
  if (!std::isnan(axis.includeLow)) low = any ? std::min(low, axis.includeLow) : axis.includeLow;
  if (!std::isnan(axis.includeHigh)) high = any ? std::max(high, axis.includeHigh) : axis.includeHigh;
  return linearScale(low, high, maxTicks, true);
}

// A polyline stroked in pieces of a bounded number of points, the dash pattern carried on from
// piece to piece: cairo's stroking memory grows with the segments (and dashes) of one stroke,
// so a dense series costs no more memory than a few pieces. Points that lie within a fraction
// of a pixel of the straight line between their neighbours are left out, so that a smooth
// stretch becomes a few segments; a spike keeps its points.
class StrokedPolyline {
 public:
  StrokedPolyline(Canvas& canvas, const LineStyle& style) : canvas_(canvas), style_(style) {}
  void moveTo(double x, double y) {
    finish();
    open_ = true;
    start(x, y);
  }
  void lineTo(double x, double y) {
    if (!open_) return moveTo(x, y);
    if (pending_ == kPending || (pending_ > 0 && !straight(x, y))) emit(pendingX_[pending_ - 1], pendingY_[pending_ - 1]);
    pendingX_[pending_] = x;
    pendingY_[pending_] = y;
    ++pending_;
  }
  // Strokes what is left.
  void finish() {
    if (open_ && pending_ > 0) emit(pendingX_[pending_ - 1], pendingY_[pending_ - 1]);
    if (open_ && points_ > 1) canvas_.stroke(style_, dashOffset_);
    cairo_new_path(canvas_.cr());
    open_ = false;
    points_ = 0;
    pending_ = 0;
  }

 private:
  static constexpr int kPending = 64;
  static constexpr int kPiece = 256;          // points per stroke
  static constexpr double kTolerance = 0.15;  // pixels

  void start(double x, double y) {
    cairo_new_path(canvas_.cr());
    cairo_move_to(canvas_.cr(), x, y);
    anchorX_ = x;
    anchorY_ = y;
    points_ = 1;
    pending_ = 0;
  }
  // Adds a corner of the line; strokes the piece when it is full and begins the next there.
  void emit(double x, double y) {
    cairo_line_to(canvas_.cr(), x, y);
    const double length = std::sqrt((x - anchorX_) * (x - anchorX_) + (y - anchorY_) * (y - anchorY_));
    pending_ = 0;
    anchorX_ = x;
    anchorY_ = y;
    if (++points_ < kPiece) {
      pieceLength_ += length;
      return;
    }
    canvas_.stroke(style_, dashOffset_);
    dashOffset_ += pieceLength_ + length;
    pieceLength_ = 0;
    start(x, y);
  }
  // Whether every pending point lies within the tolerance of the line from the anchor to (x, y).
  bool straight(double x, double y) const {
    // pixel coordinates: the plain square root cannot overflow, and the tests are scaled by
    // the segment's length rather than divided by it
    const double dx = x - anchorX_, dy = y - anchorY_;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (length == 0) {
      for (int i = 0; i < pending_; ++i) {
        const double px = pendingX_[i] - anchorX_, py = pendingY_[i] - anchorY_;
        if (px * px + py * py > kTolerance * kTolerance) return false;
      }
      return true;
    }
    const double slack = kTolerance * length, farthest = length * (length + kTolerance);
    for (int i = 0; i < pending_; ++i) {
      const double px = pendingX_[i] - anchorX_, py = pendingY_[i] - anchorY_;
      // beyond either end of the segment, or off it sideways
      const double along = px * dx + py * dy;
      const double off = std::fabs(px * dy - py * dx);
      if (off > slack || along < -slack || along > farthest) return false;
    }
    return true;
  }

  Canvas& canvas_;
  LineStyle style_;
  bool open_ = false;
  double anchorX_ = 0, anchorY_ = 0;
  double pendingX_[kPending], pendingY_[kPending];
  int pending_ = 0;
  int points_ = 0;
  double pieceLength_ = 0, dashOffset_ = 0;
};

// One series as a path through its columns: each column's first sample, its extremes in the
// order of their times and its last, each sample once, so that a column's spike is drawn.
void drawSeries(Canvas& canvas, const Rect& area, const AxisScale& x, const AxisScale& y,
                const TimeFigure::Series& series) {
  cairo_t* cr = canvas.cr();
  StrokedPolyline path(canvas, series.style);
  const ThinnedSeries& s = series.samples;
  bool drawing = false;
  double previousTime = 0;
  long long points = 0;
  double lastX = 0, lastY = 0;
  auto point = [&](double t, double v) {
    if (drawing && t == previousTime) return;
    lastX = x.pixel(t, area.x, area.right());
    lastY = y.pixel(v, area.bottom(), area.y);
    if (drawing) path.lineTo(lastX, lastY);
    else path.moveTo(lastX, lastY);
    drawing = true;
    previousTime = t;
    ++points;
  };
  for (int i = 0; i < s.columns(); ++i) {
    const ThinnedSeries::Column& c = s.column(i);
    if (c.count == 0) continue;
    if (c.breakBefore) drawing = false;
    point(c.firstTime, c.first);
    const bool lowFirst = c.lowTime <= c.highTime;
    point(lowFirst ? c.lowTime : c.highTime, lowFirst ? c.low : c.high);
    point(lowFirst ? c.highTime : c.lowTime, lowFirst ? c.high : c.low);
    point(c.lastTime, c.last);
  }
  path.finish();
  // a lone sample still shows, as a dot
  if (points == 1) {
    cairo_new_path(cr);
    cairo_arc(cr, lastX, lastY, series.style.width + 1, 0, 2 * std::numbers::pi);
    canvas.setColour(series.style.colour);
    cairo_fill(cr);
  }
}

}  // namespace

void drawTimeFigure(Canvas& canvas, const TimeFigure& figure) {
  const FigureSize size = figure.size();
  const auto& panels = figure.panels();
  const double panelHeight = (size.height - kTitleBand - kTimeLabelBand) / static_cast<double>(panels.size());
  const AxisScale time = linearScale(figure.start(), figure.end(),
                                     std::max(3, TimeFigure::plotWidth(size) / 100), false);
  struct PanelGeometry {
    double top;
    Rect area;
    bool hasRight;
    AxisScale left, right;
  };
  std::vector<PanelGeometry> geometry;
  std::vector<Rect> areas;
  for (std::size_t p = 0; p < panels.size(); ++p) {
    const TimeFigure::Panel& panel = panels[p];
    const double top = std::round(kTitleBand + panelHeight * p);
    const Rect area{static_cast<double>(TimeFigure::plotLeft(size)), top + kPanelTitleBand,
                    static_cast<double>(TimeFigure::plotWidth(size)),
                    std::round(panelHeight - kPanelTitleBand - kTickLabelBand)};
    areas.push_back(area);
    bool hasRight = false;
    for (int number : panel.series) hasRight = hasRight || figure.series(number).side == Side::right;
    AxisScale left = valueScale(figure, panel, Side::left, area.height);
    AxisScale right = hasRight ? valueScale(figure, panel, Side::right, area.height) : left;
    geometry.push_back({top, area, hasRight, std::move(left), std::move(right)});
  }

  // the lines first, while the canvas loads its fonts: grids, the series cut off at the frame,
  // and the frames (nothing of them meets the text outside the frames)
  for (std::size_t p = 0; p < panels.size(); ++p) {
    const PanelGeometry& g = geometry[p];
    drawGrid(canvas, g.area, &time, &g.left);
    cairo_t* cr = canvas.cr();
    cairo_save(cr);
    cairo_rectangle(cr, g.area.x, g.area.y, g.area.width, g.area.height);
    cairo_clip(cr);
    for (int number : panels[p].series) {
      const TimeFigure::Series& s = figure.series(number);
      drawSeries(canvas, g.area, time, s.side == Side::left ? g.left : g.right, s);
    }
    cairo_restore(cr);
    drawFrame(canvas, g.area);
  }

  // then the text: the title, each panel's title, ticks and axis labels
  canvas.text(size.width / 2.0, 12, figure.title(), kTitleSize, Across::middle, Along::top);
  for (std::size_t p = 0; p < panels.size(); ++p) {
    const TimeFigure::Panel& panel = panels[p];
    const PanelGeometry& g = geometry[p];
    canvas.text(g.area.x + g.area.width / 2, g.top + 6, panel.layout.title, kTextSize, Across::middle, Along::top);
    drawTimeTicks(canvas, g.area, time);
    const double leftWidth = drawValueTicks(canvas, g.area, g.left, false);
    drawValueLabel(canvas, g.area, panel.layout.left.label, panel.layout.left.labelColour, false, leftWidth);
    if (g.hasRight) {
      const double rightWidth = drawValueTicks(canvas, g.area, g.right, true);
      drawValueLabel(canvas, g.area, panel.layout.right.label, panel.layout.right.labelColour, true, rightWidth);
    }
  }
  if (!areas.empty())
    canvas.text(areas.back().x + areas.back().width / 2, size.height - 6, figure.timeLabel(), kTextSize,
                Across::middle, Along::bottom);

  // the markers: a dashed line through every panel, the label at the top of the first, in the
  // highest row of labels where it covers no other label (the last row when none is free)
  constexpr double kLabelRow = 20;
  std::vector<std::vector<std::pair<double, double>>> labelRows;
  for (const TimeFigure::Marker& marker : figure.markers()) {
    if (!(marker.t >= figure.start() && marker.t <= figure.end())) continue;
    for (const Rect& area : areas) {
      const double px = std::round(time.pixel(marker.t, area.x, area.right())) + 0.5;
      canvas.line(px, area.y, px, area.bottom(), 1.5, kMarkerColour, true);
    }
    if (areas.empty() || marker.label.empty()) continue;
    const Rect& top = areas.front();
    const double px = time.pixel(marker.t, top.x, top.right());
    const double width = canvas.textWidth(marker.label, kTextSize);
    const bool onLeft = px + 6 + width > top.right() - 4;
    const double x = std::max(top.x + 4, onLeft ? px - 6 - width : px + 6);
    const double from = x - 3, to = x + width + 3;
    const auto rowsThatFit =
        static_cast<std::size_t>(std::max(1.0, std::floor((top.height - 4) / kLabelRow)));
    std::size_t row = 0;
    for (; row < labelRows.size(); ++row) {
      bool free = true;
      for (const auto& [a, b] : labelRows[row]) free = free && (to <= a || from >= b);
      if (free) break;
    }
    row = std::min(row, rowsThatFit - 1);
    if (row >= labelRows.size()) labelRows.resize(row + 1);
    labelRows[row].emplace_back(from, to);
    const double y = top.y + 4 + static_cast<double>(row) * kLabelRow;
    cairo_t* cr = canvas.cr();
    cairo_new_path(cr);
    cairo_rectangle(cr, std::round(from), y, std::ceil(width + 6), 18);
    canvas.setColour(Colour::hex(0xffffff));
    cairo_fill(cr);
    canvas.text(x, y + 9, marker.label, kTextSize, Across::start, Along::middle, kMarkerColour);
  }

  // the legends last, over the markers
  for (std::size_t p = 0; p < panels.size(); ++p) {
    std::vector<LegendEntry> entries;
    for (int number : panels[p].series) entries.push_back({figure.series(number).name, figure.series(number).style});
    drawLegend(canvas, areas[p], entries);
  }
}

}  // namespace plotting::drawing

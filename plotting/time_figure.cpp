// The time figure's panels, series and markers as they are built and fed.
#include "plotting/time_figure.h"

#include <algorithm>
#include <stdexcept>

namespace plotting {

namespace {
// the margins hold the value axes' tick labels and axis labels
constexpr int kSideMargin = 95;
}  // namespace

int TimeFigure::plotLeft(FigureSize) { return kSideMargin; }

int TimeFigure::plotWidth(FigureSize size) { return std::max(size.width - 2 * kSideMargin, 1); }

TimeFigure::TimeFigure(FigureSize size, double start, double end)
    : size_(size), start_(start), end_(end > start ? end : start + 1) {}

int TimeFigure::addPanel(PanelLayout layout) {
  panels_.push_back(Panel{std::move(layout), {}});
  return static_cast<int>(panels_.size()) - 1;
}

int TimeFigure::addSeries(int panel, std::string name, LineStyle style, Side side) {
  if (panel < 0 || panel >= static_cast<int>(panels_.size()))
    throw std::out_of_range("TimeFigure::addSeries: no panel " + std::to_string(panel));
  series_.push_back(Series{std::move(name), style, side, panel,
                           ThinnedSeries(start_, end_, plotWidth(size_))});
  const int number = static_cast<int>(series_.size()) - 1;
  panels_[static_cast<std::size_t>(panel)].series.push_back(number);
  return number;
}

void TimeFigure::addMarker(double t, std::string label) { markers_.push_back(Marker{t, std::move(label)}); }

}  // namespace plotting

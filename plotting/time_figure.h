// A figure of stacked panels over one time axis: each panel has named series on a left and
// perhaps a right value axis, fed one sample at a time into fixed-size thinned columns, and the
// figure has vertical markers with labels (a parameter change, where a run stopped).
#pragma once

#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "plotting/style.h"
#include "plotting/thinned_series.h"

namespace plotting {

enum class Side { left, right };

// One value axis of a panel.
struct ValueAxis {
  std::string label;
  Colour labelColour = Colour::hex(0x000000);
  // a range of its own: drawn as given (what lies beyond is cut off), else the data's range
  bool fixed = false;
  double low = 0, high = 0;
  // a range the axis always shows, around the data's (so that a signal held still reads as
  // still rather than as its rounding noise magnified); NaN: none
  double includeLow = std::numeric_limits<double>::quiet_NaN();
  double includeHigh = std::numeric_limits<double>::quiet_NaN();
};

struct PanelLayout {
  std::string title;
  ValueAxis left, right;  // the right axis is drawn when a series is on it
};

class TimeFigure {
 public:
  struct Series {
    std::string name;
    LineStyle style;
    Side side;
    int panel;
    ThinnedSeries samples;
  };
  struct Panel {
    PanelLayout layout;
    std::vector<int> series;
  };
  struct Marker {
    double t;
    std::string label;
  };

  // A figure of `size` over the times [start, end], known before the first sample.
  TimeFigure(FigureSize size, double start, double end);

  // Adds a panel below the others and answers its number.
  int addPanel(PanelLayout layout);
  // Adds a series to panel `panel` and answers its number; its columns are the plot's pixel
  // columns, allocated here. Throws std::out_of_range for a panel that does not exist.
  int addSeries(int panel, std::string name, LineStyle style, Side side = Side::left);
  // Takes one sample of series `series` (a number addSeries answered). Never allocates.
  void add(int series, double t, double value) noexcept { series_[static_cast<std::size_t>(series)].samples.add(t, value); }
  // A vertical line through every panel at `t`, labelled in the top one.
  void addMarker(double t, std::string label);

  void setTitle(std::string title) { title_ = std::move(title); }
  void setTimeLabel(std::string label) { timeLabel_ = std::move(label); }
  PanelLayout& panelLayout(int panel) { return panels_.at(static_cast<std::size_t>(panel)).layout; }

  FigureSize size() const { return size_; }
  double start() const { return start_; }
  double end() const { return end_; }
  const std::string& title() const { return title_; }
  const std::string& timeLabel() const { return timeLabel_; }
  const std::vector<Panel>& panels() const { return panels_; }
  const Series& series(int i) const { return series_.at(static_cast<std::size_t>(i)); }
  int seriesCount() const { return static_cast<int>(series_.size()); }
  const std::vector<Marker>& markers() const { return markers_; }

  // The plot area's left edge and width in pixels, the same for every panel of this size.
  static int plotLeft(FigureSize size);
  static int plotWidth(FigureSize size);

 private:
  FigureSize size_;
  double start_, end_;
  std::string title_, timeLabel_ = "t [s]";
  std::vector<Panel> panels_;
  std::deque<Series> series_;  // stays in place as series are added
  std::vector<Marker> markers_;
};

}  // namespace plotting

// A metric against one parameter (a sweep's result): lines with dots over a linear or
// logarithmic parameter axis, one point marked and labelled (the chosen or nominal value).
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "plotting/style.h"

namespace plotting {

struct ParameterPlot {
  struct Line {
    std::string name;
    LineStyle style{Colour::hex(0x1f77b4), 1.5, false, true};
    std::vector<double> x, y;  // the same length; points that are not finite break the line
  };
  FigureSize size{900, 600};
  std::string title, xLabel, yLabel;
  bool logX = false;
  std::vector<Line> lines;
  // the marked point (not drawn when a coordinate is NaN)
  double markedX = std::numeric_limits<double>::quiet_NaN();
  double markedY = std::numeric_limits<double>::quiet_NaN();
  std::string markedLabel;
};

}  // namespace plotting

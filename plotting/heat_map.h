// A metric over two parameters (a two-parameter sweep's result): a grid of coloured cells with a
// colour bar, each parameter axis linear or logarithmic, one cell marked.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "plotting/style.h"

namespace plotting {

struct HeatMap {
  FigureSize size{900, 700};
  std::string title, xLabel, yLabel, valueLabel;
  bool logX = false, logY = false;
  std::vector<double> x, y;    // the parameters' values, increasing
  std::vector<double> values;  // x.size() * y.size(), row by row: values[iy * x.size() + ix];
                               // a value that is not finite is drawn grey
  double markedX = std::numeric_limits<double>::quiet_NaN();
  double markedY = std::numeric_limits<double>::quiet_NaN();
  std::string markedLabel;
};

}  // namespace plotting

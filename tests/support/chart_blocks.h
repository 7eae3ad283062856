// The model's two chart blocks as the reference host configures them for a run: ports, the
// look-up answers of "sfprivate", dialog parameters in Simulink's order and typical inputs.
// Header-only; needs no test framework (the fuzz targets use it too).
#pragma once

#include <string>
#include <vector>

#include "host/matrix.h"
#include "simhost/reference_block.h"

namespace refhost::test {

// One chart's block as the model holds it.
struct ChartBlockLayout {
  const char* name;  // "c2", "c3"
  double chartFileNumber;
  const char* specialization;
  const char* path;
  std::vector<int> inputWidths;
  std::vector<int> outputWidths;  // output port 0 is not a data output
  std::vector<double> parameters;  // dialog order: I3S3, b, g, (l3,) lS, m2, m3, mii
  std::vector<std::vector<double>> inputs;
};

inline const ChartBlockLayout& plantBlock() {
  static const ChartBlockLayout layout{
      "c2", 2, "3tn5ZQS20tf3AyB29oPFhE", "Quarvelin/Plant", {4, 1, 1}, {1, 4},
      {0.02, 0.1, 9.81, 0.25, 2.0, 0.5, 0.3},
      {{0.1, 0.2, 0.3, 0.4}, {1.0}, {0.5}},
  };
  return layout;
}

inline const ChartBlockLayout& controllerBlock() {
  static const ChartBlockLayout layout{
      "c3", 3, "gfjKFT2jSYidbsOEhkZfkB", "Quarvelin/Controller", {4, 2, 2, 2, 2}, {1, 1, 1, 2},
      {0.02, 0.1, 9.81, 0.5, 0.25, 2.0, 0.5, 0.3},
      {{0.1, 0.2, 0.3, 0.4}, {0.5, -0.25}, {0.1, 0.0}, {0.0, 0.2}, {0.01, -0.02}},
  };
  return layout;
}

// The block configuration of `layout` with block handle `handle` (distinct per live block).
inline BlockConfig chartBlockConfig(const ChartBlockLayout& layout, double handle) {
  BlockConfig config;
  config.path = layout.path;
  config.chartFileNumber = layout.chartFileNumber;
  config.specialization = layout.specialization;
  config.handle = handle;
  config.inputWidths = layout.inputWidths;
  config.outputWidths = layout.outputWidths;
  config.sampleTime = -1;
  config.simStateCompliance = 3;
  return config;
}

// Gives the block the chart's dialog parameters (new arrays, which the block keeps) and its
// typical inputs.
inline void prepareChartBlock(Block& block, const ChartBlockLayout& layout) {
  std::vector<host::mxArray*> parameters;
  for (double value : layout.parameters) parameters.push_back(host::mxCreateDoubleScalar(value));
  block.setDialogParameters(parameters);
  for (std::size_t port = 0; port < layout.inputs.size(); ++port)
    block.input(static_cast<int>(port)) = layout.inputs[port];
}

}  // namespace refhost::test

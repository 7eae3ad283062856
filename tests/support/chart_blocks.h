// The model's two chart blocks as the reference host configures them for a run: the
// simulator's description of their ports and dialog parameters, with the tests' own dialog
// values and typical inputs. Header-only; needs no test framework (the fuzz targets use it too).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/matrix.h"
#include "simhost/reference_block.h"
#include "simulator/chart_blocks.h"

namespace refhost::test {

// One chart's block as the tests run it.
struct ChartBlockLayout {
  const char* name;  // "c2", "c3"
  const simulator::ChartDescription* chart;
  double chartFileNumber;
  std::vector<int> inputWidths;
  std::vector<int> outputWidths;  // output port 0 is not a data output
  std::vector<double> parameters;  // dialog order: I3S3, b, g, (l3,) lS, m2, m3, mii
  std::vector<std::vector<double>> inputs;
};

// The tests' dialog value of the parameter `name`: the model's constants with other I3S3, mii
// and b.
inline double layoutParameter(const std::string& name) {
  static const std::map<std::string, double> values{
      {"g", 9.81}, {"l3", 0.5}, {"lS", 0.25}, {"m2", 2.0},
      {"m3", 0.5}, {"I3S3", 0.02}, {"mii", 0.3}, {"b", 0.1}};
  return values.at(name);
}

// The layout of `chart`'s block, with the tests' dialog values and the inputs given.
inline ChartBlockLayout layoutOf(const simulator::ChartDescription& chart,
                                 std::vector<std::vector<double>> inputs) {
  ChartBlockLayout layout{chart.name, &chart, chart.chartFileNumber, {}, {1}, {},
                          std::move(inputs)};
  for (const simulator::PortDescription& port : chart.inputs)
    layout.inputWidths.push_back(port.width);
  for (const simulator::PortDescription& port : chart.outputs)
    layout.outputWidths.push_back(port.width);
  for (const char* parameter : chart.parameters)
    layout.parameters.push_back(layoutParameter(parameter));
  return layout;
}

inline const ChartBlockLayout& plantBlock() {
  static const ChartBlockLayout layout =
      layoutOf(simulator::plantChart(), {{0.1, 0.2, 0.3, 0.4}, {1.0}, {0.5}});
  return layout;
}

inline const ChartBlockLayout& controllerBlock() {
  static const ChartBlockLayout layout = layoutOf(
      simulator::controllerChart(),
      {{0.1, 0.2, 0.3, 0.4}, {0.5, -0.25}, {0.1, 0.0}, {0.0, 0.2}, {0.01, -0.02}});
  return layout;
}

// The block configuration of `layout` with block handle `handle` (distinct per live block).
inline BlockConfig chartBlockConfig(const ChartBlockLayout& layout, double handle) {
  return simulator::blockConfigOf(*layout.chart, handle);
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

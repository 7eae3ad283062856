// The model's two chart blocks as the host configures them, driven through mexFunction.
#include "simulator/chart_blocks.h"

#include <utility>

namespace simulator {

// The index depends on the chart: "m2" is 4 for the plant but 5 for the controller, whose list has
// l3 before it.
int ChartDescription::dialogIndexOf(const std::string& parameter) const {
  for (std::size_t i = 0; i < parameters.size(); ++i)
    if (parameter == parameters[i]) return static_cast<int>(i);
  return -1;
}

int ChartDescription::inputIndexOf(const std::string& input) const {
  for (std::size_t i = 0; i < inputs.size(); ++i)
    if (input == inputs[i].name) return static_cast<int>(i);
  return -1;
}

const ChartDescription& plantChart() {
  // Built on the first call and kept until the program ends, so a ChartBlock can hold a reference
  // to it.
  static const ChartDescription chart{
      "c2",
      "c2_Quarvelin",
      "Quarvelin/Plant",
      2,
      "3tn5ZQS20tf3AyB29oPFhE",
      {{"x", 4}, {"F12", 1}, {"M23", 1}},
      {{"xt", 4}},
      {"I3S3", "b", "g", "lS", "m2", "m3", "mii"},
  };
  return chart;
}

const ChartDescription& controllerChart() {
  static const ChartDescription chart{
      "c3",
      "c3_Quarvelin",
      "Quarvelin/Controller",
      3,
      "gfjKFT2jSYidbsOEhkZfkB",
      {{"x", 4}, {"qd", 2}, {"qdt", 2}, {"qdtt", 2}, {"epsil", 2}},
      {{"F12", 1}, {"M23", 1}, {"epsilt", 2}},
      {"I3S3", "b", "g", "l3", "lS", "m2", "m3", "mii"},
  };
  return chart;
}

const ChartDescription* chartNamed(const std::string& name) {
  if (name == "c2") return &plantChart();
  if (name == "c3") return &controllerChart();
  return nullptr;
}

// For the plant this gives input widths 4, 1, 1 and output widths 1, 4; for the controller 4, 2,
// 2, 2, 2 and 1, 1, 1, 2.
refhost::BlockConfig blockConfigOf(const ChartDescription& chart, double handle) {
  refhost::BlockConfig config;
  config.sfunctionName = "Quarvelin_sfun";
  config.path = chart.blockPath;
  config.machineName = "Quarvelin";
  config.chartFileNumber = chart.chartFileNumber;
  config.specialization = chart.specialization;
  config.handle = handle;
  config.inputWidths.clear();
  for (const auto& port : chart.inputs) config.inputWidths.push_back(port.width);
  // output port 0 is not a data output; the chart never touches it
  config.outputWidths = {1};
  for (const auto& port : chart.outputs) config.outputWidths.push_back(port.width);
  config.sampleTime = -1;  // inherited
  config.simStateCompliance = 3;
  return config;
}

// Only a reference to the chart is kept, so the description must outlive the block.
ChartBlock::ChartBlock(const ChartDescription& chart, double handle)
    : chart_(chart), block_(blockConfigOf(chart, handle)) {}

void ChartBlock::setParameter(int dialogIndex, host::mxArray* value) {
  block_.setDialogParameter(dialogIndex, value);
  block_.setRunTimeParameterNeedsUpdate(dialogIndex, true);
}

// Unlike setParameter, this sets no update marks; it serves the first values, given before the
// block is started.
void ChartBlock::setAllParameters(std::vector<host::mxArray*> values) {
  block_.setDialogParameters(std::move(values));
}

void ChartBlock::clearParameterMarks() {
  for (std::size_t i = 0; i < chart_.parameters.size(); ++i)
    block_.setRunTimeParameterNeedsUpdate(static_cast<int>(i), false);
}

std::string ChartBlock::call(int flag) {
  // An error left from before this call must not be reported as its result.
  block_.clearErrorStatus();
  refhost::Block::Outcome outcome = block_.call(flag);
  if (outcome.failed) return outcome.error.empty() ? "MATLAB error" : outcome.error;
  reclaimedArrays_ += outcome.reclaimedArrays;
  reclaimedAllocations_ += outcome.reclaimedAllocations;
  // A method can return normally and still leave an error on the block, so the status is read as
  // well, then cleared once copied.
  std::string status = block_.errorStatus();
  block_.clearErrorStatus();
  return status;
}

}  // namespace simulator

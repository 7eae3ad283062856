// The model's two chart blocks as the host configures them (the one description of their
// ports, widths and dialog parameters), and one block driven through mexFunction by method flag.
#pragma once

#include <string>
#include <vector>

#include "host/matrix.h"
#include "simhost/reference_block.h"

namespace simulator {

// Simulink's method flags as the host sends them.
enum MethodFlag : int {
  kFlagInitializeConditions = 102,
  kFlagOutputs = 104,
  kFlagTerminate = 107,
  kFlagSetWorkWidths = 111,
  kFlagStart = 117,
  kFlagProcessParameters = 118,
  kFlagEnable = 139,
  kFlagDisable = 140,
  kFlagGetSimState = 144,
  kFlagSetSimState = 145,
};

struct PortDescription {
  const char* name;
  int width;
};

// What the host knows of one chart block: its chart, its ports and its dialog parameters.
struct ChartDescription {
  const char* name;            // "c2", "c3"
  const char* chartName;       // "c2_Quarvelin"
  const char* blockPath;       // "Quarvelin/Plant"
  double chartFileNumber;
  const char* specialization;
  std::vector<PortDescription> inputs;   // by input port index
  std::vector<PortDescription> outputs;  // data outputs, from output port 1 on
  std::vector<const char*> parameters;   // by dialog index
  // dialog index of `parameter`, or -1
  int dialogIndexOf(const std::string& parameter) const;
  int inputIndexOf(const std::string& input) const;
};

const ChartDescription& plantChart();       // c2_Quarvelin: the equation of motion
const ChartDescription& controllerChart();  // c3_Quarvelin: the tracking controller
// The description named "c2" or "c3", or null.
const ChartDescription* chartNamed(const std::string& name);

// The simulation host's configuration of a block of `chart` with block handle `handle`
// (distinct per live block): its S-function, path, chart and ports, an inherited sample time
// and full SimState compliance.
refhost::BlockConfig blockConfigOf(const ChartDescription& chart, double handle);

// One chart block of the reference host, called only through mexFunction.
class ChartBlock {
 public:
  ChartBlock(const ChartDescription& chart, double handle);

  const ChartDescription& chart() const { return chart_; }
  refhost::Block& block() { return block_; }

  // Gives dialog parameter `dialogIndex` a new value (consumed) and marks its run-time
  // parameter as needing an update.
  void setParameter(int dialogIndex, host::mxArray* value);
  // Gives the block all its dialog parameters at once (consumed), in dialog order.
  void setAllParameters(std::vector<host::mxArray*> values);
  // Clears every run-time parameter's update mark.
  void clearParameterMarks();

  // Runs one method flag. Answers "" on success, otherwise the text of the MATLAB error that
  // ended the call or of the error the method left on the block.
  std::string call(int flag);

  // Arrays and allocations the host had to reclaim after calls that returned normally:
  // what the module forgot, summed over every call so far.
  int reclaimedArrays() const { return reclaimedArrays_; }
  int reclaimedAllocations() const { return reclaimedAllocations_; }

  std::vector<double>& input(int port) { return block_.input(port); }
  std::vector<double>& output(int dataOutput) { return block_.output(dataOutput + 1); }

 private:
  const ChartDescription& chart_;
  refhost::Block block_;
  int reclaimedArrays_ = 0;
  int reclaimedAllocations_ = 0;
};

}  // namespace simulator

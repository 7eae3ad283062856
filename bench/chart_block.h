// A chart block of either chart on the reference host, set up, started and initialized as
// Simulink does, with nothing being debugged; terminated when it goes.
#pragma once

#include <string>

#include "bench/kernels.h"
#include "simhost/reference_block.h"

namespace bench {

class ChartBlock {
 public:
  // chart 2 (c2_Quarvelin, the plant) or 3 (c3_Quarvelin, the controller); `handle` tells
  // blocks that live together apart.
  ChartBlock(int chart, const Physical& physical, double handle = 1.0);
  ~ChartBlock();
  ChartBlock(const ChartBlock&) = delete;
  ChartBlock& operator=(const ChartBlock&) = delete;

  // "" when set-up, start and initialization went through, else what went wrong.
  const std::string& startFailure() const { return startFailure_; }
  refhost::Block& block() { return block_; }

  // The signals of the step's inputs (input port k) and outputs (data output k).
  double* input(int port) { return inputs_[port]; }
  double* output(int dataOutput) { return outputs_[dataOutput]; }

  void setInputs(const PlantInputs& in);
  void setInputs(const ControllerInputs& in);
  // One output call (flag 104) through mexFunction; false when it failed or left an error.
  bool step();

 private:
  std::string call(double flag);

  refhost::Block block_;
  double* inputs_[5] = {};   // the block's own signal storage, fixed for its life
  double* outputs_[3] = {};
  std::string startFailure_;
};

}  // namespace bench

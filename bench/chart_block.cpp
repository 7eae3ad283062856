// The benchmarks' chart block: configuration, dialog parameters and the method calls.
#include "bench/chart_block.h"

#include "simulator/chart_blocks.h"
#include "simulator/closed_loop.h"

namespace bench {
namespace {

// Anything but 3 selects the plant here, while the constructor counts ports as the controller's
// for anything but 2, so chart must be exactly 2 or 3.
const simulator::ChartDescription& descriptionOf(int chart) {
  return chart == 3 ? simulator::controllerChart() : simulator::plantChart();
}

// The constants by name, as the blocks' dialog parameters take them.
simulator::Parameters parametersOf(const Physical& p) {
  return simulator::Parameters{{p.g, p.l3, p.lS, p.m2, p.m3, p.I3S3, p.mii, p.b}};
}

constexpr double kSetWorkWidths = 111, kStart = 117, kInitialize = 102, kOutputs = 104,
                 kTerminate = 107;

}  // namespace

ChartBlock::ChartBlock(int chart, const Physical& physical, double handle)
    : block_(simulator::blockConfigOf(descriptionOf(chart), handle)) {
  block_.setDialogParameters(
      simulator::dialogParameterArrays(descriptionOf(chart), parametersOf(physical)));
  const int inputCount = chart == 2 ? 3 : 5, outputCount = chart == 2 ? 1 : 3;
  // The pointers are fetched once so that a step writes and reads the signals directly. Data
  // output k is block output k + 1, so output(0) reads block output 1.
  for (int k = 0; k < inputCount; ++k) inputs_[k] = block_.input(k).data();
  for (int k = 0; k < outputCount; ++k) outputs_[k] = block_.output(k + 1).data();
  // The order matters, and the first failing call ends the set-up with its message in
  // startFailure_; after three good calls it is empty.
  for (double flag : {kSetWorkWidths, kStart, kInitialize}) {
    startFailure_ = call(flag);
    if (!startFailure_.empty()) return;
  }
}

ChartBlock::~ChartBlock() {
  // Terminate is sent only while the block holds user data, and its outcome is dropped, as a
  // destructor cannot return it.
  if (block_.userData() != nullptr) block_.call(kTerminate);
}

std::string ChartBlock::call(double flag) {
  refhost::Block::Outcome outcome = block_.call(flag);
  if (outcome.failed) return "flag " + std::to_string(flag) + ": " + outcome.error;
  if (!block_.errorStatus().empty()) return "flag " + std::to_string(flag) + ": " + block_.errorStatus();
  return "";
}

void ChartBlock::setInputs(const PlantInputs& in) {
  double* x = input(0);
  for (int k = 0; k < 4; ++k) x[k] = in.x[k];
  input(1)[0] = in.F12;
  input(2)[0] = in.M23;
}

void ChartBlock::setInputs(const ControllerInputs& in) {
  double* x = input(0);
  for (int k = 0; k < 4; ++k) x[k] = in.x[k];
  for (int k = 0; k < 2; ++k) {
    input(1)[k] = in.qd[k];
    input(2)[k] = in.qdt[k];
    input(3)[k] = in.qdtt[k];
    input(4)[k] = in.epsil[k];
  }
}

bool ChartBlock::step() {
  // Both ways of failing, a failed outcome and a status left on the block, count here as in
  // call().
  refhost::Block::Outcome outcome = block_.call(kOutputs);
  return !outcome.failed && block_.errorStatus().empty();
}

}  // namespace bench

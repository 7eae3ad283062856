// The benchmarks' chart block: configuration, dialog parameters and the method calls.
#include "bench/chart_block.h"

#include <vector>

#include "host/matrix.h"

namespace bench {
namespace {

refhost::BlockConfig configFor(int chart, double handle) {
  refhost::BlockConfig config;
  config.handle = handle;
  if (chart == 3) {
    config.chartFileNumber = 3;
    config.specialization = "gfjKFT2jSYidbsOEhkZfkB";
    config.path = "Quarvelin/Controller";
    config.inputWidths = {4, 2, 2, 2, 2};
    config.outputWidths = {1, 1, 1, 2};
  } else {
    config.path = "Quarvelin/Plant";
  }
  return config;
}

// The dialog parameters in dialog order.
std::vector<host::mxArray*> dialogParameters(int chart, const Physical& p) {
  std::vector<double> values =
      chart == 2 ? std::vector<double>{p.I3S3, p.b, p.g, p.lS, p.m2, p.m3, p.mii}
                 : std::vector<double>{p.I3S3, p.b, p.g, p.l3, p.lS, p.m2, p.m3, p.mii};
  std::vector<host::mxArray*> arrays;
  for (double v : values) arrays.push_back(host::mxCreateDoubleScalar(v));
  return arrays;
}

constexpr double kSetWorkWidths = 111, kStart = 117, kInitialize = 102, kOutputs = 104,
                 kTerminate = 107;

}  // namespace

ChartBlock::ChartBlock(int chart, const Physical& physical, double handle)
    : block_(configFor(chart, handle)) {
  block_.setDialogParameters(dialogParameters(chart, physical));
  const int inputCount = chart == 2 ? 3 : 5, outputCount = chart == 2 ? 1 : 3;
  for (int k = 0; k < inputCount; ++k) inputs_[k] = block_.input(k).data();
  for (int k = 0; k < outputCount; ++k) outputs_[k] = block_.output(k + 1).data();
  for (double flag : {kSetWorkWidths, kStart, kInitialize}) {
    startFailure_ = call(flag);
    if (!startFailure_.empty()) return;
  }
}

ChartBlock::~ChartBlock() {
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
  refhost::Block::Outcome outcome = block_.call(kOutputs);
  return !outcome.failed && block_.errorStatus().empty();
}

}  // namespace bench

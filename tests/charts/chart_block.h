// Test support for the charts: a reference block configured as a c2 or c3 chart block, its
// physical constants as dialog parameters, and the method calls of a simulation.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bindings/reference/reference_host.h"
#include "charts/chart_instances.h"
#include "host/matrix.h"
#include "simhost/reference_block.h"
#include "simulator/chart_blocks.h"
#include "simulator/closed_loop.h"
#include "tests/support/host_test.h"

namespace charts_test {

// The physical constants of the model (c2 ignores l3).
struct Physical {
  double g = 9.81;
  double l3 = 0.5;
  double lS = 0.25;
  double m2 = 2.0;
  double m3 = 0.5;
  double I3S3 = 0.0104;
  double mii = 0.1;
  double b = 0.5;
};

// Simulink's flags.
inline constexpr double kSetWorkWidths = 111, kStart = 117, kInitialize = 102, kOutputs = 104,
                        kTerminate = 107, kProcessParameters = 118, kEnable = 139,
                        kDisable = 140, kRtw = 119, kGetSimState = 144, kSetSimState = 145;

// The block of chart 2 (the plant) or 3 (the controller) as the model describes it; the
// charts' tests know the plant's block by the host's default path, "Quarvelin/Chart".
inline refhost::BlockConfig chartConfig(int chart, double handle = 1.0) {
  refhost::BlockConfig config = simulator::blockConfigOf(
      chart == 3 ? simulator::controllerChart() : simulator::plantChart(), handle);
  if (chart == 2) config.path = "Quarvelin/Chart";
  return config;
}

// The dialog parameters in dialog order (I3S3, b, g, lS or l3, ...).
inline std::vector<host::mxArray*> dialogParameters(int chart, const Physical& p) {
  return simulator::dialogParameterArrays(
      chart == 3 ? simulator::controllerChart() : simulator::plantChart(),
      simulator::Parameters{{p.g, p.l3, p.lS, p.m2, p.m3, p.I3S3, p.mii, p.b}});
}

// A chart block through a simulation: set up, started and initialized on request, terminated
// when the object goes (so its instance is freed).
class ChartBlock {
 public:
  explicit ChartBlock(int chart, const Physical& physical = {}, double handle = 1.0)
      : ChartBlock(chart, physical, chartConfig(chart, handle)) {}
  ChartBlock(int chart, const Physical& physical, refhost::BlockConfig config)
      : chart_(chart), block_(std::make_unique<refhost::Block>(std::move(config))) {
    block_->setDialogParameters(dialogParameters(chart, physical));
  }
  ~ChartBlock() {
    if (block_->userData() != nullptr) block_->call(kTerminate);
  }
  ChartBlock(const ChartBlock&) = delete;
  ChartBlock& operator=(const ChartBlock&) = delete;

  refhost::Block& block() { return *block_; }
  int chart() const { return chart_; }

  // One method as Simulink calls it; the call must not end in a MATLAB error nor leave
  // arrays behind.
  std::string call(double flag) {
    refhost::Block::Outcome outcome = block_->call(flag);
    EXPECT_FALSE(outcome.failed) << "flag " << flag << ": " << outcome.error;
    EXPECT_EQ(outcome.reclaimedArrays, 0) << "flag " << flag;
    EXPECT_EQ(outcome.reclaimedAllocations, 0) << "flag " << flag;
    std::string status = block_->errorStatus();
    block_->clearErrorStatus();
    return status;
  }
  // Set-up, start and initialization, each without an error status.
  void start() {
    for (double flag : {kSetWorkWidths, kStart, kInitialize}) EXPECT_EQ(call(flag), "") << flag;
  }
  std::string step() { return call(kOutputs); }

  void* instance() const {
    auto* ops = static_cast<quarvelin::ChartOps*>(block_->userData());
    return ops ? ops->instance : nullptr;
  }
  quarvelin::c2_Quarvelin_ChartInstance& c2() {
    return *static_cast<quarvelin::c2_Quarvelin_ChartInstance*>(instance());
  }
  quarvelin::c3_Quarvelin_ChartInstance& c3() {
    return *static_cast<quarvelin::c3_Quarvelin_ChartInstance*>(instance());
  }

 private:
  int chart_;
  std::unique_ptr<refhost::Block> block_;
};

// One step watched as a debugger would: the script lines run, the decision values, and the
// body's locals as the debugger sees them when chosen lines are reached. `onLine` may change
// locals through their marshal-in callbacks (see writeLocal).
struct Watch {
  std::vector<int> lines;
  std::vector<int> decisions;  // the if-decision's values
  std::map<int, std::map<std::string, std::vector<double>>> localsAt;
  std::string status;
  const std::vector<double>& local(int line, const std::string& name) {
    return localsAt.at(line).at(name);
  }
};

inline std::map<std::string, std::vector<double>> readLocals() {
  std::map<std::string, std::vector<double>> values;
  for (const refhost::DebugSymbol& symbol : refhost::currentDebugSymbols()) {
    host::mxArray* value = symbol.marshalOut(refhost::currentDebugChartInstance(), symbol.address);
    values[symbol.name] = refhost::test::doublesOf(value);
    host::mxDestroyArray(value);
  }
  return values;
}

// Writes a scalar local through its marshal-in callback; false when it is read only.
inline bool writeLocal(const std::string& name, double value) {
  for (const refhost::DebugSymbol& symbol : refhost::currentDebugSymbols()) {
    if (symbol.name != name) continue;
    if (symbol.marshalIn == nullptr) return false;
    symbol.marshalIn(refhost::currentDebugChartInstance(), host::mxCreateDoubleScalar(value),
                     symbol.name, symbol.address);
    return true;
  }
  return false;
}

inline Watch watchStep(ChartBlock& chart, std::set<int> readAt,
                       std::function<void(int line)> onLine = {}) {
  Watch watch;
  std::uint32_t number = chart.chart() == 2 ? chart.c2().debugChartNumber : chart.c3().debugChartNumber;
  std::uint32_t instance =
      chart.chart() == 2 ? chart.c2().debugInstanceNumber : chart.c3().debugInstanceNumber;
  refhost::setDebuggedInstance(number, instance, [&](const refhost::DebugCall& call) {
    if (call.op == "script_line") {
      int line = static_cast<int>(call.numbers[5]);
      watch.lines.push_back(line);
      if (readAt.count(line)) watch.localsAt[line] = readLocals();
      if (onLine) onLine(line);
    } else if (call.op == "cover_script_decision" && call.numbers[3] == 1) {
      watch.decisions.push_back(static_cast<int>(call.numbers[7]));
    }
  });
  watch.status = chart.step();
  refhost::clearDebuggedInstance();
  return watch;
}

// The fixture of every chart test: a fresh module, nothing leaked, no host fault.
class ChartTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    refhost::registerSimulationFunctions();  // "sf" and "sfprivate", also without a block
  }
  void TearDown() override {
    refhost::resetDebugger();
    HostTest::TearDown();
  }
};

}  // namespace charts_test

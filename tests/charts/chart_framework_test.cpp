// The chart framework's life cycle: dispatcher, start, initialize, enable and disable, the
// gateway's guards, terminate and the code-generation record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bridge/error_trap.h"
#include "charts/chart_framework.h"
#include "charts/chart_instances.h"
#include "charts/charts.h"
#include "sfunction/sfunction.h"
#include "tests/charts/chart_block.h"

namespace {

using charts_test::ChartBlock;
using charts_test::ChartTest;

class ChartFrameworkTest : public ChartTest {};

// Both dispatchers refuse any method but 111, 117 and 118, naming themselves and the method.
TEST_F(ChartFrameworkTest, DispatcherRefusesOtherMethods) {
  for (int chart : {2, 3}) {
    for (int method : {112, 0, -1, 145}) {
      refhost::Block block(charts_test::chartConfig(chart));
      std::string message;
      auto outcome = refhost::runMexCall([&] {
        int status = quarvelin::runProtected([&] {
          if (chart == 2) quarvelin::c2_Quarvelin_method_dispatcher(block.sim(), method, nullptr);
          else quarvelin::c3_Quarvelin_method_dispatcher(block.sim(), method, nullptr);
        });
        EXPECT_EQ(status, 1);
        message = quarvelin::messageText();
      });
      EXPECT_FALSE(outcome.failed);
      refhost::test::expectNothingReclaimed(outcome);
      EXPECT_EQ(message, "Stateflow Internal Error:\nError calling c" + std::to_string(chart) +
                             "_Quarvelin_method_dispatcher.\nCan't handle method " +
                             std::to_string(method) + ".\n");
      EXPECT_EQ(block.userData(), nullptr);
    }
  }
}

// Every allocation of the start, failed in turn: the chart's own instance allocation ends
// in its message with userData untouched; any other ends as the host decides; nothing leaks.
TEST_F(ChartFrameworkTest, StartSurvivesEachFailedAllocation) {
  bool instanceFailureSeen = false;
  for (long n = 1; n < 500; ++n) {
    SCOPED_TRACE(n);
    bool started = false;
    {
      ChartBlock chart(2);
      EXPECT_EQ(chart.call(charts_test::kSetWorkWidths), "");
      // the start wrapper as one MEX call, so that only the module's allocations count
      refhost::failAllocationAt(n);
      refhost::CallOutcome outcome =
          refhost::runMexCall([&] { quarvelin::mdlStart(chart.block().sim()); });
      refhost::failAllocationAt(0);
      std::string status = chart.block().currentErrorStatus();
      if (outcome.failed) {
        EXPECT_FALSE(outcome.error.empty());  // the host's own error ended the call
      } else if (!status.empty()) {
        if (status == "Could not allocate memory for chart instance.") instanceFailureSeen = true;
        EXPECT_EQ(outcome.reclaimedArrays, 0);
        EXPECT_EQ(outcome.reclaimedAllocations, 0);
      } else {
        started = true;
      }
      if (!started) {
        EXPECT_EQ(chart.block().userData(), nullptr) << status;
      }
    }
    refhost::reloadModule();
    ASSERT_EQ(refhost::liveAllocations(), 0);
    EXPECT_EQ(refhost::liveArrays(), 0) << "after trial " << n;
    if (started) break;
  }
  EXPECT_TRUE(instanceFailureSeen);
}

// Initialization resets the chart state however it stood, and imports the parameters afresh.
TEST_F(ChartFrameworkTest, InitializeResetsTheChartState) {
  ChartBlock chart(3);
  chart.start();
  for (int round = 0; round < 2; ++round) {
    chart.c3().currentEvent = 41;
    chart.c3().is_active_c3_Quarvelin = 1;
    chart.c3().m2 = -1;
    chart.block().setTime(2.0 + round, 2.0 + round, true);
    EXPECT_EQ(chart.call(charts_test::kInitialize), "");
    EXPECT_EQ(chart.c3().currentEvent, -1);
    EXPECT_EQ(chart.c3().is_active_c3_Quarvelin, 0);
    EXPECT_EQ(chart.c3().m2, 2.0);
    EXPECT_EQ(quarvelin::chartTime, 2.0 + round);
  }
}

// Enable and disable move the module-wide chart time and touch nothing else.
TEST_F(ChartFrameworkTest, EnableAndDisableOnlyMoveTheChartTime) {
  ChartBlock chart(2);
  chart.start();
  chart.block().output(1) = {1, 2, 3, 4};
  const auto before = chart.c2();
  for (double flag : {charts_test::kEnable, charts_test::kDisable}) {
    chart.block().setTime(flag / 10, 0, true);
    EXPECT_EQ(chart.call(flag), "");
    EXPECT_EQ(quarvelin::chartTime, flag / 10);
    EXPECT_EQ(std::memcmp(&before, &chart.c2(), sizeof before), 0);
    EXPECT_EQ(chart.block().output(1), (std::vector<double>{1, 2, 3, 4}));
  }
}

// The chart time is the last writer's: a step of another block moves it.
TEST_F(ChartFrameworkTest, ChartTimeIsTheLastWritersTime) {
  ChartBlock first(2, {}, 1.0), second(3, {}, 2.0);
  first.start();
  second.start();
  first.block().setTime(5.0, 5.0, true);
  second.block().setTime(7.0, 7.0, true);
  EXPECT_EQ(first.step(), "");
  EXPECT_EQ(quarvelin::chartTime, 5.0);
  EXPECT_EQ(second.step(), "");
  EXPECT_EQ(quarvelin::chartTime, 7.0);
  quarvelin::resetChartsForLoad();
  EXPECT_EQ(quarvelin::chartTime, 0.0);
}

// Terminate frees the instance and empties userData; without an instance it only releases the
// optimization information, so that the next use loads it afresh.
TEST_F(ChartFrameworkTest, TerminateFreesTheInstanceOrOnlyReleasesTheOptimizationInfo) {
  {
    ChartBlock chart(2);
    chart.start();
    const int allocations = refhost::liveAllocations();
    EXPECT_EQ(chart.call(charts_test::kTerminate), "");
    EXPECT_EQ(chart.block().userData(), nullptr);
    EXPECT_EQ(refhost::liveAllocations(), allocations - 1);
  }
  auto preloads = [] {
    int count = 0;
    for (const auto& call : refhost::sfCalls())
      for (const auto& text : call.texts)
        if (text == "preload_infomatman_for_rtw_optimization_info") ++count;
    return count;
  };
  auto outcome = refhost::runMexCall([&] {
    quarvelin::machineOptimizationInfo();
    const int loaded = preloads();
    quarvelin::machineOptimizationInfo();
    EXPECT_EQ(preloads(), loaded);  // kept
    quarvelin::ChartEntries<quarvelin::c2_Quarvelin_descriptor>::onTerminate(nullptr);
    quarvelin::machineOptimizationInfo();
    EXPECT_EQ(preloads(), loaded + 1);  // released, so loaded again
    quarvelin::releaseOptimizationInfo();
  });
  EXPECT_FALSE(outcome.failed);
  refhost::test::expectNothingReclaimed(outcome);
}

// A start on a block that holds the other chart's record frees that record and keeps what the
// new chart's set-up has just done: while generating code, its work vector's name and the
// loaded optimization information.
TEST_F(ChartFrameworkTest, StartOverTheOtherChartsRecordKeepsTheNewSetUp) {
  auto workVector = [](const char* name) {
    return refhost::sfValue([name] {
      const char* fields[] = {"size", "type", "varName"};
      host::mxArray* description = host::mxCreateStructMatrix(1, 1, 3, fields);
      host::mxSetField(description, 0, "size", host::mxCreateDoubleScalar(1));
      host::mxSetField(description, 0, "type", host::mxCreateString("double"));
      host::mxSetField(description, 0, "varName", host::mxCreateString(name));
      return description;
    });
  };
  refhost::setOptimizationAnswer("dworkInfo", workVector("c2_vec"), 2);
  refhost::setOptimizationAnswer("dworkInfo", workVector("c3_vec"), 3);
  auto preloads = [] {
    int count = 0;
    for (const auto& call : refhost::sfCalls())
      count += call.texts.size() > 1 && call.texts[1] == "preload_infomatman_for_rtw_optimization_info";
    return count;
  };
  {
    // a block with the controller's ports, so that both charts find theirs
    const refhost::BlockConfig controller = charts_test::chartConfig(3);
    refhost::BlockConfig config = charts_test::chartConfig(2);
    config.inputWidths = controller.inputWidths;
    config.outputWidths = controller.outputWidths;
    config.runMode = 2;
    config.buildKind = 1;
    ChartBlock chart(2, {}, config);
    chart.start();
    ASSERT_EQ(chart.block().dworks().size(), 1u);
    EXPECT_STREQ(chart.block().dworks()[0].name, "c2_vec");
    const int allocations = refhost::liveAllocations();

    chart.block().config().chartFileNumber = 3;
    chart.block().config().specialization = controller.specialization;
    EXPECT_EQ(chart.call(charts_test::kSetWorkWidths), "");
    const int loaded = preloads();
    EXPECT_EQ(chart.call(charts_test::kStart), "");
    ASSERT_NE(chart.instance(), nullptr);
    EXPECT_EQ(static_cast<quarvelin::ChartOps*>(chart.block().userData())->onStart,
              quarvelin::ChartEntries<quarvelin::c3_Quarvelin_descriptor>::prototype.onStart);
    ASSERT_EQ(chart.block().dworks().size(), 1u);
    EXPECT_STREQ(chart.block().dworks()[0].name, "c3_vec");
    EXPECT_EQ(refhost::liveAllocations(), allocations);  // one record and one name for another
    auto outcome = refhost::runMexCall([&] { quarvelin::machineOptimizationInfo(); });
    EXPECT_FALSE(outcome.failed);
    EXPECT_EQ(preloads(), loaded);  // still loaded
    EXPECT_TRUE(chart.block().hostFaults().empty()) << chart.block().hostFaults().front();
  }
  refhost::resetSimulationFunctionAnswers();
}

// The code-generation record gets its one pair only while code is generated.
TEST_F(ChartFrameworkTest, RtwRecordOnlyWhileGeneratingCode) {
  {
    ChartBlock chart(2);
    chart.start();
    EXPECT_EQ(chart.call(charts_test::kRtw), "");
    EXPECT_TRUE(chart.block().rtwPairs().empty());
  }
  refhost::BlockConfig config = charts_test::chartConfig(3);
  config.runMode = 2;
  config.buildKind = 1;
  ChartBlock chart(3, {}, config);
  chart.start();
  EXPECT_EQ(chart.call(charts_test::kRtw), "");
  ASSERT_EQ(chart.block().rtwPairs().size(), 1u);
  const auto& pair = chart.block().rtwPairs()[0];
  EXPECT_EQ(pair.valueType, 1);
  EXPECT_EQ(pair.name, "StateflowChartType");
  EXPECT_EQ(pair.value, "Embedded MATLAB");
}

// A step whose input the guard refused does not run: no body, no outputs written, the
// guard's dialog and fatal-error flag are the report.
TEST_F(ChartFrameworkTest, RefusedInputEndsTheStepUnrun) {
  refhost::BlockConfig config = charts_test::chartConfig(3);
  config.inputHasSignal = {true, true, false, true, true};
  ChartBlock chart(3, {}, config);
  chart.start();
  chart.block().output(1) = {11};
  chart.block().output(3) = {12, 13};
  refhost::startDebugRecording();
  EXPECT_EQ(chart.step(), "");
  refhost::stopDebugRecording();
  EXPECT_EQ(chart.block().output(1), std::vector<double>{11});
  EXPECT_EQ(chart.block().output(3), (std::vector<double>{12, 13}));
  EXPECT_TRUE(chart.block().fatalErrorFlag());
  EXPECT_FALSE(refhost::dialogs().empty());
  for (const auto& call : refhost::debugRecording()) EXPECT_NE(call.op, "chart_call");
  EXPECT_TRUE(chart.block().hostFaults().empty());
}

// A step with an output port without a signal (the block has fewer output ports, or the host
// provides none) does not run and is reported as the guard reports: one modal dialog per such
// port, shown one-based, and the fatal-error flag. No chart call, no chart time, no output
// written; the block's names go into the text as they are.
TEST_F(ChartFrameworkTest, MissingOutputEndsTheStepUnrunWithAReport) {
  struct Case {
    const char* name;
    int chart;
    std::vector<int> outputWidths;
    std::vector<bool> outputHasSignal;
    std::vector<int> shownPorts;
  };
  const Case cases[] = {
      {"c3 with two output ports", 3, {1, 1}, {}, {3, 4}},
      {"c3 without epsilt's signal", 3, {1, 1, 1, 2}, {true, true, true, false}, {4}},
      {"c2 without xt's signal", 2, {1, 4}, {true, false}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    refhost::BlockConfig config = charts_test::chartConfig(c.chart);
    config.outputWidths = c.outputWidths;
    config.outputHasSignal = c.outputHasSignal;
    config.path = "Quarvelin/100%s %d Chart";
    ChartBlock chart(c.chart, {}, config);
    chart.start();
    chart.block().output(1).assign(chart.block().output(1).size(), 11.0);
    chart.block().setTime(4.5, 4.5, true);
    quarvelin::chartTime = -2.0;
    const std::size_t before = refhost::dialogs().size();
    refhost::startDebugRecording();
    EXPECT_EQ(chart.step(), "");
    refhost::stopDebugRecording();
    EXPECT_EQ(chart.block().output(1), std::vector<double>(chart.block().output(1).size(), 11.0));
    EXPECT_EQ(quarvelin::chartTime, -2.0);
    for (const auto& call : refhost::debugRecording()) EXPECT_NE(call.op, "chart_call");
    EXPECT_TRUE(chart.block().fatalErrorFlag());
    ASSERT_EQ(refhost::dialogs().size(), before + c.shownPorts.size());
    for (std::size_t k = 0; k < c.shownPorts.size(); ++k) {
      const refhost::Dialog& dialog = refhost::dialogs()[before + k];
      EXPECT_EQ(dialog.text,
                "S-function 'Quarvelin_sfun' in block 'Quarvelin/100%s %d Chart' has no signal at "
                "output port '" + std::to_string(c.shownPorts[k]) + "'; its step was not run.");
      EXPECT_EQ(dialog.title, "Fatal Error");
      EXPECT_EQ(dialog.mode, "modal");
    }
    EXPECT_TRUE(chart.block().hostFaults().empty()) << chart.block().hostFaults().front();
  }
}

// A raise inside the body (a breakpoint that ends in an error) leaves the step at once: the
// symbol scope is popped on the way out and no output is written.
TEST_F(ChartFrameworkTest, RaiseInsideTheBodyPopsTheScope) {
  for (int number : {2, 3}) {
    SCOPED_TRACE(number);
    ChartBlock chart(number);
    chart.start();
    const int outputPort = number == 2 ? 1 : 3;
    chart.block().output(outputPort).assign(chart.block().output(outputPort).size(), 99.0);
    refhost::startDebugRecording();
    int line = number == 2 ? 28 : 51;
    auto watch = charts_test::watchStep(chart, {}, [&](int at) {
      if (at == line) quarvelin::raiseError("%s", "Simulation stopped at a breakpoint.");
    });
    refhost::stopDebugRecording();
    EXPECT_EQ(watch.status, "Stateflow Runtime Error (chart): Simulation stopped at a breakpoint.");
    EXPECT_TRUE(refhost::currentDebugSymbols().empty());
    for (double v : chart.block().output(outputPort)) EXPECT_EQ(v, 99.0);
    const auto& calls = refhost::debugRecording();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().op, "symbol_scope_pop");
    // the next step runs normally
    EXPECT_EQ(chart.step(), "");
    EXPECT_NE(chart.block().output(outputPort)[0], 99.0);
  }
}

}  // namespace

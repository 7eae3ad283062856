// The method wrappers: trapped methods turn a raise into the block's error status and give the
// outer trap back; the output step by sample time; methods without a chart do nothing; the
// untrapped methods let a raise leave the call; terminate releases what a chart would.
#include <string>
#include <vector>

#include "bridge/error_trap.h"
#include "charts/chart_ops.h"
#include "gateway/simulink.h"
#include "sfunction/sfunction.h"
#include "tests/support/module_test.h"

namespace {

using refhost::Block;
using refhost::BlockConfig;
using refhost::test::callBlock;
using refhost::test::inMexCall;

// A chart stand-in: each operation notes its name; the instance is the stand-in itself.
struct StandInChart {
  // The calls are kept in order, so one comparison proves which operations ran, in what sequence
  // and that no others did.
  std::vector<std::string> calls;
  quarvelin::ChartOps ops{};

  // The cast holds only because the constructor puts this object into ops.instance; an operation
  // given another instance would write into foreign memory.
  static StandInChart& of(void* instance) { return *static_cast<StandInChart*>(instance); }
  static void gateway(void* i) { of(i).calls.push_back("gateway"); }
  static void beforeStep(void* i) { of(i).calls.push_back("beforeStep"); }
  static void beforeRepeatStep(void* i) { of(i).calls.push_back("beforeRepeatStep"); }
  static void afterStep(void* i) { of(i).calls.push_back("afterStep"); }
  static void outputs(void* i) { of(i).calls.push_back("outputs"); }

  StandInChart() {
    // The instance is this object's own address, so a copy would still log into the original. The
    // tests build the chart in place and pass &chart.ops.
    ops.instance = this;
    ops.onGateway = gateway;
  }
  // The three step hooks are opt-in. Without this call they stay null from ops{}, which is how the
  // cases without hooks are made.
  void withHooks() {
    ops.onBeforeStep = beforeStep;
    ops.onBeforeRepeatStep = beforeRepeatStep;
    ops.onAfterStep = afterStep;
  }
};

class MethodWrappersTest : public ModuleTest {};

// Each case builds a fresh block and chart, runs one output call and compares the noted
// operations. The sample time picks the rule: -1 is inherited, 0 continuous and a positive value
// discrete.
TEST_F(MethodWrappersTest, TheOutputStepFollowsTheSampleTime) {
  struct Case {
    const char* what;
    double sampleTime;
    std::uint32_t isMatlabFunctionChart;
    bool hooks, onOutputs, major, repeatedStart;
    std::vector<std::string> calls;
  };
  using V = std::vector<std::string>;
  // In a minor step an inherited block runs only if it is a function chart, and a discrete block
  // does not run at all. A continuous block runs in both kinds of step, and its after-step hook is
  // expected only in the major one.
  const Case cases[] = {
      {"inherited, function chart, minor step", -1, 1, false, false, false, false, V{"gateway"}},
      {"inherited, other chart, minor step", -1, 0, false, false, false, false, V{}},
      {"inherited, other chart, major step", -1, 0, false, false, true, false, V{"gateway"}},
      {"continuous without hooks, minor step", 0, 1, false, false, false, false, V{"gateway"}},
      {"continuous, major step", 0, 1, true, false, true, false,
       V{"beforeStep", "gateway", "afterStep"}},
      {"continuous, minor step from the step start", 0, 1, true, false, false, true,
       V{"beforeRepeatStep", "gateway"}},
      {"continuous, minor step later", 0, 1, true, false, false, false, V{"beforeStep", "gateway"}},
      {"continuous with onOutputs skips the hooks", 0, 1, true, true, true, false, V{"gateway"}},
      {"discrete, major step", 0.1, 1, true, false, true, false, V{"gateway"}},
      {"discrete, minor step", 0.1, 1, true, false, false, false, V{}},
  };
  for (const Case& c : cases) {
    BlockConfig config;
    config.sampleTime = c.sampleTime;
    Block block(config);
    // With repeatedStart both times are 2.0, which calls for beforeRepeatStep. Otherwise the
    // second is 1.5 and differs from the current time, which calls for beforeStep.
    block.setTime(2.0, c.repeatedStart ? 2.0 : 1.5, c.major);
    StandInChart chart;
    chart.ops.isMatlabFunctionChart = c.isMatlabFunctionChart;
    if (c.hooks) chart.withHooks();
    // The outputs operation would note its own name if it were called. The expected list holds
    // only "gateway", so its mere presence suppresses the hooks and it is not run in this call.
    if (c.onOutputs) chart.ops.onOutputs = StandInChart::outputs;
    host::setUserData(block.sim(), &chart.ops);
    callBlock(block, 104);
    EXPECT_EQ(chart.calls, c.calls) << c.what;
    EXPECT_EQ(block.errorStatus(), "") << c.what;
    // The chart is declared after the block and so destroyed before it; clearing the user data
    // keeps the block from holding a dangling pointer in between.
    host::setUserData(block.sim(), nullptr);
  }
}

// Operations that raise through the trap, as a failing chart would.
struct RaisingChart {
  // The prefix is joined to the formatted text, so the whole message reads "Context: failed at
  // step 3".
  static void raiseWithPrefix(void*) {
    quarvelin::setErrorPrefix("Context: ");
    quarvelin::raiseError("failed at step %d", 3);
  }
  // This reaches the trap with a nonzero status but no text, which separates "something landed"
  // from "there is an error to report".
  static void landWithoutMessage(void*) {
    quarvelin::clearMessage();
    quarvelin::unwindTrap(1);
  }
  static void raiseInRtw(host::SimBlock*) { quarvelin::raiseError("record %s", "failed"); }
};

// Two traps are nested here: runProtected sets the outer one and mdlInitializeConditions its own
// inside it. The inner raise must end in the wrapper, and the next raise must land outside.
TEST_F(MethodWrappersTest, ARaiseInATrappedMethodBecomesTheErrorStatusAndTheOuterTrapStays) {
  Block block;
  quarvelin::ChartOps ops{};
  ops.onInitialize = RaisingChart::raiseWithPrefix;
  host::setUserData(block.sim(), &ops);
  inMexCall([&] {
    quarvelin::TrapStateScope call;
    quarvelin::LandingPoint* outer = nullptr;
    // Set only if control comes back from the wrapper. A raise that escaped to the outer trap
    // would also give status 1, so the status alone could not tell the two apart.
    bool returned = false;
    int status = quarvelin::runProtected([&] {
      outer = quarvelin::currentLandingPoint();
      quarvelin::mdlInitializeConditions(block.sim());
      returned = true;
      // The same landing point as before the call shows that the wrapper put the outer trap back
      // after its own had been used.
      EXPECT_EQ(quarvelin::currentLandingPoint(), outer);
      EXPECT_EQ(block.currentErrorStatus(), "Context: failed at step 3");
      quarvelin::setErrorPrefix("");
      // This leaves the lambda by a jump to the outer trap, which makes runProtected return 1.
      quarvelin::raiseError("outer");
    });
    EXPECT_TRUE(returned) << "the trapped method did not return";
    EXPECT_EQ(status, 1) << "the later raise did not land in the outer trap";
    EXPECT_STREQ(quarvelin::messageText(), "outer");
  });
  // through the dispatch the same
  block.methods().mdlInitializeConditions = quarvelin::mdlInitializeConditions;
  // The raise counts as handled: the call itself does not fail, and the message arrives only
  // through the error status.
  Block::Outcome outcome = callBlock(block, 102);
  EXPECT_FALSE(outcome.failed);
  EXPECT_EQ(block.errorStatus(), "Context: failed at step 3");
  host::setUserData(block.sim(), nullptr);
}

TEST_F(MethodWrappersTest, ALandingWithoutMessageSetsNoErrorStatus) {
  Block block;
  quarvelin::ChartOps ops{};
  ops.onEnable = RaisingChart::landWithoutMessage;
  host::setUserData(block.sim(), &ops);
  block.methods().mdlEnable = quarvelin::mdlEnable;
  Block::Outcome outcome = callBlock(block, 139);
  EXPECT_FALSE(outcome.failed);
  EXPECT_EQ(block.errorStatus(), "");
  host::setUserData(block.sim(), nullptr);
}

TEST_F(MethodWrappersTest, UntrappedMethodsLetARaiseEndTheCall) {
  Block block;
  quarvelin::ChartOps ops{};
  ops.onWriteRtw = RaisingChart::raiseInRtw;
  host::setUserData(block.sim(), &ops);
  block.methods().mdlRTW = quarvelin::mdlRTW;
  // With no trap in the method, the raise ends the whole call. The text is then in the outcome,
  // and the block's error status stays unset.
  Block::Outcome outcome = callBlock(block, 119);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.error, "record failed");
  EXPECT_EQ(block.errorStatus(), "");
  host::setUserData(block.sim(), nullptr);
}

TEST_F(MethodWrappersTest, AbsentOptionalOperationsAreSkipped) {
  Block block;
  quarvelin::ChartOps ops{};  // no operation at all
  host::setUserData(block.sim(), &ops);
  quarvelin::installMethods(block.sim());
  // Every operation pointer is null here, so a wrapper that called one without checking it first
  // would crash on its flag.
  for (double flag : {102.0, 104.0, 106.0, 108.0, 119.0, 134.0, 139.0, 140.0, 144.0}) {
    Block::Outcome outcome = callBlock(block, flag);
    EXPECT_FALSE(outcome.failed) << flag << ": " << outcome.error;
    EXPECT_EQ(block.errorStatus(), "") << flag;
  }
  host::setUserData(block.sim(), nullptr);
}

}  // namespace

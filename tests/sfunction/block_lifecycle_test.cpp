// The life of chart blocks through mexFunction: set-up, start, initialize, outputs and terminate
// of two blocks of one simulation; the machine and the module lock along the way; a block
// without a chart; a failed start; and terminate releasing what code generation left.
#include <string>
#include <vector>

#include "charts/chart_ops.h"
#include "machine/Quarvelin_sfun.h"
#include "sfunction/sfunction.h"
#include "simulator/chart_blocks.h"
#include "tests/support/module_test.h"

namespace {

using refhost::Block;
using refhost::BlockConfig;
using refhost::test::callBlock;
using refhost::test::inMexCall;

// The plant's block under a path of its own, and the controller's block, as the model
// describes them.
BlockConfig c2Block(double handle) {
  BlockConfig config = simulator::blockConfigOf(simulator::plantChart(), handle);
  config.path = "Quarvelin/Slide";
  return config;
}

BlockConfig c3Block(double handle) {
  return simulator::blockConfigOf(simulator::controllerChart(), handle);
}

// The physical constants as dialog parameters, in the block's dialog order.
void giveParameters(Block& block, int count) {
  std::vector<host::mxArray*> parameters;
  const double values[8] = {0.01, 0.1, 9.81, 0.5, 0.25, 2.0, 1.0, 0.3};
  for (int k = 0; k < count; ++k) parameters.push_back(host::mxCreateDoubleScalar(values[k]));
  block.setDialogParameters(parameters);
}

int countOps(const std::string& op) {
  int count = 0;
  for (const refhost::DebugCall& call : refhost::debugRecording()) count += call.op == op;
  return count;
}

void expectClean(Block& block, double flag) {
  Block::Outcome outcome = callBlock(block, flag);
  EXPECT_FALSE(outcome.failed) << "flag " << flag << ": " << outcome.error;
  EXPECT_EQ(block.errorStatus(), "") << "flag " << flag;
}

class BlockLifecycleTest : public ModuleTest {};

TEST_F(BlockLifecycleTest, TwoBlocksOfOneSimulationShareOneMachineAndOneLock) {
  Block slide(c2Block(1));
  Block controller(c3Block(2));
  giveParameters(slide, 7);
  giveParameters(controller, 8);
  refhost::startDebugRecording();

  // set-up and start: the first start initializes and registers the machine, and locks
  for (Block* block : {&slide, &controller}) expectClean(*block, 111);
  expectClean(slide, 117);
  EXPECT_EQ(refhost::debugMachineRegistrations(), 1);
  EXPECT_EQ(refhost::lockCount(), 1);
  expectClean(controller, 117);
  EXPECT_EQ(refhost::debugMachineRegistrations(), 1);
  EXPECT_EQ(refhost::lockCount(), 1) << "a second start locked again";
  for (Block* block : {&slide, &controller}) {
    EXPECT_NE(block->userData(), nullptr);
    EXPECT_NE(block->options() & 0x200000u, 0u);
    EXPECT_EQ(quarvelin::chartInstanceOfBlock(block->sim()),
              static_cast<quarvelin::ChartOps*>(block->userData())->instance);
  }

  // initialize and one output step each
  slide.input(0) = {0.1, 0.2, 0.0, 0.0};
  controller.input(0) = {0.1, 0.2, 0.0, 0.0};
  for (Block* block : {&slide, &controller}) {
    expectClean(*block, 102);
    block->output(1).assign(block->output(1).size(), -777.0);
    expectClean(*block, 104);
    EXPECT_NE(block->output(1)[0], -777.0) << "the chart did not step";
  }

  // the first terminate ends the machine and unlocks the module whatever its lock count
  inMexCall([] { host::mexLock(); });
  ASSERT_EQ(refhost::lockCount(), 2);
  expectClean(slide, 107);
  EXPECT_EQ(slide.userData(), nullptr);
  EXPECT_EQ(refhost::lockCount(), 0);
  EXPECT_FALSE(refhost::debugMachineActive());
  EXPECT_EQ(quarvelin::isMachineInitialized(), 0);
  expectClean(controller, 107);
  EXPECT_EQ(controller.userData(), nullptr);
  EXPECT_EQ(countOps("machine_terminate"), 1);
}

TEST_F(BlockLifecycleTest, MethodsOfABlockWithoutChartDoNothing) {
  Block block(c2Block(1));
  giveParameters(block, 7);
  expectClean(block, 111);
  // before start, and again after terminate
  for (int round = 0; round < 2; ++round) {
    block.output(1).assign(4, -777.0);
    for (double flag : {102.0, 104.0, 108.0, 119.0, 134.0, 139.0, 140.0, 144.0}) expectClean(block, flag);
    EXPECT_EQ(block.output(1), std::vector<double>(4, -777.0));
    EXPECT_EQ(block.simStateSlot(), nullptr);
    if (round == 0) {
      expectClean(block, 117);
      expectClean(block, 107);
    }
  }
}

TEST_F(BlockLifecycleTest, AStartThatFindsNoChartReportsItAndLocksNothing) {
  BlockConfig config = c2Block(1);
  config.path = "model/sub/chart";
  config.chartFileNumber = 4;
  Block block(config);
  block.methods().mdlStart = [](host::SimBlock*) {};  // filled by the host
  Block::Outcome outcome = callBlock(block, 117);
  EXPECT_FALSE(outcome.failed);
  EXPECT_EQ(block.errorStatus(),
            "The chart name sub/chart is not present in the compiled state machine. Cannot "
            "continue simulation.");
  EXPECT_EQ(block.userData(), nullptr);
  EXPECT_EQ(refhost::lockCount(), 0);
  EXPECT_EQ(quarvelin::isMachineInitialized(), 1) << "the machine starts before the lookup";
}

// A plain MATLAB error in the lookup ends the whole call from inside the trapped start; the next
// call starts afresh and works.
TEST_F(BlockLifecycleTest, AFailedLookupCallEndsTheCallAndTheNextCallStartsAfresh) {
  Block block(c2Block(1));
  giveParameters(block, 7);
  expectClean(block, 111);
  refhost::setSfprivateFailure("get_machine_and_chart_file_number", "The block is gone.");
  Block::Outcome outcome = callBlock(block, 117);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.error, "The block is gone.");
  refhost::setSfprivateFailure("get_machine_and_chart_file_number", "");
  expectClean(block, 117);
  EXPECT_NE(block.userData(), nullptr);
  expectClean(block, 102);
  expectClean(block, 107);
}

// Terminate of a block that never started still gives up the optimization information and the
// work-vector names that its set-up left.
TEST_F(BlockLifecycleTest, TerminateWithoutChartReleasesOptimizationInfoAndNames) {
  BlockConfig config = c2Block(1);
  config.runMode = 2;
  config.buildKind = 1;
  Block block(config);
  const int arraysAtStart = refhost::liveArrays();
  const int allocationsAtStart = refhost::liveAllocations();
  inMexCall([&] {
    quarvelin::machineOptimizationInfo();
    host::mxArray* description = nullptr;
    const char* fields[3] = {"size", "type", "varName"};
    description = host::mxCreateStructMatrix(1, 2, 3, fields);
    for (int i = 0; i < 2; ++i) {
      host::mxSetField(description, i, "size", host::mxCreateDoubleScalar(2));
      host::mxSetField(description, i, "type", host::mxCreateString("double"));
      host::mxSetField(description, i, "varName", host::mxCreateString(i == 0 ? "a" : "b"));
    }
    quarvelin::registerDWorks(block.sim(), description);
    host::mxDestroyArray(description);
  });
  EXPECT_GT(refhost::liveArrays(), arraysAtStart) << "the cached information";
  EXPECT_EQ(refhost::liveAllocations(), allocationsAtStart + 2) << "the two names";
  expectClean(block, 107);
  EXPECT_EQ(refhost::liveArrays(), arraysAtStart);
  EXPECT_EQ(refhost::liveAllocations(), allocationsAtStart);
  EXPECT_EQ(block.dworks()[0].name, nullptr);
}

}  // namespace

// The block driver: Simulink's call of mexFunction for a block, and the error status it copies.
#include "tests/simhost/simhost_fixture.h"

namespace simhost_test {
namespace {

class BlockDriverTest : public SimhostTest {
 protected:
  // The module is reloaded before the base set-up, so that its static state from an earlier test
  // does not reach this one.
  void SetUp() override {
    refhost::reloadModule();
    SimhostTest::SetUp();
  }
};

// A clean call did not fail and left nothing for the host to reclaim. The error status is not
// looked at, so a refused flag passes here and each test checks the status itself.
void expectClean(const refhost::Block::Outcome& outcome) {
  EXPECT_FALSE(outcome.failed) << outcome.error;
  EXPECT_EQ(outcome.reclaimedArrays, 0);
  EXPECT_EQ(outcome.reclaimedAllocations, 0);
}

TEST_F(BlockDriverTest, ARefusalReachesTheBlockAsItsCopiedErrorStatus) {
  refhost::Block block;
  struct Case {
    double flag;
    const char* status;
  };
  // One block serves all cases, so each status must replace the one before it. The flag 102.9
  // becomes 102, a known flag whose method this block does not have, and therefore gets its own
  // text.
  const Case cases[] = {
      {105, "Invalid flag encountered in simulink"},
      {0, "Invalid flag encountered in simulink"},
      {146, "Invalid flag encountered in simulink"},
      {101, "mdlInitializeSampleTimes in sfc_sf should never be called directly"},
      {102.9, "Unexpected call to mdlInitializeConditions"},  // the flag is truncated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    refhost::Block::Outcome outcome = block.call(c.flag);
    expectClean(outcome);
    EXPECT_EQ(block.errorStatus(), c.status);
  }
}

TEST_F(BlockDriverTest, EachCallStartsWithoutAnErrorStatus) {
  refhost::Block block;
  block.call(105);
  // Without a status from the first call, the empty one after the second would prove nothing.
  ASSERT_FALSE(block.errorStatus().empty());
  // a slot the host filled runs and leaves no error
  static int calls = 0;
  // The method slot takes a plain function pointer, so the lambda cannot capture and the counter
  // is static. It is reset because a static keeps its value when the test is repeated in one
  // process.
  calls = 0;
  block.methods().mdlSetDefaultPortDataTypes = [](host::SimBlock*) { ++calls; };
  refhost::Block::Outcome outcome = block.call(132);
  expectClean(outcome);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(block.errorStatus(), "");
  EXPECT_EQ(block.currentErrorStatus(), "");
}

TEST_F(BlockDriverTest, AStatusLeftOnTheBlockItselfIsNotCopiedButAFault) {
  refhost::Block block;
  block.methods().mdlSetDefaultPortComplexSignals = [](host::SimBlock* s) {
    host::setErrorStatus(s, "on the block");
  };
  expectClean(block.call(133));
  EXPECT_EQ(block.errorStatus(), "");
  // The status set on the block shows up as a single host fault that quotes its text, and not in
  // errorStatus().
  ASSERT_EQ(block.hostFaults().size(), 1u);
  EXPECT_NE(block.hostFaults()[0].find("on the block"), std::string::npos);
}

TEST_F(BlockDriverTest, PortMethodsReceiveTheBlockAndTheirArguments) {
  refhost::Block block;
  static host::SimBlock* seen = nullptr;
  // The start values differ from the arguments 2 and 7, so a method that was not called cannot
  // pass.
  static int seenPort = -1, seenValue = -1;
  block.methods().mdlSetInputPortDataType = [](host::SimBlock* s, int port, int value) {
    seen = s;
    seenPort = port;
    seenValue = value;
  };
  block.setPortMethodArguments(2, 7);
  expectClean(block.call(113));
  EXPECT_EQ(seen, block.sim());
  EXPECT_EQ(seenPort, 2);
  EXPECT_EQ(seenValue, 7);
}

// A c2 block's whole life through mexFunction, with every host answer from the reference host:
// the look-ups of "sfprivate", the debugger's numbers, the SimState conversion.
TEST_F(BlockDriverTest, AChartBlockLivesThroughMexFunctionOnTheReferenceHost) {
  // Recording starts before the block exists, so that the registrations made during its first
  // calls are included in the counts at the end.
  refhost::startDebugRecording();
  {
    refhost::Block block;
    std::vector<host::mxArray*> parameters;
    for (double value : {0.02, 0.1, 9.81, 0.25, 2.0, 0.5, 0.3}) parameters.push_back(host::mxCreateDoubleScalar(value));
    block.setDialogParameters(parameters);
    block.input(0) = {0.1, 0.2, 0.3, 0.4};
    block.input(1) = {1.0};
    block.input(2) = {0.5};

    // Flag 104 comes last because the checks below read what its output step wrote.
    for (double flag : {111.0, 117.0, 102.0, 104.0}) {
      SCOPED_TRACE(flag);
      expectClean(block.call(flag));
      EXPECT_EQ(block.errorStatus(), "");
    }
    EXPECT_TRUE(block.hostFaults().empty());
    ASSERT_GE(block.serviceRequests().size(), 8u);
    EXPECT_EQ(block.serviceRequests()[1].detail, "dialogIndex=0 runTimeIndex=0 name=p1 dataTypeId=0");
    EXPECT_NE(block.userData(), nullptr);
    // A copy, so it keeps the stepped values when the outputs are overwritten below. Its first two
    // values, 0.3 and 0.4, are the third and fourth of input 0.
    std::vector<double> stepped = block.output(1);
    EXPECT_EQ(stepped[0], 0.3) << "the step ran: xt(1) is the slide velocity";
    EXPECT_EQ(stepped[1], 0.4);

    // a SimState save and restore gives back the outputs
    expectClean(block.call(144));
    EXPECT_EQ(block.errorStatus(), "");
    ASSERT_NE(block.simStateSlot(), nullptr);
    EXPECT_TRUE(host::mxIsStruct(block.simStateSlot()));
    // The outputs are spoiled on purpose: if they equal the stepped values after flag 145, the
    // restore must have written them.
    block.output(1) = {7, 7, 7, 7};
    expectClean(block.call(145));
    EXPECT_EQ(block.errorStatus(), "");
    EXPECT_EQ(block.output(1), stepped);

    // The terminate call itself has to release the chart and the debugger's machine, so both are
    // checked while the block is still alive.
    expectClean(block.call(107));
    EXPECT_EQ(block.userData(), nullptr);
    EXPECT_FALSE(refhost::debugMachineActive());
  }
  EXPECT_EQ(refhost::debugMachineRegistrations(), 1);
  int chartRegistrations = 0;
  for (const refhost::DebugCall& call : refhost::debugRecording())
    chartRegistrations += call.op == "chart_instance_register";
  EXPECT_EQ(chartRegistrations, 1);
  ASSERT_FALSE(refhost::debugRecording().empty());
  // The machine's end must be the last thing the debugger is told, after everything that concerns
  // its chart.
  EXPECT_EQ(refhost::debugRecording().back().op, "machine_terminate");
}

TEST_F(BlockDriverTest, TheDebuggerCommandFamilyIsReachedThroughMexFunction) {
  host::mxArray* arguments[2] = {host::mxCreateString("sf_debug_api"), host::mxCreateString("animation")};
  // A second array of pointers is needed because mexFunction takes its inputs as const, while the
  // test keeps the non-const ones to destroy them.
  const host::mxArray* prhs[2] = {arguments[0], arguments[1]};
  host::mxArray* plhs[1] = {nullptr};
  refhost::CallOutcome outcome = refhost::callMexFunction(1, plhs, 2, prhs);
  EXPECT_FALSE(outcome.failed) << outcome.error;
  // The returned array passes to the caller and must not count as reclaimed; the test destroys it
  // together with the inputs.
  EXPECT_EQ(outcome.reclaimedArrays, 0);
  EXPECT_EQ(textOf(plhs[0]), "sf_debug_api: animation");
  for (host::mxArray* array : {arguments[0], arguments[1], plhs[0]}) host::mxDestroyArray(array);
}

}  // namespace
}  // namespace simhost_test

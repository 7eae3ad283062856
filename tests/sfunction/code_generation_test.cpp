// A chart block set up while generating code (run mode 2, build kind 1): the whole branch of the
// set-up with Stateflow's answers set by the test, one preload for all blocks, and the cache
// released by a terminate.
#include <cstdint>
#include <string>
#include <vector>

#include "simulator/chart_blocks.h"
#include "tests/support/module_test.h"

namespace {

using refhost::Block;
using refhost::BlockConfig;
using refhost::sfNumbers;
using refhost::sfValue;
using refhost::setOptimizationAnswer;
using refhost::test::callBlock;

// Takes the configuration by value, so the caller's copy keeps its own modes. Both fields are
// needed together: run mode 2 with build kind 1 is the pair that these tests use for the
// code-generation branch.
BlockConfig generating(BlockConfig config) {
  config.runMode = 2;
  config.buildKind = 1;
  return config;
}

// The controller's block as the model describes it, and the plant's under a path of its own,
// both generating code.
BlockConfig c3Block(double handle) {
  BlockConfig config = simulator::blockConfigOf(simulator::controllerChart(), handle);
  // The host hands these identifiers out. The first test expects 33 back for the fixed-point work
  // vector and 41 for the ControllerBus one, so a type resolved the wrong way shows as a wrong
  // number.
  config.fixedPointTypeId = 33;
  config.serviceTypeIds = {{"ControllerBus", 41}};
  return generating(config);
}

BlockConfig c2Block(double handle) {
  BlockConfig config = simulator::blockConfigOf(simulator::plantChart(), handle);
  config.path = "Quarvelin/Slide";
  return generating(config);
}

// Stateflow's description of three work vectors: a double, a fixed-point and a named type, all
// asking to be uploaded.
host::mxArray* threeWorkVectors() {
  // Every vector of the struct array has all of these fields, but a field that is never set stays
  // empty. That is the case for typeSize in all three vectors and for the fixed-point fields in
  // the first and last.
  const char* fields[] = {"size", "type", "isComplex", "extModeUpload", "varName",
                          "resolveToSignalObject", "bitWidth", "isSigned", "wordLength",
                          "slope", "exponent", "bias", "typeSize"};
  // The 13 must match the number of entries in fields.
  host::mxArray* d = host::mxCreateStructMatrix(1, 3, 13, fields);
  const char* types[] = {"double", "fixpt", "ControllerBus"};
  const char* names[] = {"is_active", "scaled", "bus"};
  for (int i = 0; i < 3; ++i) {
    // The sizes are 1, 2 and 3, so the width that is registered also tells which vector it came
    // from.
    host::mxSetField(d, i, "size", host::mxCreateDoubleScalar(i + 1));
    host::mxSetField(d, i, "type", host::mxCreateString(types[i]));
    host::mxSetField(d, i, "isComplex", host::mxCreateDoubleScalar(0));
    host::mxSetField(d, i, "extModeUpload", host::mxCreateDoubleScalar(1));
    host::mxSetField(d, i, "varName", host::mxCreateString(names[i]));
    // Only the first vector asks for a signal object. The registered records then hold 1 for it
    // and 2 for a refusal.
    host::mxSetField(d, i, "resolveToSignalObject", host::mxCreateDoubleScalar(i == 0));
    host::mxSetField(d, i, "bitWidth", host::mxCreateDoubleScalar(0));
  }
  // Only the fixed-point vector is given a scaling; its slope 0.25 agrees with exponent -2, as 2
  // to the power -2 is 0.25.
  host::mxSetField(d, 1, "isSigned", host::mxCreateDoubleScalar(1));
  host::mxSetField(d, 1, "wordLength", host::mxCreateDoubleScalar(12));
  host::mxSetField(d, 1, "slope", host::mxCreateDoubleScalar(0.25));
  host::mxSetField(d, 1, "exponent", host::mxCreateDoubleScalar(-2));
  host::mxSetField(d, 1, "bias", host::mxCreateDoubleScalar(0));
  // The struct array owns the values set into it, so whoever destroys the array frees them too.
  return d;
}

// Counts calls by their second text argument; the size check keeps calls with fewer texts from
// being indexed past their end.
int preloadCalls() {
  int count = 0;
  for (const refhost::SfCall& call : refhost::sfCalls())
    count += call.texts.size() > 1 && call.texts[1] == "preload_infomatman_for_rtw_optimization_info";
  return count;
}

// Tells a query that was never made from one whose answer had no effect, which the port marks
// alone cannot show.
bool asked(const std::string& property) {
  for (const refhost::SfCall& call : refhost::sfCalls())
    if (call.property == property) return true;
  return false;
}

// Answers the first request with this code, and -1 when there was none. A comparison with 0
// therefore also proves that the request was made.
int serviceValue(const Block& block, int code) {
  for (const refhost::ServiceRequest& request : block.serviceRequests())
    if (request.code == code) return request.value;
  return -1;
}

class CodeGenerationTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    // Answers given without a third argument serve both charts here; a 3 or 2 at the end ties an
    // answer to the controller or the plant. The tests replace single answers after this set-up.
    setOptimizationAnswer("chart_inlinable", sfNumbers({1}));
    setOptimizationAnswer("RTWCG", sfNumbers({3}));
    setOptimizationAnswer("gatewayCannotBeInlinedMultipleTimes", sfNumbers({1}));
    // One number for each port: five inputs and three outputs for the controller, three inputs and
    // one output for the plant. Another length makes the set-up raise an error.
    setOptimizationAnswer("expressionable_inputs", sfNumbers({1, 0, 1, 0, 1}), 3);
    setOptimizationAnswer("reusable_outputs", sfNumbers({1, 1, 0}), 3);
    setOptimizationAnswer("expressionable_inputs", sfNumbers({0, 1, 1}), 2);
    setOptimizationAnswer("reusable_outputs", sfNumbers({1}), 2);
    setOptimizationAnswer("dworkInfo", sfValue(threeWorkVectors), 3);
    setOptimizationAnswer("requiredStackSize", sfNumbers({2048}));
  }
};

TEST_F(CodeGenerationTest, AnInlinableChartMarksItsPortsAndRegistersItsWorkVectors) {
  Block block(c3Block(1));
  Block::Outcome outcome = callBlock(block, 111);
  ASSERT_FALSE(outcome.failed) << outcome.error;
  EXPECT_EQ(block.errorStatus(), "");
  EXPECT_TRUE(block.hostFaults().empty());

  // inlining and the port marks
  EXPECT_EQ(serviceValue(block, 31), 1);
  EXPECT_EQ(serviceValue(block, 98), 1);
  for (int port = 0; port < 5; ++port) {
    // The flag goes to every input of an inlinable chart, whatever its answer. Only the
    // expressionable mark follows {1, 0, 1, 0, 1}, so port 1 has the flag without the mark.
    EXPECT_EQ(block.inputOptimFlags(port), 1u) << port;
    EXPECT_EQ(block.inputExpressionable(port), port % 2 == 0) << port;
  }
  // Entry k of the answer belongs to output port k + 1: {1, 1, 0} marks ports 1 and 2 and leaves 3
  // alone. Port 0 has no entry and stays at 0.
  EXPECT_EQ(block.outputOptimFlags(0), 0u);
  EXPECT_EQ(block.outputOptimFlags(1), 1u);
  EXPECT_EQ(block.outputOptimFlags(2), 1u);
  EXPECT_EQ(block.outputOptimFlags(3), 0u);
  EXPECT_NE(block.blockFlags() & 0x100u, 0u) << "RTWCG bit";
  // This bit runs against the answer: it is clear for an inlinable chart and set for one that is
  // not.
  EXPECT_EQ(block.blockFlags() & 0x4000u, 0u) << "inlinable";

  // the work vectors: only the double keeps its upload flag
  const std::vector<refhost::DWorkRecord>& d = block.dworks();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].dataTypeId, 0);
  EXPECT_TRUE(d[0].upload);
  EXPECT_EQ(d[0].resolve, 1);
  EXPECT_STREQ(d[0].name, "is_active");
  EXPECT_EQ(d[1].dataTypeId, 33);
  EXPECT_EQ(d[1].width, 2);
  EXPECT_FALSE(d[1].upload);
  EXPECT_EQ(d[1].resolve, 2);
  EXPECT_EQ(d[2].dataTypeId, 41);
  EXPECT_EQ(d[2].width, 3);
  EXPECT_FALSE(d[2].upload);
  // Three vectors but one registration: neither the double nor the named type may create a
  // fixed-point type.
  ASSERT_EQ(block.fixedPointRegistrations().size(), 1u);
  EXPECT_EQ(block.fixedPointRegistrations()[0].wordLength, 12);
  EXPECT_EQ(block.fixedPointRegistrations()[0].exponent, -2);

  // the machine-parented data and the stack size
  ASSERT_EQ(refhost::machineParentedDworkCalls().size(), 1u);
  EXPECT_EQ(refhost::machineParentedDworkCalls()[0].address,
            static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(block.sim())));
  EXPECT_EQ(serviceValue(block, 203), 2048);

  // the terminate of the block that never started frees the names and the cache
  EXPECT_FALSE(callBlock(block, 107).failed);
  for (const refhost::DWorkRecord& record : block.dworks()) EXPECT_EQ(record.name, nullptr);
}

TEST_F(CodeGenerationTest, AChartThatCannotBeInlinedLeavesItsPortsAlone) {
  // The fixture's port answers for the plant stay in place and hold non-zero entries, so a set-up
  // that applied them would show in the marks below.
  setOptimizationAnswer("chart_inlinable", sfNumbers({0}));
  Block block(c2Block(1));
  ASSERT_FALSE(callBlock(block, 111).failed);
  EXPECT_EQ(serviceValue(block, 31), 0);
  for (int port = 0; port < 3; ++port) {
    EXPECT_EQ(block.inputOptimFlags(port), 0u);
    EXPECT_FALSE(block.inputExpressionable(port));
  }
  EXPECT_EQ(block.outputOptimFlags(1), 0u);
  EXPECT_FALSE(asked("expressionable_inputs"));
  EXPECT_FALSE(asked("reusable_outputs"));
  EXPECT_NE(block.blockFlags() & 0x4000u, 0u);
  EXPECT_TRUE(asked("dworkInfo")) << "work vectors are registered either way";
}

TEST_F(CodeGenerationTest, CountsThatDoNotMatchEndTheSetUpBeforeAnyMarkChanges) {
  setOptimizationAnswer("expressionable_inputs", sfNumbers({1, 1}), 2);
  Block block(c2Block(1));
  Block::Outcome outcome = callBlock(block, 111);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.error,
            "Stateflow Internal Error: \nNumber of input data returned by rtw_optimization info = "
            "2\nNumber of input data expected by Sfunction = 3\n");
  // The count is compared before the first mark is written; otherwise the answer {1, 1} would have
  // marked port 0 already.
  for (int port = 0; port < 3; ++port) EXPECT_FALSE(block.inputExpressionable(port));

  // The inputs match again, so the same block now gets past them and fails at the outputs, with
  // two numbers for one port.
  setOptimizationAnswer("expressionable_inputs", sfNumbers({0, 1, 1}), 2);
  setOptimizationAnswer("reusable_outputs", sfNumbers({1, 1}), 2);
  outcome = callBlock(block, 111);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.error,
            "Stateflow Internal Error: \nNumber of output data returned by rtw_optimization info = "
            "2\nNumber of output data expected by Sfunction = 1\n Please regenerate code to fix "
            "this problem.\n");
  EXPECT_EQ(block.outputOptimFlags(1), 0u);
  // Inputs are marked before the outputs are counted, so a set-up that fails at the outputs leaves
  // the input marks behind: {0, 1, 1} has marked port 1.
  EXPECT_TRUE(block.inputExpressionable(1)) << "the inputs matched this time";
}

TEST_F(CodeGenerationTest, BlocksShareOnePreloadUntilATerminateReleasesIt) {
  Block controller(c3Block(1));
  Block slide(c2Block(2));
  ASSERT_FALSE(callBlock(controller, 111).failed);
  ASSERT_FALSE(callBlock(slide, 111).failed);
  // Setting up a block a second time must use the cache as well, not only the first set-up of
  // another block.
  ASSERT_FALSE(callBlock(controller, 111).failed);
  EXPECT_EQ(preloadCalls(), 1);

  // a started chart's terminate releases the cache (and its names); the next set-up loads anew
  const int allocationsBefore = refhost::liveAllocations();
  ASSERT_FALSE(callBlock(controller, 117).failed);
  EXPECT_EQ(controller.errorStatus(), "");
  EXPECT_EQ(refhost::debugMachineRegistrations(), 0) << "no debugger while generating code";
  ASSERT_FALSE(callBlock(controller, 107).failed);
  // The count taken before the start includes the controller's work-vector names, so it has to
  // fall once terminate frees them.
  EXPECT_LT(refhost::liveAllocations(), allocationsBefore) << "the work-vector names";
  ASSERT_FALSE(callBlock(slide, 111).failed);
  EXPECT_EQ(preloadCalls(), 2);
}

}  // namespace

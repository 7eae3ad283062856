// What the allocation-failure walk and the fuzzers found, each pinned down where it was found:
// exhausted memory and unusable input end in the documented message and nothing else.
#include <cmath>
#include <string>
#include <vector>

#include "bridge/error_trap.h"
#include "sfunction/sfunction.h"
#include "tests/support/chart_blocks.h"
#include "tests/support/module_test.h"

namespace {

using refhost::Block;
using refhost::test::callBlock;
using refhost::test::callModule;
using refhost::test::charRow;
using refhost::test::inMexCall;
using refhost::test::trappedMessage;

constexpr const char* kOutOfMemory = refhost::kOutOfMemoryMessage;

class FindingsTest : public ModuleTest {};

// The host's functions "sf", "sfprivate" and "message" read their text argument with
// mxArrayToString; a copy that cannot be had is MATLAB's out-of-memory error, not an unreadable
// command or an empty message identifier.
TEST_F(FindingsTest, TheHostFunctionsReportExhaustedMemoryWhileReadingTheirText) {
  for (const char* function : {"sf", "sfprivate", "message"}) {
    SCOPED_TRACE(function);
    inMexCall([&] {
      host::mxArray* command = charRow(std::string(function) == "message"
                                           ? "Coder:MATLAB:singularMatrix"
                                           : "get_machine_and_chart_file_number");
      host::mxArray* results[1] = {nullptr};
      host::mexSetTrapFlag(1);
      refhost::failAllocationAt(1);
      int status = host::mexCallMATLAB(1, results, 1, &command, function);
      refhost::failAllocationAt(0);
      host::mexSetTrapFlag(0);
      EXPECT_NE(status, 0);
      EXPECT_EQ(refhost::lastError(), kOutOfMemory);
      EXPECT_EQ(results[0], nullptr);
      host::mxDestroyArray(command);
    });
  }
}

// The debugger's command family copies its second argument; without memory for the copy the
// call ends with the out-of-memory error instead of answering for an empty command.
TEST_F(FindingsTest, TheDebuggerCommandFamilyEndsWithTheOutOfMemoryError) {
  host::mxArray* command = charRow("sf_debug_api");
  host::mxArray* subcommand = charRow("animation");
  refhost::failAllocationAt(1);
  refhost::test::CommandResult answer = callModule({command, subcommand});
  refhost::failAllocationAt(0);
  EXPECT_TRUE(answer.outcome.failed);
  EXPECT_EQ(answer.outcome.error, kOutOfMemory);
  EXPECT_EQ(answer.result(), nullptr);
}

// A dialog parameter that MATLAB cannot convert to double reaches the import as no array: the
// initialization ends with the parameter's prefix and the import's check for a missing array
// (its report in the command window), never with a crash; so does the parameter update, which
// runs untrapped.
TEST_F(FindingsTest, AParameterThatCannotBeConvertedEndsAtTheMissingArrayCheck) {
  const refhost::test::ChartBlockLayout& layout = refhost::test::plantBlock();
  Block block(refhost::test::chartBlockConfig(layout, 1.0));
  refhost::test::prepareChartBlock(block, layout);
  block.setDialogParameter(2, host::mxCreateStructMatrix(1, 1, 0, nullptr));  // g
  const std::string expected =
      "Error evaluating data 'g' in the parent workspace.\naSrcMx != NULL";
  for (double flag : {111.0, 117.0, 102.0}) ASSERT_FALSE(callBlock(block, flag).failed);
  EXPECT_EQ(block.errorStatus(), expected);
  EXPECT_NE(refhost::commandWindow().find("failed sf_assertion in sfc_mex at line "), std::string::npos);
  EXPECT_NE(refhost::commandWindow().find(":\n\taSrcMx != NULL\n"), std::string::npos);
  block.setRunTimeParameterNeedsUpdate(2, true);
  Block::Outcome update = callBlock(block, 118);
  EXPECT_TRUE(update.failed);
  EXPECT_EQ(update.error, expected);
  EXPECT_FALSE(callBlock(block, 107).failed);
}

// While generating code, a work vector's name that cannot be copied ends the set-up with the
// module's message; the work vector is never left without its name.
TEST_F(FindingsTest, AWorkVectorNameWithoutMemoryEndsTheSetUp) {
  refhost::BlockConfig config;
  config.runMode = 2;
  config.buildKind = 1;
  Block block(config);
  const char* fields[] = {"size", "type", "varName"};
  host::mxArray* description = host::mxCreateStructMatrix(1, 2, 3, fields);
  for (int i = 0; i < 2; ++i) {
    host::mxSetField(description, i, "size", host::mxCreateDoubleScalar(1));
    host::mxSetField(description, i, "type", charRow("double"));
    host::mxSetField(description, i, "varName", charRow(i == 0 ? "first" : "second"));
  }
  // the first name is copied; the copy of the second fails
  std::string message = trappedMessage([&] {
    refhost::failAllocationAt(2);
    quarvelin::registerDWorks(block.sim(), description);
  });
  refhost::failAllocationAt(0);
  EXPECT_EQ(message, "Could not allocate memory for the name of work vector 1.");
  ASSERT_EQ(block.dworks().size(), 2u);
  EXPECT_STREQ(block.dworks()[0].name, "first");
  EXPECT_EQ(block.dworks()[1].name, nullptr);
  inMexCall([&] { quarvelin::releaseDWorkNames(block.sim()); });
  host::mxDestroyArray(description);
}

// The value of a chart datum as the debugger shows it (NaN when it has none).
double debuggerValue(const refhost::DebugInstance& registered, int dataNumber) {
  double value = std::nan("");
  inMexCall([&] {
    host::mxArray* shown = refhost::readDebugData(registered.chart, registered.instance, dataNumber);
    if (shown != nullptr) {
      value = host::mxGetScalar(shown);
      host::mxDestroyArray(shown);
    }
  });
  return value;
}

// A start on a block whose chart has started already (no terminate in between) takes the same
// instance up again, zero-filled: nothing is lost, and the addresses the debugger keeps stay
// valid even when that start stops half-way.
TEST_F(FindingsTest, ASecondStartTakesUpTheFirstInstanceAgain) {
  for (const refhost::test::ChartBlockLayout* layout :
       {&refhost::test::plantBlock(), &refhost::test::controllerBlock()}) {
    SCOPED_TRACE(layout->name);
    Block block(refhost::test::chartBlockConfig(*layout, 1.0));
    refhost::test::prepareChartBlock(block, *layout);
    const int allocationsBefore = refhost::liveAllocations();
    for (double flag : {111.0, 117.0, 102.0}) ASSERT_FALSE(callBlock(block, flag).failed);
    void* const first = block.userData();
    ASSERT_EQ(refhost::liveAllocations(), allocationsBefore + 1);
    ASSERT_FALSE(refhost::debugInstances().empty());
    const refhost::DebugInstance registered = refhost::debugInstances().back();
    const int firstParameter = layout->name == std::string("c2") ? 4 : 8;  // its data number

    // started again: the same record, its parameters cleared until the next initialization
    ASSERT_FALSE(callBlock(block, 117).failed);
    EXPECT_EQ(block.errorStatus(), "");
    EXPECT_EQ(block.userData(), first);
    EXPECT_EQ(refhost::liveAllocations(), allocationsBefore + 1) << "an instance was lost";
    EXPECT_EQ(debuggerValue(registered, firstParameter), 0.0);

    // a start that a breakpoint's error stops at once leaves the debugger's addresses valid
    refhost::setDebuggedInstance(registered.chart, registered.instance, [](const refhost::DebugCall&) {
      quarvelin::raiseError("%s", "stopped");
    });
    ASSERT_FALSE(callBlock(block, 117).failed);
    refhost::clearDebuggedInstance();
    EXPECT_EQ(block.errorStatus(), "Stateflow Runtime Error (chart): stopped");  // the prefix the import left
    ASSERT_FALSE(callBlock(block, 102).failed);
    EXPECT_EQ(debuggerValue(registered, firstParameter), layout->parameters[2])
        << "g, as the initialization imported it";

    // and the block steps and ends as usual
    block.output(1).assign(block.output(1).size(), -777.0);
    ASSERT_FALSE(callBlock(block, 104).failed);
    EXPECT_EQ(block.errorStatus(), "");
    EXPECT_NE(block.output(1)[0], -777.0) << "the chart did not step";
    ASSERT_FALSE(callBlock(block, 107).failed);
    EXPECT_EQ(refhost::liveAllocations(), allocationsBefore);
  }
}

// The debugger's data view turns its numbers into integers by the module's one rule, so any
// double (NaN, negative, beyond 32 bits) names an instance or datum, here one that is not there.
TEST_F(FindingsTest, TheDebuggerDataViewTakesAnyNumbers) {
  for (double number : {std::nan(""), -2.5, 5.28281e+11, 1e300}) {
    SCOPED_TRACE(number);
    refhost::test::CommandResult answer =
        callModule({charRow("sf_debug_api"), charRow("get_data"), refhost::test::number(number),
                    refhost::test::number(number), refhost::test::number(number)});
    ASSERT_FALSE(answer.outcome.failed) << answer.outcome.error;
    ASSERT_NE(answer.result(), nullptr);
    EXPECT_TRUE(host::mxIsEmpty(answer.result()));
  }
}

}  // namespace

// The port access guard: the signal of a valid port, and both fault reports (fatal-error flag,
// modal dialog, null answer).
#include <climits>
#include <string>

#include "gateway/simulink.h"
#include "simhost/reference_block.h"
#include "tests/support/module_test.h"

namespace {

using refhost::Block;
using refhost::BlockConfig;
using refhost::test::inMexCall;

// Checks the lookups between a chart's step and its block's port signals, each run inside a
// simulated MEX call. The input guard answers the signal of a port that has one; otherwise it
// answers null, sets the block's fatal-error flag and opens a modal dialog. The output lookup
// answers null silently, and a separate function reports the output that was missing. The dialog
// list belongs to the host and not to a block, so what one call adds is still there for the next
// block of the same test.
const std::string kRangeText =
    "S-function 'Quarvelin_sfun' in block 'Quarvelin/Chart' is attempting to access the signal "
    "from input port '%PORT%' in one its methods. However, the S-function's mdlInitializeSizes "
    "routine has configured the block to have only 3 input port(s). The incorrect access will "
    "cause a segmentation violation. Please verify that all calls to "
    "ssGetInputPort[Real]Signal[Ptrs]() are using port indices in the range [0..2].\n";

// The port is fixed as '2' because the one test using this text asks for index 1. Unlike the range
// text it ends without a newline, and the comparison is exact.
const std::string kFeedThroughText =
    "S-function 'Quarvelin_sfun' in block 'Quarvelin/Chart' is attempting to access the signal "
    "from input port '2' in one its methods. However, the S-function's mdlInitializeSizes routine "
    "did not register the ssSetInputPortDirectFeedThrough macro or the direct feedthrough flag has "
    "been set to zero. This will cause a segmentation violation. Please verify that the "
    "ssSetInputPortDirectFeedThrough is declared in mdlInitializeSizes and the direct feedthrough "
    "flag is set to one when accessing the input port signals in the mdlOutputs and/or "
    "mdlGetTimeOfNextVarHit method(s).";

// Works on a copy and swaps the six characters of the placeholder for the number. The parameter is
// a long long because INT_MAX shown one-based is 2147483648, which an int cannot hold.
std::string rangeText(long long shownPort) {
  std::string text = kRangeText;
  return text.replace(text.find("%PORT%"), 6, std::to_string(shownPort));
}

class PortGuardTest : public ModuleTest {};

TEST_F(PortGuardTest, AValidPortAnswersItsSignalWithoutReport) {
  Block block;
  double* signal = nullptr;
  // Index 2 is the last of the block's three input ports, so this also pins the upper bound: 2 is
  // accepted here and 3 is refused in the next test.
  inMexCall([&] { signal = quarvelin::guardedInputPortSignal(block.sim(), 2); });
  EXPECT_EQ(signal, block.input(2).data());
  EXPECT_FALSE(block.fatalErrorFlag());
  EXPECT_TRUE(refhost::dialogs().empty());
}

TEST_F(PortGuardTest, AnIndexOutsideThePortsIsReportedWithThePortShownOneBased) {
  struct Case {
    int portIndex;
    long long shownPort;
  };
  // the largest index is shown one past the int range, not wrapped
  for (Case c : {Case{3, 4}, Case{-1, 0}, Case{100, 101}, Case{INT_MAX, 2147483648LL}}) {
    // Each case needs an empty dialog list, or the expected count of one would fail from the
    // second case on.
    refhost::reloadModule();
    Block block;
    // Starts as a real address, so the null expected below can only have been written by the
    // guard's answer.
    double* signal = &block.input(0)[0];
    inMexCall([&] { signal = quarvelin::guardedInputPortSignal(block.sim(), c.portIndex); });
    EXPECT_EQ(signal, nullptr) << c.portIndex;
    EXPECT_TRUE(block.fatalErrorFlag()) << c.portIndex;
    // Must stop the test when the list is empty, since the next lines read its first element.
    ASSERT_EQ(refhost::dialogs().size(), 1u) << c.portIndex;
    EXPECT_EQ(refhost::dialogs()[0].text, rangeText(c.shownPort));
    EXPECT_EQ(refhost::dialogs()[0].title, "Fatal Error");
    EXPECT_EQ(refhost::dialogs()[0].mode, "modal");
  }
}

TEST_F(PortGuardTest, APortWithoutSignalIsReportedWithTheFeedThroughAdvice) {
  BlockConfig config;
  // Port 1 lies inside the range but has no signal, so the range check passes and the second
  // report is the one reached.
  config.inputHasSignal = {true, false, true};
  Block block(config);
  double* signal = &block.input(0)[0];
  inMexCall([&] { signal = quarvelin::guardedInputPortSignal(block.sim(), 1); });
  EXPECT_EQ(signal, nullptr);
  EXPECT_TRUE(block.fatalErrorFlag());
  ASSERT_EQ(refhost::dialogs().size(), 1u);
  EXPECT_EQ(refhost::dialogs()[0].text, kFeedThroughText);
}

// An output port answers its signal; a port the block does not have, or one without a signal,
// answers null without a report and without asking the host for a port it lacks.
TEST_F(PortGuardTest, AnOutputPortAnswersItsSignalOrNullWithoutReport) {
  BlockConfig config;
  config.outputWidths = {1, 4, 2};
  // Port 2 exists without a signal, while 3 and -1 do not exist at all. The lookup has to answer
  // null for both kinds.
  config.outputHasSignal = {true, true, false};
  Block block(config);
  struct Case {
    int portIndex;
    double* expected;
  };
  const Case cases[] = {{1, block.output(1).data()}, {0, block.output(0).data()},
                        {2, nullptr}, {3, nullptr}, {-1, nullptr}};
  for (const Case& c : cases) {
    double* signal = &block.input(0)[0];
    inMexCall([&] { signal = quarvelin::providedOutputPortSignal(block.sim(), c.portIndex); });
    EXPECT_EQ(signal, c.expected) << c.portIndex;
  }
  EXPECT_FALSE(block.fatalErrorFlag());
  EXPECT_TRUE(refhost::dialogs().empty());
  // The streamed front() is evaluated only when the expectation fails, so it is not called on an
  // empty list.
  EXPECT_TRUE(block.hostFaults().empty()) << block.hostFaults().front();
}

// A step left unrun for want of an output's signal: the port shown one-based, the names as
// they are (never read as a format), the guard's flag and dialog; without memory for the text,
// no dialog.
TEST_F(PortGuardTest, AMissingOutputIsReportedWithThePortShownOneBased) {
  BlockConfig config;
  config.path = "Quarvelin/%s%n 100%";
  config.sfunctionName = "sfun%d";
  Block block(config);
  inMexCall([&] { quarvelin::reportMissingOutputSignal(block.sim(), 2); });
  EXPECT_TRUE(block.fatalErrorFlag());
  ASSERT_EQ(refhost::dialogs().size(), 1u);
  EXPECT_EQ(refhost::dialogs()[0].text,
            "S-function 'sfun%d' in block 'Quarvelin/%s%n 100%' has no signal at output port '3'; "
            "its step was not run.");
  EXPECT_EQ(refhost::dialogs()[0].title, "Fatal Error");
  EXPECT_EQ(refhost::dialogs()[0].mode, "modal");

  // A second block is needed because the first one's fatal flag is already set and could not show
  // that this report left it alone.
  Block other;
  inMexCall([&] {
    refhost::failAllocationAt(1);
    quarvelin::reportMissingOutputSignal(other.sim(), 1);
    refhost::failAllocationAt(0);
  });
  // Still the one dialog of the first block; the failed report added none.
  EXPECT_EQ(refhost::dialogs().size(), 1u);
  EXPECT_FALSE(other.fatalErrorFlag());
}

TEST_F(PortGuardTest, WithoutMemoryForTheTextTheGuardAnswersNullWithoutDialog) {
  Block block;
  double* signal = &block.input(0)[0];
  inMexCall([&] {
    refhost::failAllocationAt(1);
    // Port 5 is out of range and would normally be reported. When the text cannot be allocated,
    // the flag stays clear along with the dialog, so null is the caller's only sign of the fault.
    signal = quarvelin::guardedInputPortSignal(block.sim(), 5);
    refhost::failAllocationAt(0);
  });
  EXPECT_EQ(signal, nullptr);
  EXPECT_TRUE(refhost::dialogs().empty());
  EXPECT_FALSE(block.fatalErrorFlag());
}

}  // namespace

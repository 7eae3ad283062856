// Machine registration and chart dispatch: once per simulation, with the debugger only outside
// code generation, ended by the first terminate; dispatch by machine name and chart number.
#include <string>

#include "bridge/error_trap.h"
#include "machine/Quarvelin_sfun.h"
#include "simhost/reference_block.h"
#include "tests/support/module_test.h"

namespace {

using refhost::Block;
using refhost::BlockConfig;
using refhost::test::inMexCall;

// Follows the machine's one initialized state, shared by all its blocks, from the first
// initialization to the first termination, and then checks which chart calls are taken. The
// debugger's recorded calls show what was registered and in what order. Dispatch answers 0 for a
// machine or chart that is not its own; otherwise the chart's dispatcher runs, and a method it
// cannot handle raises an error that the test catches in a trap.
class MachineRegistrationTest : public ModuleTest {};

int countOps(const std::string& op) {
  int count = 0;
  // The comparison binds tighter than the +=, so each matching call adds 1 and the others add 0.
  for (const refhost::DebugCall& call : refhost::debugRecording()) count += call.op == op;
  return count;
}

TEST_F(MachineRegistrationTest, TheFirstBlockInitializesAndRegistersTheMachineOnce) {
  Block first;
  BlockConfig config;
  config.handle = 2;
  Block second(config);
  refhost::startDebugRecording();
  EXPECT_EQ(quarvelin::isMachineInitialized(), 0);
  inMexCall([&] { quarvelin::initializeMachine(first.sim()); });
  inMexCall([&] { quarvelin::initializeMachine(second.sim()); });
  EXPECT_EQ(quarvelin::isMachineInitialized(), 1);
  EXPECT_EQ(refhost::debugMachineRegistrations(), 1);
  // All three calls come from the first block; had the second one registered again there would be
  // six. The assertion also protects the indexed reads below.
  ASSERT_EQ(refhost::debugRecording().size(), 3u);
  EXPECT_EQ(refhost::debugRecording()[0].op, "machine_register");
  EXPECT_EQ(refhost::debugRecording()[0].text, "Quarvelin sfun");
  EXPECT_EQ(refhost::debugRecording()[0].numbers, (std::vector<double>{0, 2, 0, 0, 0}));
  EXPECT_EQ(refhost::debugRecording()[1].op, "machine_set_event_base");
  // The leading 1 here and in the data base call equals the machine number checked below, so
  // registration has to come first.
  EXPECT_EQ(refhost::debugRecording()[1].numbers, (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(refhost::debugRecording()[2].op, "machine_set_data_base");
  EXPECT_EQ(refhost::debugRecording()[2].numbers, (std::vector<double>{1, 0}));
  EXPECT_EQ(quarvelin::debugMachineNumber, 1u);

  // the first termination ends it for all; a second one does nothing; the next start registers
  quarvelin::terminateMachine();
  // Finds the machine already ended, so the debugger's count of terminations stays at one.
  quarvelin::terminateMachine();
  EXPECT_EQ(countOps("machine_terminate"), 1);
  EXPECT_EQ(quarvelin::isMachineInitialized(), 0);
  inMexCall([&] { quarvelin::initializeMachine(second.sim()); });
  EXPECT_EQ(refhost::debugMachineRegistrations(), 2);
}

TEST_F(MachineRegistrationTest, GeneratingCodeInitializesWithoutTheDebuggerButStillTerminates) {
  BlockConfig config;
  // Run mode 2 together with build kind 1 is what makes this block count as generating code.
  config.runMode = 2;
  config.buildKind = 1;
  Block block(config);
  refhost::startDebugRecording();
  inMexCall([&] { quarvelin::initializeMachine(block.sim()); });
  EXPECT_EQ(quarvelin::isMachineInitialized(), 1);
  EXPECT_TRUE(refhost::debugRecording().empty());
  quarvelin::terminateMachine();
  // Termination depends on the initialized state and not on a registration, so the debugger hears
  // of it even though nothing was registered.
  EXPECT_EQ(countOps("machine_terminate"), 1);
  EXPECT_EQ(quarvelin::isMachineInitialized(), 0);
}

TEST_F(MachineRegistrationTest, OnlyThisMachinesTwoChartsAreTaken) {
  Block block;
  struct Case {
    const char* machine;
    std::uint32_t chart;
  };
  // Each case breaks one condition: the name, including its letter case, or the chart number, with
  // 1 and 4 just outside the two charts.
  for (Case c : {Case{"Other", 2}, Case{"Other", 3}, Case{"quarvelin", 2}, Case{"Quarvelin", 0},
                 Case{"Quarvelin", 1}, Case{"Quarvelin", 4}, Case{"", 3}}) {
    int taken = -1;
    inMexCall([&] {
      taken = quarvelin::dispatchChartMethod(block.sim(), c.machine, c.chart, "", 111, nullptr);
    });
    EXPECT_EQ(taken, 0) << c.machine << " " << c.chart;
  }
  // Method 111 would have set the block's options, so zero shows that no chart was entered.
  EXPECT_EQ(block.options(), 0u) << "a chart's set-up ran";
}

TEST_F(MachineRegistrationTest, ChartsTwoAndThreeReachTheirOwnDispatchers) {
  Block block;
  for (std::uint32_t chart : {2u, 3u}) {
    std::string message;
    // Stays -1 because the dispatcher raises: control jumps to the end of runProtected and the
    // assignment is skipped.
    int taken = -1;
    inMexCall([&] {
      quarvelin::TrapStateScope call;
      int status = quarvelin::runProtected([&] {
        taken = quarvelin::dispatchChartMethod(block.sim(), "Quarvelin", chart, "", 112, nullptr);
      });
      // Status 1 means an error was raised. The text is copied into a string here, before the trap
      // scope ends.
      if (status == 1) message = quarvelin::messageText();
    });
    EXPECT_EQ(taken, -1) << "the dispatcher returned";
    // The message names the chart's own dispatcher, which tells chart 2's path from chart 3's.
    EXPECT_EQ(message, "Stateflow Internal Error:\nError calling c" + std::to_string(chart) +
                           "_Quarvelin_method_dispatcher.\nCan't handle method 112.\n");
  }
}

}  // namespace

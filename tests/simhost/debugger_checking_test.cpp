// The reference debugger's wishes: index checks for recording and a debugged instance, not for
// coverage alone (it only counts script lines and decisions); every step operation for all
// three, only the script decisions for decision counting.
#include "tests/simhost/simhost_fixture.h"

namespace simhost_test {
namespace {

class DebuggerCheckingTest : public SimhostTest {};

TEST_F(DebuggerCheckingTest, ChecksAreWantedWhileSomethingRecordsOrIsDebugged) {
  struct State {
    bool observing, tracing, checking;
    bool operator==(const State&) const = default;
  };
  auto now = [] { return State{host::debug_observing, host::debug_tracing, host::debug_checking}; };
  EXPECT_EQ(now(), (State{false, false, false}));
  refhost::setDebugCoverage(true);
  EXPECT_EQ(now(), (State{true, true, false})) << "coverage alone";
  refhost::startDebugRecording(16);
  EXPECT_EQ(now(), (State{true, true, true})) << "coverage and recording";
  refhost::setDebugCoverage(false);
  EXPECT_EQ(now(), (State{true, true, true})) << "recording alone";
  refhost::stopDebugRecording();
  EXPECT_EQ(now(), (State{false, false, false}));
  refhost::setDecisionCounting(true);
  EXPECT_EQ(now(), (State{true, false, false})) << "decision counting alone";
  refhost::setDebuggedInstance(1, 1, [](const refhost::DebugCall&) {});
  EXPECT_EQ(now(), (State{true, true, true})) << "a debugged instance";
  refhost::setDecisionCounting(false);
  refhost::setDebugCoverage(true);
  refhost::clearDebuggedInstance();
  EXPECT_EQ(now(), (State{true, true, false})) << "coverage left on";
  refhost::resetDebugger();
  EXPECT_EQ(now(), (State{false, false, false}));
}

// With coverage alone the checks are not passed on, and a check that a debugged instance would
// stop at does nothing: it answers its pass-through value and keeps nothing.
TEST_F(DebuggerCheckingTest, CoverageAloneKeepsNoCheck) {
  refhost::setDebugCoverage(true);
  EXPECT_EQ(host::debug_integer_check(1, 1, 1, "", 2.5), 2.5);
  EXPECT_EQ(host::debug_array_bounds_check(1, 1, 1, "", 7, 1, 5, 1, 0), 7);
  EXPECT_EQ(host::bound::debug_integer_check(1, 1, 1, "", 2.5), 2.0);
  EXPECT_EQ(host::bound::debug_array_bounds_check(1, 1, 1, "", 7, 1, 5, 1, 0), 7);
  EXPECT_TRUE(refhost::debugNotifications().empty());
  refhost::startDebugRecording(16);
  refhost::setDebugCoverage(false);
  EXPECT_EQ(host::debug_integer_check(1, 1, 1, "", 2.5), 2.0) << "recorded checks run";
  ASSERT_EQ(refhost::debugRecording().size(), 1u);
  EXPECT_EQ(refhost::debugRecording()[0].op, "integer_check");
}

}  // namespace
}  // namespace simhost_test

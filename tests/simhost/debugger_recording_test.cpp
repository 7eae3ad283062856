// The reference debugger's recording and coverage: order and content of the record, storage
// made beforehand, overflow, and coverage without recording.
#include <cstdlib>
#include <new>

#include "tests/simhost/simhost_fixture.h"

// Every heap allocation of the program is counted, so that a test can tell that a stretch of
// code made none.
namespace {
// The program's operator new is replaced by one that counts, so a test can compare heapAllocations
// before and after a stretch of debugger calls. The tests switch on recording, coverage or
// decision counting through refhost, make the host::debug_ calls of a chart's registration and
// steps, and read back what was kept. Recording stores calls with their arguments in storage of a
// fixed capacity, coverage counts lines and decisions per chart, and decision counting tallies a
// single decision per chart. Switching one of them off keeps what it has gathered, which a reset
// discards.
long heapAllocations = 0;
// kept out of line so that the compiler never pairs a visible new with this free
[[gnu::noinline]] void releaseBlock(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t size) {
  ++heapAllocations;
  // malloc may answer null for zero bytes, but operator new must return a valid pointer, so an
  // empty request asks for one byte.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// The array form goes through the plain one, so an array allocation is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
// Memory from both forms of new comes from malloc, so all four forms of delete end in free.
// Replacing only some of them could hand malloc's memory to a different allocator.
void operator delete(void* p) noexcept { releaseBlock(p); }
void operator delete[](void* p) noexcept { releaseBlock(p); }
void operator delete(void* p, std::size_t) noexcept { releaseBlock(p); }
void operator delete[](void* p, std::size_t) noexcept { releaseBlock(p); }

namespace simhost_test {
namespace {

class RecordingTest : public SimhostTest {};

// These two stand in for a chart's marshalling callbacks. The tests only compare their addresses.
host::mxArray* noMarshalOut(void*, void*) { return nullptr; }
// A marshal-in callback owns the value it is given and has to destroy it.
void noMarshalIn(void*, host::mxArray* value, const char*, void*) { host::mxDestroyArray(value); }

TEST_F(RecordingTest, EveryOperationIsRecordedInOrderWithItsArguments) {
  refhost::Block block;
  // The capacity of 64 is well above the 13 calls made, so the overflow count has to stay 0.
  refhost::startDebugRecording(64);
  std::uint32_t machine = host::debug_machine_register("Quarvelin", "sfun", 0, 2, 0, 0, 0);
  host::debug_machine_set_event_base(machine, 0, 0);
  host::debug_machine_set_data_base(machine, 0);
  std::uint32_t chart = 0, instance = 0;
  // The chart and instance numbers come back through the two pointers. The record ends with the
  // numbers handed out, not the zeros passed in.
  host::debug_chart_instance_register(machine, 2, 1, 1, 11, 0, 0, 0, 0, 0, &chart, &instance,
                                      "Quarvelin/Chart", block.sim());
  host::debug_chart_describe_data(machine, chart, 3, 2, 0, 1, "xt");
  host::debug_cover_init_script_function(machine, chart, instance, 0, 0, "eML_blk_kernel", 0, -1, 945);
  // One dimension of size 4. The record copies the sizes in place of the pointer, so the rank 1 is
  // followed by 4 in the recorded numbers.
  std::uint32_t dims[] = {4};
  host::debug_data_set_compiled_info(machine, chart, instance, 3, 0, 1, dims, 0, 0, 0, 0.0, 1.0, 0, 0,
                                     noMarshalOut, noMarshalIn);
  double xt[4] = {};
  host::debug_data_set_address(machine, chart, instance, 3, xt, nullptr);
  host::debug_chart_call(machine, chart, instance, 1, 1, 0, 0, -1, 0, 0, 0.25, 1);
  host::debug_observe_data_value(machine, chart, instance, 3, 1.5);
  host::debug_symbol_add(xt, 2, noMarshalOut, noMarshalIn);
  host::debug_script_line(machine, chart, instance, 0, -1, -39, 0.25, 0);
  host::debug_machine_terminate();
  // Stopping keeps the record, so it can be read afterwards.
  refhost::stopDebugRecording();
  host::debug_script_line(machine, chart, instance, 0, -1, 40, 0.25, 0);  // not recorded

  const auto& calls = refhost::debugRecording();
  std::vector<std::string> ops;
  for (const auto& call : calls) ops.push_back(call.op);
  EXPECT_EQ(ops, (std::vector<std::string>{"machine_register", "machine_set_event_base",
                                           "machine_set_data_base", "chart_instance_register",
                                           "chart_describe_data", "cover_init_script_function",
                                           "data_set_compiled_info", "data_set_address", "chart_call",
                                           "observe_data_value", "symbol_add", "script_line",
                                           "machine_terminate"}));
  ASSERT_EQ(calls.size(), 13u);
  // When a call has two text arguments they are joined by a space.
  EXPECT_EQ(calls[0].text, "Quarvelin sfun");
  EXPECT_EQ(calls[0].numbers, (std::vector<double>{0, 2, 0, 0, 0}));
  EXPECT_EQ(calls[3].text, "Quarvelin/Chart");
  EXPECT_EQ(calls[3].block, block.sim());
  EXPECT_EQ(calls[3].numbers, (std::vector<double>{1, 2, 1, 1, 11, 0, 0, 0, 0, 0, double(chart), double(instance)}));
  EXPECT_EQ(calls[4].text, "xt");
  EXPECT_EQ(calls[5].numbers, (std::vector<double>{1, double(chart), double(instance), 0, 0, 0, -1, 945}));
  EXPECT_EQ(calls[6].numbers, (std::vector<double>{1, double(chart), double(instance), 3, 0, 1, 4, 0, 0, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(calls[6].marshalOut, &noMarshalOut);
  EXPECT_EQ(calls[6].marshalIn, &noMarshalIn);
  EXPECT_EQ(calls[7].address, xt);
  // Numbers keep the position of the call's numeric arguments: index 10 of a chart call is the
  // time, and index 5 of a script line is the line number.
  EXPECT_EQ(calls[8].numbers[10], 0.25);
  EXPECT_EQ(calls[9].numbers.back(), 1.5);
  EXPECT_EQ(calls[10].address, xt);
  EXPECT_EQ(calls[11].numbers[5], -39);
  EXPECT_EQ(refhost::debugRecordingOverflow(), 0u);

  refhost::clearDebugRecording();
  EXPECT_TRUE(refhost::debugRecording().empty());
}

TEST_F(RecordingTest, RecordingMakesNoAllocationAndCountsWhatDoesNotFit) {
  // The storage is made here. Ten calls in each of 100 steps, plus the push and pop before the
  // loop, make 1002 calls for 1000 places.
  refhost::startDebugRecording(1000);
  const char* names[] = {"a"};
  std::int32_t indexMap[1];
  double value = 0;
  host::debug_symbol_scope_push(0, 1, 1, names, indexMap);  // the first scope makes its table
  host::debug_symbol_scope_pop();
  // The count is taken after the storage and the first scope's table exist, so only what the steps
  // themselves allocate would show.
  long before = heapAllocations;
  for (int step = 0; step < 100; ++step) {
    host::debug_chart_call(1, 1, 1, 1, 1, 3, 0, -1, 0, 0, step, 1);
    host::debug_observe_data_value(1, 1, 1, 0, step);
    host::debug_symbol_scope_push(0, 1, 1, names, indexMap);
    host::debug_symbol_add(&value, 0, nullptr, nullptr);
    host::debug_integer_check(1, 1, 1, "", 2);
    host::debug_array_bounds_check(1, 1, 1, "", 2, 1, 5, 1, 0);
    host::debug_cover_script_decision(1, 1, 1, 1, 0, 1, 0, step % 2);
    host::debug_script_line(1, 1, 1, 0, -1, 13, step, 0);
    host::debug_symbol_scope_pop();
    host::debug_check_state_consistency(1, 1, 1);
  }
  EXPECT_EQ(heapAllocations, before) << "recording took new memory";
  EXPECT_EQ(refhost::debugRecording().size(), 1000u);
  EXPECT_EQ(refhost::debugRecordingOverflow(), 2u) << "two calls did not fit";
  // The two calls lost are the last step's scope pop and consistency check, which leaves its
  // script line as the final entry.
  EXPECT_EQ(refhost::debugRecording().back().op, "script_line");
}

TEST_F(RecordingTest, CoverageCountsLinesAndDecisionsPerChartWithoutRecording) {
  refhost::setDebugCoverage(true);
  EXPECT_TRUE(host::debug_observing);
  for (int line : {5, 13, 5, -39}) host::debug_script_line(1, 2, 1, 0, -1, line, 0, 0);
  host::debug_script_line(1, 3, 1, 0, -1, 5, 0, 0);
  // The outcomes 1, 0, 1 give decision 1 the pair {1, 2}: how often it was false, then how often
  // it was true.
  for (int value : {1, 0, 1}) host::debug_cover_script_decision(1, 2, 1, 1, 0, 1, 0, value);
  host::debug_cover_script_decision(1, 2, 1, 0, 0, 1, 0, 0);
  // The counts survive switching coverage off, but the call that follows adds nothing to them.
  refhost::setDebugCoverage(false);
  host::debug_script_line(1, 2, 1, 0, -1, 5, 0, 0);  // not counted

  refhost::Coverage coverage = refhost::coverageOfChart(2);
  EXPECT_EQ(coverage.lines, (std::vector<std::pair<int, long>>{{-39, 1}, {5, 2}, {13, 1}}));
  EXPECT_EQ(coverage.decisions,
            (std::vector<std::pair<int, std::pair<long, long>>>{{0, {1, 0}}, {1, {1, 2}}}));
  EXPECT_EQ(refhost::coverageOfChart(3).lines, (std::vector<std::pair<int, long>>{{5, 1}}));
  EXPECT_TRUE(refhost::coverageOfChart(4).lines.empty());
  EXPECT_TRUE(refhost::debugRecording().empty());
  refhost::resetDebugger();
  EXPECT_TRUE(refhost::coverageOfChart(2).lines.empty());
}

// Counting tallies the counted decision per chart and nothing else: no operation kept, no
// coverage, no index checks asked for, no memory taken once a chart has reported; turning it
// on forgets each chart's latest outcome; a reset clears the tallies and turns it off.
TEST_F(RecordingTest, DecisionCountingTalliesOneDecisionPerChart) {
  refhost::setDecisionCounting(true);
  EXPECT_TRUE(refhost::decisionCounting());
  EXPECT_TRUE(host::debug_observing);
  EXPECT_FALSE(host::debug_tracing) << "counting wants only the decisions";
  EXPECT_FALSE(host::debug_checking);
  host::debug_cover_script_decision(1, 2, 1, 1, 0, 1, 0, 1);  // chart 2's first report
  host::debug_cover_script_decision(1, 3, 1, 1, 0, 1, 0, 0);
  const long before = heapAllocations;
  // Together with the first report above, chart 2 has seen 1, 0, 1, 1: one false, three true, and
  // true last.
  for (int value : {0, 1, 1}) {
    host::debug_cover_script_decision(1, 2, 1, 0, 0, 1, 0, 0);  // the function entry: not tallied
    host::debug_script_line(1, 2, 1, 0, -1, 34, 0, 0);
    host::debug_cover_script_decision(1, 2, 1, 1, 0, 1, 0, value);
  }
  EXPECT_EQ(heapAllocations, before) << "a step's report took memory";
  refhost::DecisionTally two = refhost::decisionTally(2);
  EXPECT_EQ(two.outcomeFalse, 1);
  EXPECT_EQ(two.outcomeTrue, 3);
  EXPECT_EQ(two.last, 1);
  EXPECT_EQ(refhost::decisionTally(3).outcomeFalse, 1);
  EXPECT_EQ(refhost::decisionTally(3).last, 0);
  EXPECT_EQ(refhost::decisionTally(7).outcomeTrue + refhost::decisionTally(7).outcomeFalse, 0);
  // A chart that never reported has zero counts and -1 as its latest outcome, so "no report yet"
  // differs from "false".
  EXPECT_EQ(refhost::decisionTally(7).last, -1);
  EXPECT_TRUE(refhost::debugRecording().empty());
  EXPECT_TRUE(refhost::coverageOfChart(2).decisions.empty());

  // on again: the counts stay, the latest outcomes are forgotten
  refhost::setDecisionCounting(true);
  EXPECT_EQ(refhost::decisionTally(2).last, -1);
  EXPECT_EQ(refhost::decisionTally(2).outcomeTrue, 3);
  host::debug_cover_script_decision(1, 2, 1, 1, 0, 1, 0, 0);
  EXPECT_EQ(refhost::decisionTally(2).last, 0);
  // Chart 3 has not reported since counting was switched on again, so its latest outcome is still
  // unknown although its count remains.
  EXPECT_EQ(refhost::decisionTally(3).last, -1);

  // off: nothing is tallied, and nothing observes
  refhost::setDecisionCounting(false);
  EXPECT_FALSE(host::debug_observing);
  // Calling the binding directly goes past the observing flag, so this shows that the debugger
  // itself also refuses to count.
  host::bound::debug_cover_script_decision(1, 2, 1, 1, 0, 1, 0, 1);  // the binding itself
  EXPECT_EQ(refhost::decisionTally(2).outcomeTrue, 3);

  // with coverage on, turning counting off leaves the steps observed
  refhost::setDebugCoverage(true);
  refhost::setDecisionCounting(true);
  refhost::setDecisionCounting(false);
  // The observing flag covers all users together. Switching one off must not silence another that
  // is still on.
  EXPECT_TRUE(host::debug_observing);
  refhost::setDebugCoverage(false);

  // Counting is switched on right before the reset, so that the reset has something to switch off.
  refhost::setDecisionCounting(true);
  refhost::resetDebugger();
  EXPECT_FALSE(refhost::decisionCounting());
  EXPECT_FALSE(host::debug_observing);
  EXPECT_EQ(refhost::decisionTally(2).outcomeTrue, 0);
}

}  // namespace
}  // namespace simhost_test

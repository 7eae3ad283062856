// The reference debugger run-time: who observes, pass-through values, machine, chart and
// instance numbers, the debugged instance and its breakpoints, the data view, the command family.
#include "bridge/error_trap.h"
#include "charts/chart_ops.h"
#include "sfunction/sfunction.h"
#include "tests/simhost/simhost_fixture.h"

namespace simhost_test {
namespace {

// These tests play the chart's side of the debugger protocol and check what the debugger answers,
// stores or stops. The usual path registers the machine, then a chart instance for a block, then
// names that instance as the debugged one with a handler; a step is a chart call, a symbol scope,
// script lines, the scope's pop and a consistency check. Registering the machine also hooks the
// debugger into the module's error trap, which is global, so the fixture resets the trap before
// and after each test. Failed checks and handlers leave through that trap, and the tests catch
// them with raisedMessage.
class DebuggerTest : public SimhostTest {
 protected:
  void SetUp() override {
    SimhostTest::SetUp();
    quarvelin::resetErrorTrap();
  }
  void TearDown() override {
    quarvelin::resetErrorTrap();
    SimhostTest::TearDown();
  }
};

// The message of a raise that `work` makes, "" when it returns.
template <class Work>
std::string raisedMessage(Work&& work) {
  // A nonzero status means that the work raised. The message is copied at once, because the trap's
  // text belongs to the trap and the next raise may replace it.
  int status = quarvelin::runProtected(work);
  return status ? std::string(quarvelin::messageText()) : std::string();
}

// Marshalling callbacks of a double scalar, recording what they were handed.
void* lastInstance = nullptr;
// The callbacks are plain functions without captured state, so what they were handed goes into
// these globals.
std::string lastName;
std::uint8_t viewFlagSeen = 0;
// Answers a new array that the caller has to destroy. The view flag is sampled inside the
// callback, since the debugger changes it only for the duration of the call.
host::mxArray* scalarOut(void* instance, void* address) {
  lastInstance = instance;
  viewFlagSeen = quarvelin::getDebuggerViewFlag();
  return host::mxCreateDoubleScalar(*static_cast<double*>(address));
}
// The destination must be a double. The callback takes the value over and destroys it, so a caller
// must not use the array afterwards.
void scalarIn(void* instance, host::mxArray* value, const char* name, void* destination) {
  lastInstance = instance;
  lastName = name ? name : "";
  viewFlagSeen = quarvelin::getDebuggerViewFlag();
  *static_cast<double*>(destination) = host::mxGetScalar(value);
  host::mxDestroyArray(value);
}

// A started chart block as the debugger sees it: its userData holds a ChartOps.
struct StartedBlock {
  // The configuration is built inside the initializer because the block has to be constructed with
  // its handle already set.
  explicit StartedBlock(double handle) : block([handle] {
    refhost::BlockConfig config;
    config.handle = handle;
    return config;
  }()) {
    // The block's user data points at ops, and ops points at chartInstance, both members of this
    // object. A copied or moved StartedBlock would leave these pointers aimed at the old one, so
    // it has to stay where it was built.
    ops.instance = &chartInstance;
    host::setUserData(block.sim(), &ops);
  }
  refhost::Block block;
  quarvelin::ChartOps ops{};
  int chartInstance = 0;
};

// known is 0 when the chart was new to the debugger and 1 when an earlier instance had already
// introduced it. The caller can then describe a chart's data just once.
struct Registration {
  int known;
  std::uint32_t chart, instance;
};

// The machine number is fixed at 1, the number that the first machine registration answers.
Registration registerInstance(std::uint32_t chartFileNumber, host::SimBlock* block) {
  Registration r{};
  r.known = host::debug_chart_instance_register(1, chartFileNumber, 1, 1, 11, 0, 0, 0, 0, 0, &r.chart,
                                                &r.instance, "Quarvelin/Chart", block);
  return r;
}

// Recording, coverage and a debugged instance each keep the flag on. They are switched on and off
// overlapping, so that a flag cleared by the first one to stop would be noticed.
TEST_F(DebuggerTest, ObservingIsOnExactlyWhileSomethingObserves) {
  EXPECT_FALSE(host::debug_observing);
  refhost::startDebugRecording(16);
  EXPECT_TRUE(host::debug_observing);
  refhost::setDebugCoverage(true);
  refhost::stopDebugRecording();
  EXPECT_TRUE(host::debug_observing) << "coverage still observes";
  refhost::setDebugCoverage(false);
  EXPECT_FALSE(host::debug_observing);
  refhost::setDebuggedInstance(1, 1, [](const refhost::DebugCall&) {});
  EXPECT_TRUE(host::debug_observing);
  refhost::clearDebuggedInstance();
  EXPECT_FALSE(host::debug_observing);
  refhost::startDebugRecording(16);
  refhost::setDebuggedInstance(1, 1, [](const refhost::DebugCall&) {});
  // Two observers are active here, and one reset removes both.
  refhost::resetDebugger();
  EXPECT_FALSE(host::debug_observing);
}

// The chart uses the returned values in its computation, so watching a step must not change its
// results.
TEST_F(DebuggerTest, StepOperationsPassTheirValuesThroughObservedOrNot) {
  for (bool observed : {false, true}) {
    SCOPED_TRACE(observed);
    if (observed) refhost::startDebugRecording(64);
    EXPECT_EQ(host::debug_observe_data_value(1, 1, 1, 3, -3.25), -3.25);
    EXPECT_EQ(host::debug_cover_script_decision(1, 1, 1, 1, 0, 1, 0, 1), 1);
    EXPECT_EQ(host::debug_cover_script_decision(1, 1, 1, 1, 0, 1, 0, 0), 0);
    EXPECT_EQ(host::debug_integer_check(1, 1, 1, "", 4.0), 4.0);
    EXPECT_EQ(host::debug_array_bounds_check(1, 1, 1, "", 3, 1, 25, 1, 0), 3);
    EXPECT_EQ(host::debug_array_bounds_check(1, 1, 1, "", 30, 1, 25, 1, 0), 30)
        << "an instance nobody debugs is not stopped";
    // Each pass makes six calls: one observed value, two decisions, one integer check and two
    // bounds checks. They are kept only in the second pass.
    EXPECT_EQ(refhost::debugRecording().size(), observed ? 6u : 0u);
  }
  // the run-time's own integer check answers the value truncated toward zero
  EXPECT_EQ(host::bound::debug_integer_check(1, 1, 1, "", 2.7), 2.0);
  // Truncation and rounding down differ for negative values: -2.7 gives -2 here, where a floor
  // would give -3.
  EXPECT_EQ(host::bound::debug_integer_check(1, 1, 1, "", -2.7), -2.0);
  // Index 30 lay outside 1 to 25 above, yet nothing was reported because the instance is not being
  // debugged.
  EXPECT_TRUE(refhost::debugNotifications().empty());
}

TEST_F(DebuggerTest, ChartsAndInstancesGetTheirNumbers) {
  // Two blocks with different handles, so that one chart can have two instances.
  StartedBlock a(1), b(2);
  EXPECT_EQ(host::debug_machine_register("Quarvelin", "sfun", 0, 2, 0, 0, 0), 1u);
  EXPECT_TRUE(refhost::debugMachineActive());
  Registration first = registerInstance(2, a.block.sim());
  // The result says whether the chart is known, not the block, so a new block of chart 2 already
  // answers 1.
  Registration second = registerInstance(2, b.block.sim());
  // A block may be registered under another chart file number. That makes a new chart and a new
  // instance.
  Registration other = registerInstance(3, a.block.sim());
  Registration again = registerInstance(2, a.block.sim());
  EXPECT_EQ(first.known, 0) << "a new chart";
  EXPECT_EQ(second.known, 1);
  EXPECT_EQ(second.chart, first.chart);
  EXPECT_NE(second.instance, first.instance) << "each block its own instance";
  EXPECT_EQ(other.known, 0);
  EXPECT_NE(other.chart, first.chart);
  EXPECT_EQ(again.known, 1);
  EXPECT_EQ(again.instance, first.instance) << "the same block keeps its instance";
  // Four registrations leave three instances, because the last one repeated the first pair of
  // chart and block.
  ASSERT_EQ(refhost::debugInstances().size(), 3u);
  EXPECT_EQ(refhost::debugInstances()[0].chartInstance, &a.chartInstance)
      << "found through chartInstanceOfBlock";
  EXPECT_EQ(refhost::debugInstances()[1].path, "Quarvelin/Chart");

  // numbers never registered are accepted
  host::debug_instance_reset(0, 0, 0);
  // Chart and instance number 0 belong to nobody. Such calls are ignored and must not reach into
  // the stored instances.
  host::debug_cover_init_chart(0, 0, 0, 0, 0, 0, 0);
  std::uint32_t dims[] = {4};
  host::debug_data_set_compiled_info(0, 0, 0, 0, 0, 1, dims, 0, 0, 0, 0.0, 1.0, 0, 0, nullptr, nullptr);
  host::debug_data_set_address(0, 0, 0, 0, nullptr, nullptr);

  // a terminated machine forgets its charts: the next simulation describes them anew
  host::debug_machine_terminate();
  EXPECT_FALSE(refhost::debugMachineActive());
  // Chart 2 was known before the machine ended. It counts as new again, so its data would be
  // described anew.
  EXPECT_EQ(registerInstance(2, a.block.sim()).known, 0);
  // The machine itself was registered only once, and ending it does not reset that count.
  EXPECT_EQ(refhost::debugMachineRegistrations(), 1);
}

TEST_F(DebuggerTest, MachineRegistrationInstallsTheTrapHooks) {
  // A raise before the registration works as usual and reaches no hook.
  EXPECT_EQ(raisedMessage([] { quarvelin::raiseError("before"); }), "before");
  EXPECT_TRUE(refhost::debugHookMessages().empty());
  host::debug_machine_register("Quarvelin", "sfun", 0, 2, 0, 0, 0);
  EXPECT_EQ(raisedMessage([] { quarvelin::raiseError("after %d", 1); }), "after 1");
  ASSERT_EQ(refhost::debugHookMessages().size(), 1u);
  // The hook receives the kind of message and the finished text, with the number already filled
  // in.
  EXPECT_EQ(refhost::debugHookMessages()[0], (std::pair<std::string, std::string>{"error", "after 1"}));
  refhost::resetDebugger();
  EXPECT_EQ(raisedMessage([] { quarvelin::raiseError("reset"); }), "reset");
  EXPECT_TRUE(refhost::debugHookMessages().empty()) << "a reset debugger leaves the trap alone";
}

TEST_F(DebuggerTest, ADebuggedInstanceSeesOnlyItsOwnOperations) {
  StartedBlock a(1), b(2);
  host::debug_machine_register("Quarvelin", "sfun", 0, 2, 0, 0, 0);
  Registration first = registerInstance(3, a.block.sim());
  Registration second = registerInstance(3, b.block.sim());
  // Holds the names of the operations that the handler is called for, in order.
  std::vector<std::string> seen;
  refhost::setDebuggedInstance(first.chart, first.instance,
                               [&](const refhost::DebugCall& call) { seen.push_back(call.op); });
  const char* names[] = {"x"};
  // Preset to -1, so that the 0 checked at the end can only have been written by the debugger.
  std::int32_t indexMap[1] = {-1};
  double x = 0;
  // Scope and symbol calls carry no chart or instance number. They belong to the step opened by
  // the latest chart call, so the second instance's calls must be left out although they look the
  // same.
  for (const Registration& r : {first, second}) {
    host::debug_chart_call(1, r.chart, r.instance, 1, 1, 3, 1, -1, 0, 0, 0.5, 1);
    host::debug_symbol_scope_push(0, 1, 1, names, indexMap);
    host::debug_symbol_add(&x, 0, scalarOut, scalarIn);
    host::debug_script_line(1, r.chart, r.instance, 0, -1, 36, 0.5, 0);
    host::debug_symbol_scope_pop();
    host::debug_check_state_consistency(1, r.chart, r.instance);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"chart_call", "symbol_scope_push", "symbol_add", "script_line",
                                            "symbol_scope_pop", "check_state_consistency"}));
  EXPECT_EQ(indexMap[0], 0) << "the debugger fills the scope's index map";
}

TEST_F(DebuggerTest, AFailedCheckOfTheDebuggedInstanceStopsTheSimulation) {
  StartedBlock a(1);
  host::debug_machine_register("Quarvelin", "sfun", 0, 2, 0, 0, 0);
  Registration r = registerInstance(2, a.block.sim());
  int breaks = 0;
  // The handler only counts. It runs for a check whether that check passes or fails.
  refhost::setDebuggedInstance(r.chart, r.instance, [&](const refhost::DebugCall&) { ++breaks; });
  // The bounds are inclusive: with a range of 1 to 5, index 5 passes while 6 and 0 stop the
  // simulation.
  EXPECT_EQ(raisedMessage([&] { host::debug_array_bounds_check(1, r.chart, r.instance, "A", 5, 1, 5, 1, 0); }), "");
  EXPECT_EQ(raisedMessage([&] { host::debug_array_bounds_check(1, r.chart, r.instance, "A", 6, 1, 5, 1, 0); }),
            "Simulation stopped due to out of bounds error.");
  EXPECT_EQ(raisedMessage([&] { host::debug_array_bounds_check(1, r.chart, r.instance, "A", 0, 1, 5, 1, 0); }),
            "Simulation stopped due to out of bounds error.");
  // A value that is not whole stops with the same text as a bad index.
  EXPECT_EQ(raisedMessage([&] { host::debug_integer_check(1, r.chart, r.instance, "i", 2.5); }),
            "Simulation stopped due to out of bounds error.");
  EXPECT_EQ(raisedMessage([&] { host::debug_integer_check(1, r.chart, r.instance, "i", 2.0); }), "");
  EXPECT_EQ(breaks, 5) << "every check is an operation of the instance";
  // There is one notification for each stop: the indices 6 and 0, and the value 2.5. The
  // notification holds the detail that the raised text leaves out.
  ASSERT_EQ(refhost::debugNotifications().size(), 3u);
  EXPECT_NE(refhost::debugNotifications()[0].find("Index 6"), std::string::npos);
  // the hook saw each stop
  EXPECT_EQ(refhost::debugHookMessages().size(), 3u);
}

TEST_F(DebuggerTest, ABreakpointCanRaiseOrChangeALocalThroughItsMarshalIn) {
  StartedBlock a(1);
  host::debug_machine_register("Quarvelin", "sfun", 0, 2, 0, 0, 0);
  Registration r = registerInstance(2, a.block.sim());
  const char* names[] = {"mu", "Kc"};
  std::int32_t indexMap[2];
  double mu = 1, kc = 2;
  // The handler sees each operation of the instance. It acts only on script lines, whose number is
  // at index 5.
  refhost::setDebuggedInstance(r.chart, r.instance, [&](const refhost::DebugCall& call) {
    if (call.op != "script_line") return;
    if (call.numbers[5] == 13) {
      for (const refhost::DebugSymbol& symbol : refhost::currentDebugSymbols())
        if (std::string(symbol.name) == "mu")
          symbol.marshalIn(refhost::currentDebugChartInstance(), host::mxCreateDoubleScalar(42),
                           symbol.name, symbol.address);
    }
    // The raise starts inside the handler and leaves through the debug_script_line call that
    // invoked it, which is how a breakpoint stops a step.
    if (call.numbers[5] == 14) quarvelin::raiseError("Stopped at line %d", 14);
  });
  // The handler creates an array and the callback destroys it, so the step runs inside a MEX call.
  inMexCall([&] {
    host::debug_chart_call(1, r.chart, r.instance, 1, 1, 3, 0, -1, 0, 0, 0, 1);
    host::debug_symbol_scope_push(0, 2, 2, names, indexMap);
    host::debug_symbol_add(&mu, 0, scalarOut, scalarIn);
    // The second argument of a symbol call is the index into names. A read-only symbol has no
    // marshal-in, so a debugger has to test for null before it tries to write one.
    host::debug_symbol_add_read_only(&kc, 1, scalarOut);
    ASSERT_EQ(refhost::currentDebugSymbols().size(), 2u);
    EXPECT_EQ(refhost::currentDebugSymbols()[1].marshalIn, nullptr) << "read only";
    host::debug_script_line(1, r.chart, r.instance, 0, -1, 13, 0, 0);
    // The write has happened by the time the line call returns, so the chart continues with 42 in
    // place of 1.
    EXPECT_EQ(mu, 42);
    EXPECT_EQ(lastInstance, &a.chartInstance);
    EXPECT_EQ(lastName, "mu");
    EXPECT_EQ(raisedMessage([&] { host::debug_script_line(1, r.chart, r.instance, 0, -1, 14, 0, 0); }),
              "Stopped at line 14");
    // The raise was caught inside the step, so the scope is still open and has to be popped here.
    host::debug_symbol_scope_pop();
    EXPECT_TRUE(refhost::currentDebugSymbols().empty());
  });
}

// The step's symbols are kept only while a breakpoint can ask for them: coverage alone keeps
// none, and a debugger that stops in the middle of a step (its pop then unseen) leaves no scope
// behind for the next one to find.
TEST_F(DebuggerTest, StepSymbolsAreKeptOnlyWhileABreakpointCanAskForThem) {
  StartedBlock a(1);
  host::debug_machine_register("Quarvelin", "sfun", 0, 2, 0, 0, 0);
  Registration r = registerInstance(2, a.block.sim());
  const char* names[] = {"mu"};
  std::int32_t indexMap[1];
  double mu = 1;
  inMexCall([&] {
    // Coverage makes the step's calls reach the debugger, but it has no handler that could look at
    // the symbols.
    refhost::setDebugCoverage(true);
    host::debug_chart_call(1, r.chart, r.instance, 1, 1, 3, 0, -1, 0, 0, 0, 1);
    host::debug_symbol_scope_push(0, 1, 1, names, indexMap);
    host::debug_symbol_add(&mu, 0, scalarOut, scalarIn);
    EXPECT_TRUE(refhost::currentDebugSymbols().empty()) << "coverage alone keeps no symbol";
    host::debug_symbol_scope_pop();
    refhost::setDebugCoverage(false);

    std::size_t seen = 0;
    refhost::setDebuggedInstance(r.chart, r.instance, [&](const refhost::DebugCall& call) {
      if (call.op != "script_line") return;
      seen = refhost::currentDebugSymbols().size();
      // The handler ends its own registration while it is running. The symbol count is stored
      // first, so nothing captured is touched after the clear.
      refhost::clearDebuggedInstance();  // the debugger goes away before the step ends
    });
    host::debug_chart_call(1, r.chart, r.instance, 1, 1, 3, 0, -1, 0, 0, 0, 1);
    host::debug_symbol_scope_push(0, 1, 1, names, indexMap);
    host::debug_symbol_add(&mu, 0, scalarOut, scalarIn);
    host::debug_script_line(1, r.chart, r.instance, 0, -1, 13, 0, 0);
    host::debug_symbol_scope_pop();  // unseen: nothing traces the step any more
    EXPECT_EQ(seen, 1u);
    // The same instance is debugged again without a new step. Any symbol found now would be left
    // over from the step that never closed, and its address could be stale.
    refhost::setDebuggedInstance(r.chart, r.instance, [](const refhost::DebugCall&) {});
    EXPECT_TRUE(refhost::currentDebugSymbols().empty()) << "the ended step's scope is gone";
  });
}

TEST_F(DebuggerTest, TheDataViewUsesTheMarshallingCallbacksUnderTheViewFlag) {
  StartedBlock a(1);
  host::debug_machine_register("Quarvelin", "sfun", 0, 2, 0, 0, 0);
  Registration r = registerInstance(2, a.block.sim());
  // g can be read and written, x only read, depending on the callbacks registered for each.
  double g = 9.81, x[4] = {1, 2, 3, 4};
  host::debug_chart_describe_data(1, r.chart, 4, 10, 0, 0, "g");
  // The callbacks come with the compiled information and the storage with the address call. The
  // view needs both.
  host::debug_data_set_compiled_info(1, r.chart, r.instance, 4, 0, 0, nullptr, 0, 0, 0, 0.0, 1.0, 0, 0,
                                     scalarOut, scalarIn);
  host::debug_data_set_address(1, r.chart, r.instance, 4, &g, nullptr);
  host::debug_data_set_compiled_info(1, r.chart, r.instance, 0, 0, 0, nullptr, 0, 0, 0, 0.0, 1.0, 0, 0,
                                     scalarOut, nullptr);
  host::debug_data_set_address(1, r.chart, r.instance, 0, x, nullptr);
  // The flag starts at 5 so that restoring it can be told from clearing it. During the callback it
  // reads 1, and afterwards 5 again.
  quarvelin::setDebuggerViewFlag(5);
  inMexCall([&] {
    host::mxArray* value = refhost::readDebugData(r.chart, r.instance, 4);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(host::mxGetScalar(value), 9.81);
    // The array read belongs to the test, which has to destroy it.
    host::mxDestroyArray(value);
    EXPECT_EQ(viewFlagSeen, 1);
    EXPECT_EQ(quarvelin::getDebuggerViewFlag(), 5) << "restored";
    // The array is handed over: the marshal-in callback stores 1.62 in g and destroys it.
    EXPECT_TRUE(refhost::writeDebugData(r.chart, r.instance, 4, host::mxCreateDoubleScalar(1.62)));
    EXPECT_EQ(g, 1.62);
    EXPECT_EQ(lastName, "g");
    EXPECT_FALSE(refhost::writeDebugData(r.chart, r.instance, 0, host::mxCreateDoubleScalar(0)))
        << "an input has no marshal-in";
    EXPECT_EQ(x[0], 1);
    // Nothing was described under number 9, so the view answers null.
    EXPECT_EQ(refhost::readDebugData(r.chart, r.instance, 9), nullptr);

    // the command family shows a datum the same way
    std::vector<host::mxArray*> args = {text("sf_debug_api"), text("get_data"), number(r.chart),
                                        number(r.instance), number(4)};
    // The arguments are the family, the command, the chart, the instance and the datum number.
    // Dispatch takes pointers to const, so the arrays remain the test's and are destroyed below.
    const host::mxArray* prhs[5] = {args[0], args[1], args[2], args[3], args[4]};
    host::mxArray* out[1] = {nullptr};
    EXPECT_EQ(host::debug_api_dispatch(1, out, 5, prhs), 1);
    // The answer is the 1.62 written above, so the command reads the live variable and not an
    // earlier copy.
    EXPECT_EQ(host::mxGetScalar(out[0]), 1.62);
    host::mxDestroyArray(out[0]);
    for (host::mxArray* array : args) host::mxDestroyArray(array);
  });
  // The flag is global, so the 5 must not be left behind.
  quarvelin::setDebuggerViewFlag(0);
}

TEST_F(DebuggerTest, TheCommandFamilyTakesOnlySfDebugApi) {
  inMexCall([&] {
    host::mxArray* out[1] = {nullptr};
    host::mxArray* api[2] = {text("sf_debug_api"), text("animation")};
    const host::mxArray* apiArgs[2] = {api[0], api[1]};
    // A result of 1 means that the family took the call, and 0 that it declined and another
    // handler may try.
    EXPECT_EQ(host::debug_api_dispatch(1, out, 2, apiArgs), 1);
    EXPECT_EQ(textOf(out[0]), "sf_debug_api: animation");
    host::mxDestroyArray(out[0]);
    // Cleared after the destroy, so that the null check at the end shows that declined calls wrote
    // nothing.
    out[0] = nullptr;

    host::mxArray* other = text("sf_get_check_sum");
    const host::mxArray* otherArgs[1] = {other};
    EXPECT_EQ(host::debug_api_dispatch(1, out, 1, otherArgs), 0);
    // A first argument that is not text is declined without an error.
    host::mxArray* numeric = number(1);
    const host::mxArray* numericArgs[1] = {numeric};
    EXPECT_EQ(host::debug_api_dispatch(1, out, 1, numericArgs), 0);
    // With no arguments the pointer is null, so the count has to be tested before the array is
    // read.
    EXPECT_EQ(host::debug_api_dispatch(1, out, 0, nullptr), 0);
    EXPECT_EQ(out[0], nullptr) << "a declined call answers nothing";
    // Taken or declined, the inputs remain the caller's to destroy.
    for (host::mxArray* array : {api[0], api[1], other, numeric}) host::mxDestroyArray(array);
  });
}

}  // namespace
}  // namespace simhost_test

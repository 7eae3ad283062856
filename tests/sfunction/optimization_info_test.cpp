// The optimization queries: the module-wide cache and its release, every query's failure text,
// answers read by their class, and the port marks with their count checks.
#include <string>
#include <vector>

#include "sfunction/sfunction.h"
#include "tests/support/module_test.h"

namespace {

using refhost::Block;
using refhost::BlockConfig;
using refhost::sfFailure;
using refhost::sfMissing;
using refhost::sfNumbers;
using refhost::sfValue;
using refhost::setOptimizationAnswer;
using refhost::test::inMexCall;
using refhost::test::trappedMessage;

// The tests treat the key as opaque text: it is handed to the queries and compared unchanged with
// what the recorded call carried.
constexpr const char* kKey = "kvzN6WM36u6sh2EC7OV0CH";
// Shared by queryOptimizationArray and markReusableOutputs. The unsigned query reports its failure
// with a different text.
const std::string kArrayQueryFailed =
    "Stateflow Internal Error: \nError calling rtw_optimization info.\nPlease regenerate code to "
    "fix this problem.\n";

class OptimizationInfoTest : public ModuleTest {};

// Counts the recorded calls whose second text names the preload function. The size check comes
// first because a call with a single text has no second one to read.
int preloadCalls() {
  int count = 0;
  for (const refhost::SfCall& call : refhost::sfCalls())
    count += call.texts.size() > 1 && call.texts[1] == "preload_infomatman_for_rtw_optimization_info";
  return count;
}

// A 1-by-1 numeric array of `classId` holding `value` (as that class stores it).
template <class T>
refhost::SfAnswer scalarOf(host::mxClassID classId, T value) {
  // The captures are by value because the lambda may run after scalarOf has returned. T must be
  // the C++ type that classId stores, such as float for mxSINGLE_CLASS, since the value is written
  // through a T pointer.
  return sfValue([classId, value] {
    host::mxArray* array = host::mxCreateNumericMatrix(1, 1, classId, host::mxREAL);
    *static_cast<T*>(host::mxGetData(array)) = value;
    return array;
  });
}

// The information is fetched in two separate calls. MATLAB frees a call's temporary arrays when it
// ends, so the cached array has to be kept beyond that, and equal pointers show that the second
// call reused it.
TEST_F(OptimizationInfoTest, TheInformationIsLoadedOnceAndKeptBetweenCalls) {
  host::mxArray* first = nullptr;
  host::mxArray* second = nullptr;
  inMexCall([&] { first = quarvelin::machineOptimizationInfo(); });
  inMexCall([&] { second = quarvelin::machineOptimizationInfo(); });
  EXPECT_EQ(first, second);
  ASSERT_EQ(preloadCalls(), 1);
  const refhost::SfCall& call = refhost::sfCalls()[0];
  EXPECT_EQ(call.texts, (std::vector<std::string>{"Private", "preload_infomatman_for_rtw_optimization_info",
                                                  "Quarvelin", "Quarvelin"}));
  // still alive after the calls that loaded it ended, and still the same
  EXPECT_EQ(refhost::test::textOf(host::mxGetField(second, 0, "machineName")), "Quarvelin");

  // released: the next use loads it afresh; the unload releases what is held
  quarvelin::releaseOptimizationInfo();
  inMexCall([&] { quarvelin::machineOptimizationInfo(); });
  EXPECT_EQ(preloadCalls(), 2);
  // Counted while the reloaded information is held, so releasing it at the unload must bring the
  // number down.
  const int held = refhost::liveArrays();
  refhost::reloadModule();
  EXPECT_LT(refhost::liveArrays(), held);
}

TEST_F(OptimizationInfoTest, APreloadThatFailsOrAnswersNothingRaises) {
  const std::string message =
      "Stateflow Internal Error: \nError calling preload_infomatman_for_rtw_optimization_info.\n";
  // Both answers must raise the same text. The second turn also shows that a failed load is not
  // remembered as a result, because the query asks again.
  for (const refhost::SfAnswer& answer : {sfFailure("no machine"), sfMissing()}) {
    refhost::setPreloadAnswer(answer);
    EXPECT_EQ(trappedMessage([] { quarvelin::machineOptimizationInfo(); }), message);
  }
  // After two failures a usable answer still loads. A plain number is enough, so the loader does
  // not insist on a struct.
  refhost::setPreloadAnswer(sfNumbers({1}));
  EXPECT_EQ(trappedMessage([] { quarvelin::machineOptimizationInfo(); }), "");
}

TEST_F(OptimizationInfoTest, AnUnsignedQueryReadsTheAnswerByItsClass) {
  Block block;
  struct Case {
    const char* what;
    refhost::SfAnswer answer;
    std::uint32_t value;
  };
  // Fractions are cut off and the result wraps modulo 2^32: 2.7 gives 2, -1 gives 4294967296 - 1 =
  // 4294967295, and 4294967299 gives 4294967299 - 4294967296 = 3. NaN and a missing answer both
  // give 0.
  const Case cases[] = {
      {"2.7", sfNumbers({2.7}), 2},
      {"the first of several", sfNumbers({5, 9}), 5},
      {"-1", sfNumbers({-1}), 4294967295u},
      {"2^32 + 3", sfNumbers({4294967299.0}), 3},
      {"NaN", sfNumbers({std::numeric_limits<double>::quiet_NaN()}), 0},
      {"int8 -2", scalarOf<std::int8_t>(host::mxINT8_CLASS, -2), 4294967294u},
      {"uint16 300", scalarOf<std::uint16_t>(host::mxUINT16_CLASS, 300), 300},
      {"single 7.9", scalarOf<float>(host::mxSINGLE_CLASS, 7.9f), 7},
      {"logical true", sfValue([] { return host::mxCreateLogicalScalar(true); }), 1},
      {"no answer", sfMissing(), 0},
  };
  for (const Case& c : cases) {
    setOptimizationAnswer("chart_inlinable", c.answer);
    // A start value that no case expects, so a result of 0 proves that the query returned it.
    std::uint32_t value = 12345;
    EXPECT_EQ(trappedMessage([&] {
                // Fetched inside the trap because loading the information can itself raise.
                host::mxArray* info = quarvelin::machineOptimizationInfo();
                value = quarvelin::queryChartInlinable(block.sim(), kKey, info, 2);
              }),
              "")
        << c.what;
    EXPECT_EQ(value, c.value) << c.what;
  }
  // The last recorded call shows what was sent. The caller passes no property name, so
  // "chart_inlinable" comes from queryChartInlinable itself.
  const refhost::SfCall& call = refhost::sfCalls().back();
  EXPECT_EQ(call.texts, (std::vector<std::string>{"Private", "rtw_optimization_info"}));
  EXPECT_EQ(call.chartFileNumber, 2);
  EXPECT_EQ(call.chartKey, kKey);
  EXPECT_EQ(call.property, "chart_inlinable");
  EXPECT_EQ(call.infoMachineName, "Quarvelin");
}

TEST_F(OptimizationInfoTest, AnUnsignedQueryRaisesOnFailureAndOnAnEmptyAnswer) {
  Block block;
  auto query = [&] {
    quarvelin::queryOptimizationUint(block.sim(), kKey, quarvelin::machineOptimizationInfo(), 3,
                                     "RTWCG");
  };
  setOptimizationAnswer("RTWCG", sfFailure());
  EXPECT_EQ(trappedMessage(query),
            "Stateflow Internal Error: \nInternal error calling rtw_optimization info.\n");
  // An empty array is not the same as no answer: it raises here, while a missing answer reads as 0
  // in the test above.
  setOptimizationAnswer("RTWCG", sfNumbers({}));
  EXPECT_EQ(trappedMessage(query),
            "Stateflow Internal Error: \nrtw_optimization info did not return a valid "
            "chart_inlinable property\n");
}

TEST_F(OptimizationInfoTest, AnArrayQueryAnswersAsStateflowDoesAndSendsNoKeyWithoutBlock) {
  Block block;
  setOptimizationAnswer("dworkInfo", sfNumbers({4, 5}));
  EXPECT_EQ(trappedMessage([&] {
              host::mxArray* info = quarvelin::machineOptimizationInfo();
              host::mxArray* answer = quarvelin::queryOptimizationArray(block.sim(), kKey, info, 2, "dworkInfo");
              EXPECT_EQ(refhost::test::doublesOf(answer), (std::vector<double>{4, 5}));
              // The answer belongs to the caller, who destroys it after use.
              host::mxDestroyArray(answer);
              // No answer was set for "other", and the result is null without a raise. An absent
              // answer is thus a valid outcome that callers must check for.
              EXPECT_EQ(quarvelin::queryOptimizationArray(nullptr, kKey, info, 0, "other"), nullptr);
            }),
            "");
  // The last recorded call is the one for "other", so the query is still sent when there is no
  // block.
  EXPECT_EQ(refhost::sfCalls().back().chartKey, "");
  EXPECT_EQ(refhost::sfCalls().back().chartFileNumber, 0);
  setOptimizationAnswer("dworkInfo", sfFailure());
  EXPECT_EQ(trappedMessage([&] {
              quarvelin::queryOptimizationArray(block.sim(), kKey, quarvelin::machineOptimizationInfo(), 2,
                                                "dworkInfo");
            }),
            kArrayQueryFailed);
}

// Sets only the two modes and leaves the ports to the defaults of BlockConfig, which the tests
// below rely on to give three inputs.
BlockConfig threeInputs() {
  BlockConfig config;
  config.runMode = 2;
  config.buildKind = 1;
  return config;
}

TEST_F(OptimizationInfoTest, ExpressionableInputsAreSetAndClearedByTheAnswer) {
  Block block(threeInputs());
  // Port 1 starts out marked, so the 0 in the answer has to clear it. Were it unmarked, a function
  // that only ever sets ports would pass too.
  inMexCall([&] { host::setInputPortExpressionable(block.sim(), 1, true); });
  setOptimizationAnswer("expressionable_inputs", sfNumbers({1, 0, 0.5}));
  EXPECT_EQ(trappedMessage([&] {
              quarvelin::markExpressionableInputs(block.sim(), kKey,
                                                  quarvelin::machineOptimizationInfo(), 2, 3);
            }),
            "");
  EXPECT_TRUE(block.inputExpressionable(0));
  EXPECT_FALSE(block.inputExpressionable(1));
  EXPECT_FALSE(block.inputExpressionable(2)) << "0.5 truncates to 0";
  EXPECT_EQ(refhost::sfCalls().back().property, "expressionable_inputs");
}

TEST_F(OptimizationInfoTest, ACountMismatchRaisesBeforeAnyPortChanges) {
  Block block(threeInputs());
  // Four ones for three expected inputs: if ports were marked before the count was checked, inputs
  // 0 to 2 would be expressionable afterwards.
  setOptimizationAnswer("expressionable_inputs", sfNumbers({1, 1, 1, 1}));
  EXPECT_EQ(trappedMessage([&] {
              quarvelin::markExpressionableInputs(block.sim(), kKey,
                                                  quarvelin::machineOptimizationInfo(), 2, 3);
            }),
            "Stateflow Internal Error: \nNumber of input data returned by rtw_optimization info = "
            "4\nNumber of input data expected by Sfunction = 3\n");
  for (int port = 0; port < 3; ++port) EXPECT_FALSE(block.inputExpressionable(port));

  // One value for two expected outputs. Marking before the check would leave flag 1 on port 1,
  // which is why that port is read below.
  setOptimizationAnswer("reusable_outputs", sfNumbers({1}));
  EXPECT_EQ(trappedMessage([&] {
              quarvelin::markReusableOutputs(block.sim(), kKey, quarvelin::machineOptimizationInfo(), 2, 2);
            }),
            "Stateflow Internal Error: \nNumber of output data returned by rtw_optimization info = "
            "1\nNumber of output data expected by Sfunction = 2\n Please regenerate code to fix "
            "this problem.\n");
  EXPECT_EQ(block.outputOptimFlags(1), 0u);

  setOptimizationAnswer("reusable_outputs", sfFailure());
  EXPECT_EQ(trappedMessage([&] {
              quarvelin::markReusableOutputs(block.sim(), kKey, quarvelin::machineOptimizationInfo(), 2, 1);
            }),
            kArrayQueryFailed);
}

TEST_F(OptimizationInfoTest, ReusableOutputsMarkTheDataOutputsFromPortOne) {
  BlockConfig config = threeInputs();
  // Four outputs: port 0, which the answer does not cover, and three data outputs at ports 1 to 3.
  config.outputWidths = {1, 1, 1, 2};
  Block block(config);
  // Port 2 gets a value of its own beforehand, so that leaving it alone can be told from writing 0
  // to it.
  inMexCall([&] { host::setOutputPortOptimFlags(block.sim(), 2, 2); });
  // Element i belongs to output port i + 1, so 1 goes to port 1, 0 to port 2 and 3 to port 3. A
  // nonzero element is written as flag 1, not as its own value: port 3 ends with 1.
  setOptimizationAnswer("reusable_outputs", sfNumbers({1, 0, 3}));
  EXPECT_EQ(trappedMessage([&] {
              quarvelin::markReusableOutputs(block.sim(), kKey, quarvelin::machineOptimizationInfo(), 3, 3);
            }),
            "");
  EXPECT_EQ(block.outputOptimFlags(0), 0u) << "port 0 is not a data output";
  EXPECT_EQ(block.outputOptimFlags(1), 1u);
  EXPECT_EQ(block.outputOptimFlags(2), 2u) << "a zero leaves the port as it was";
  EXPECT_EQ(block.outputOptimFlags(3), 1u);
}

TEST_F(OptimizationInfoTest, AbsentOrEmptyPortAnswersChangeNothing) {
  Block block(threeInputs());
  inMexCall([&] { host::setInputPortExpressionable(block.sim(), 0, true); });
  // Neither answer may trip the count check, although an empty array holds 0 values where 3 and 1
  // are expected. The unsigned query, by contrast, raises on an empty array.
  for (const refhost::SfAnswer& answer : {sfMissing(), sfNumbers({})}) {
    setOptimizationAnswer("expressionable_inputs", answer);
    setOptimizationAnswer("reusable_outputs", answer);
    EXPECT_EQ(trappedMessage([&] {
                host::mxArray* info = quarvelin::machineOptimizationInfo();
                quarvelin::markExpressionableInputs(block.sim(), kKey, info, 2, 3);
                quarvelin::markReusableOutputs(block.sim(), kKey, info, 2, 1);
              }),
              "");
    // The mark made beforehand survives, so an absent answer is not read as a row of zeros, which
    // would have cleared it.
    EXPECT_TRUE(block.inputExpressionable(0));
    EXPECT_FALSE(block.inputExpressionable(1));
    EXPECT_EQ(block.outputOptimFlags(1), 0u);
  }
}

}  // namespace

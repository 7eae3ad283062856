// A chart block's registration with the debugger: the chart described once, coverage, each
// datum's compiled sizes, callbacks and address; the reset at initialization.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "charts/chart_framework.h"
#include "charts/chart_instances.h"
#include "tests/charts/chart_block.h"

namespace {

using charts_test::ChartBlock;
using charts_test::ChartTest;

// Checks what a block tells the debugger when it starts or initializes, by recording the calls and
// comparing their order, numbers and pointers with expected tables. The registration tests build
// blocks, make the work-widths call, then pass the start flag to recorded(), whose result they
// index by position or sort by operation name. registrationOps() holds the expected order and kC2
// and kC3 the expected data, so a new registration order has to be carried into the fixed offsets
// too. The last test instead reads and writes a started chart's data through the registered
// callbacks.
class DebuggerRegistrationTest : public ChartTest {};

// Returns copies, so the calls of one block stay available while a second block is recorded.
// Operations whose name starts with machine_ are dropped, which puts chart_instance_register at
// index 0 for the offsets used below.
std::vector<refhost::DebugCall> recorded(ChartBlock& chart, double flag) {
  refhost::startDebugRecording();
  EXPECT_EQ(chart.call(flag), "");
  refhost::stopDebugRecording();
  std::vector<refhost::DebugCall> calls;
  for (const auto& call : refhost::debugRecording())
    if (call.op.rfind("machine_", 0) != 0) calls.push_back(call);
  return calls;
}

std::vector<std::string> opsOf(const std::vector<refhost::DebugCall>& calls) {
  std::vector<std::string> ops;
  for (const auto& call : calls) ops.push_back(call.op);
  return ops;
}

// The expected order for a block's start. With n data a new chart gives 1 + 2 + n + 3 + 7 + 1 + n
// + n operations, so 47 for the 11 data of c2; a chart already described gives 1 + 7 + 2n, so 30.
std::vector<std::string> registrationOps(int dataCount, bool chartIsNew) {
  std::vector<std::string> ops = {"chart_instance_register"};
  if (chartIsNew) {
    ops.insert(ops.end(), {"chart_set_info_a", "chart_set_info_b"});
    ops.insert(ops.end(), dataCount, "chart_describe_data");
    ops.insert(ops.end(), {"chart_set_info_pair", "chart_set_info_list", "chart_set_info_c"});
  }
  ops.insert(ops.end(), {"cover_init_chart", "cover_init_state", "cover_init_transition",
                         "cover_init_script", "cover_init_script_function", "cover_init_script_if",
                         "instance_set_script_info"});
  if (chartIsNew) ops.push_back("chart_set_transition_info");
  ops.insert(ops.end(), dataCount, "data_set_compiled_info");
  ops.insert(ops.end(), dataCount, "data_set_address");
  return ops;
}

// The chart's data as described: name, scope, input and output flags.
struct Datum {
  const char* name;
  // 1 is an input, 2 an output and 10 a parameter. The describe call carries an input flag and an
  // output flag that follow from it, and a parameter has both at 0.
  int scope;
  int width;
};
// The position in the table is the datum's number in the debugger, so the order matters: here
// inputs 0 to 2, the output xt at 3, parameters from 4.
const std::vector<Datum> kC2 = {{"x", 1, 4},  {"F12", 1, 1}, {"M23", 1, 1},  {"xt", 2, 4},
                                {"g", 10, 1}, {"lS", 10, 1}, {"m2", 10, 1},  {"m3", 10, 1},
                                {"I3S3", 10, 1}, {"mii", 10, 1}, {"b", 10, 1}};
// Here the outputs come first, at 0 to 2, then the inputs at 3 to 7 and the parameters from 8.
const std::vector<Datum> kC3 = {{"F12", 2, 1},  {"M23", 2, 1},  {"epsilt", 2, 2}, {"x", 1, 4},
                                {"qd", 1, 2},   {"qdt", 1, 2},  {"qdtt", 1, 2},   {"epsil", 1, 2},
                                {"g", 10, 1},   {"l3", 10, 1},  {"lS", 10, 1},    {"m2", 10, 1},
                                {"m3", 10, 1},  {"I3S3", 10, 1}, {"mii", 10, 1},  {"b", 10, 1}};

// Two blocks of one chart: the description only with the first, an instance number each.
TEST_F(DebuggerRegistrationTest, SecondBlockOfAChartIsNotDescribedAgain) {
  for (int number : {2, 3}) {
    SCOPED_TRACE(number);
    const auto& data = number == 2 ? kC2 : kC3;
    const int count = static_cast<int>(data.size());
    ChartBlock first(number, {}, 1.0), second(number, {}, 2.0);
    EXPECT_EQ(first.call(charts_test::kSetWorkWidths), "");
    EXPECT_EQ(second.call(charts_test::kSetWorkWidths), "");
    // The order of these two recordings matters: the block that starts first brings the chart's
    // description, and the second must find it already there.
    auto one = recorded(first, charts_test::kStart);
    auto two = recorded(second, charts_test::kStart);
    EXPECT_EQ(opsOf(one), registrationOps(count, true));
    EXPECT_EQ(opsOf(two), registrationOps(count, false));

    // chart_instance_register (machine, file number, 1, 1, data count, 0 x5, chart, instance)
    const auto& reg = one[0].numbers;
    ASSERT_GE(reg.size(), 5u);
    EXPECT_EQ(reg[1], number);
    EXPECT_EQ(reg[4], count);
    EXPECT_EQ(one[0].text, number == 2 ? "Quarvelin/Chart" : "Quarvelin/Controller");
    EXPECT_EQ(one[0].block, first.block().sim());
    const auto& ofFirst = number == 2 ? first.c2().debugInstanceNumber : first.c3().debugInstanceNumber;
    const auto& ofSecond = number == 2 ? second.c2().debugInstanceNumber : second.c3().debugInstanceNumber;
    EXPECT_NE(ofFirst, ofSecond);
    EXPECT_EQ(number == 2 ? first.c2().debugChartNumber : first.c3().debugChartNumber,
              number == 2 ? second.c2().debugChartNumber : second.c3().debugChartNumber);

    for (int n = 0; n < count; ++n) {
      // Skips chart_instance_register and the two info calls, so datum n is described at index 3 +
      // n.
      const auto& describe = one[3 + n];
      EXPECT_EQ(describe.text, data[n].name);
      EXPECT_EQ(describe.numbers[2], n);
      EXPECT_EQ(describe.numbers[3], data[n].scope);
      EXPECT_EQ(describe.numbers[4], data[n].scope == 1 ? 1 : 0);
      EXPECT_EQ(describe.numbers[5], data[n].scope == 2 ? 1 : 0);
    }
    // the script's function and decision offsets
    const auto& function = one[count + 10];
    EXPECT_EQ(function.text, "eML_blk_kernel");
    EXPECT_EQ(function.numbers.back(), number == 2 ? 945 : 1508);
    const auto& decision = one[count + 11];
    std::vector<double> offsets(decision.numbers.end() - 4, decision.numbers.end());
    EXPECT_EQ(offsets, number == 2 ? (std::vector<double>{828, 850, 893, 943})
                                   : (std::vector<double>{1399, 1421, 1460, 1506}));
  }
}

// Compiled sizes and callbacks: inputs without marshal-in, outputs and parameters with both,
// each the chart's own callback of the datum's shape; addresses are the signals and fields.
TEST_F(DebuggerRegistrationTest, EveryDatumGetsItsSizesCallbacksAndAddress) {
  for (int number : {2, 3}) {
    SCOPED_TRACE(number);
    const auto& data = number == 2 ? kC2 : kC3;
    const auto& d = number == 2 ? quarvelin::c2_Quarvelin_descriptor : quarvelin::c3_Quarvelin_descriptor;
    ChartBlock chart(number);
    EXPECT_EQ(chart.call(charts_test::kSetWorkWidths), "");
    auto calls = recorded(chart, charts_test::kStart);
    std::vector<refhost::DebugCall> compiled, addresses;
    for (const auto& call : calls) {
      if (call.op == "data_set_compiled_info") compiled.push_back(call);
      if (call.op == "data_set_address") addresses.push_back(call);
    }
    ASSERT_EQ(compiled.size(), data.size());
    ASSERT_EQ(addresses.size(), data.size());
    for (std::size_t n = 0; n < data.size(); ++n) {
      SCOPED_TRACE(data[n].name);
      const auto shape = quarvelin::vectorShape(data[n].width);
      EXPECT_EQ(compiled[n].numbers[3], n);
      EXPECT_EQ(compiled[n].numbers[5], data[n].width > 1 ? 1 : 0);
      if (data[n].width > 1) {
        EXPECT_EQ(compiled[n].numbers[6], data[n].width);
      }
      EXPECT_EQ(compiled[n].marshalOut, d.marshal->outOf(shape));
      // Needed beside the comparison above, which would also hold if both pointers were null.
      EXPECT_NE(compiled[n].marshalOut, nullptr);
      EXPECT_EQ(compiled[n].marshalIn, data[n].scope == 1 ? nullptr : d.marshal->inOf(shape));
      if (data[n].scope != 1) {
        EXPECT_NE(compiled[n].marshalIn, nullptr);
      }
    }
    // addresses: the signal storage of the block, the parameter fields of the instance
    const int firstParameter = number == 2 ? 4 : 8;
    // Input port 0 carries x, which is datum 0 in c2 and datum 3 in c3; output port 1 carries xt,
    // datum 3, in c2 and F12, datum 0, in c3.
    EXPECT_EQ(addresses[number == 2 ? 0 : 3].address, chart.block().input(0).data());
    EXPECT_EQ(addresses[number == 2 ? 3 : 0].address, chart.block().output(1).data());
    void* g = number == 2 ? static_cast<void*>(&chart.c2().g) : static_cast<void*>(&chart.c3().g);
    EXPECT_EQ(addresses[firstParameter].address, g);
  }
}

// A datum whose signal the host does not provide, or whose output port the block does not
// have, is registered without an address.
TEST_F(DebuggerRegistrationTest, DatumWithoutSignalHasNoAddress) {
  struct Case {
    const char* name;
    int chart;
    // One entry per input port; an empty list leaves every input its signal, as the second case
    // expects for data 0 to 2.
    std::vector<bool> inputHasSignal;
    std::vector<int> outputWidths;  // empty: the chart's own
    std::vector<bool> outputHasSignal;
    std::vector<double> addressed;
  };
  // c2's F12 is on input port 1 and is datum 1, so 1 is absent from the first list. xt is on
  // output port 1, so 3 is absent from the second. In the third only output ports 0 and 1 exist:
  // F12 on port 1 keeps its address, while M23 and epsilt, data 1 and 2, have no port.
  const Case cases[] = {
      {"c2 without F12's input", 2, {true, false, true}, {}, {}, {0, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"c2 without xt's output", 2, {}, {}, {true, false}, {0, 1, 2, 4, 5, 6, 7, 8, 9, 10}},
      {"c3 with two output ports", 3, {}, {1, 1}, {},
       {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    refhost::BlockConfig config = charts_test::chartConfig(c.chart);
    config.inputHasSignal = c.inputHasSignal;
    if (!c.outputWidths.empty()) config.outputWidths = c.outputWidths;
    config.outputHasSignal = c.outputHasSignal;
    ChartBlock chart(c.chart, {}, config);
    EXPECT_EQ(chart.call(charts_test::kSetWorkWidths), "");
    auto calls = recorded(chart, charts_test::kStart);
    std::vector<double> addressed;
    for (const auto& call : calls)
      if (call.op == "data_set_address") addressed.push_back(call.numbers[3]);
    EXPECT_EQ(addressed, c.addressed);
    // gtest evaluates the streamed message only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(chart.block().hostFaults().empty()) << chart.block().hostFaults().front();
  }
}

// Initialization only resets the instance; so does every start of a block whose host flags
// say so; while generating code nothing is registered.
TEST_F(DebuggerRegistrationTest, InitializationResetsAndCodeGenerationRegistersNothing) {
  {
    ChartBlock chart(3);
    EXPECT_EQ(chart.call(charts_test::kSetWorkWidths), "");
    EXPECT_EQ(chart.call(charts_test::kStart), "");
    auto calls = recorded(chart, charts_test::kInitialize);
    EXPECT_EQ(opsOf(calls), std::vector<std::string>{"instance_reset"});
    EXPECT_EQ(calls[0].numbers[1], chart.c3().debugChartNumber);
    EXPECT_EQ(calls[0].numbers[2], chart.c3().debugInstanceNumber);
  }
  {
    refhost::BlockConfig config = charts_test::chartConfig(2, 2.0);
    config.hostFlags = 0x8000;
    ChartBlock chart(2, {}, config);
    EXPECT_EQ(chart.call(charts_test::kSetWorkWidths), "");
    EXPECT_EQ(opsOf(recorded(chart, charts_test::kStart)), std::vector<std::string>{"instance_reset"});
  }
  refhost::BlockConfig config = charts_test::chartConfig(2, 3.0);
  config.runMode = 2;
  config.buildKind = 4;
  ChartBlock chart(2, {}, config);
  EXPECT_EQ(chart.call(charts_test::kSetWorkWidths), "");
  // recorded() drops machine_ operations, so an empty result speaks only for the remaining ones.
  EXPECT_TRUE(recorded(chart, charts_test::kStart).empty());
  EXPECT_TRUE(recorded(chart, charts_test::kInitialize).empty());
}

// The debugger reads and changes chart data through the registered callbacks: outputs and
// parameters can be changed, inputs cannot.
TEST_F(DebuggerRegistrationTest, DebuggerChangesOutputsAndParametersButNotInputs) {
  ChartBlock chart(3);
  chart.start();
  const std::uint32_t c = chart.c3().debugChartNumber, i = chart.c3().debugInstanceNumber;
  chart.block().input(1) = {0.5, 0.75};
  std::vector<double> qd;
  auto outcome = refhost::runMexCall([&] {
    // Datum 4 is qd on input port 1, datum 2 is epsilt on output port 3, and datum 11 is the
    // parameter m2.
    host::mxArray* value = refhost::readDebugData(c, i, 4);
    qd = refhost::test::doublesOf(value);
    host::mxDestroyArray(value);
    // An input is registered without a marshal-in callback, so the write is refused and must leave
    // the port at 0.5 and 0.75.
    EXPECT_FALSE(refhost::writeDebugData(c, i, 4, refhost::test::doubleRow({9, 9})));
    EXPECT_TRUE(refhost::writeDebugData(c, i, 2, refhost::test::doubleRow({1.25, -1.5})));
    EXPECT_TRUE(refhost::writeDebugData(c, i, 11, host::mxCreateDoubleScalar(4.5)));
  });
  EXPECT_FALSE(outcome.failed) << outcome.error;
  // The arrays handed to writeDebugData must be gone by now, including the one of the refused
  // write.
  refhost::test::expectNothingReclaimed(outcome);
  EXPECT_EQ(qd, (std::vector<double>{0.5, 0.75}));
  EXPECT_EQ(chart.block().input(1), (std::vector<double>{0.5, 0.75}));
  EXPECT_EQ(chart.block().output(3), (std::vector<double>{1.25, -1.5}));
  EXPECT_EQ(chart.c3().m2, 4.5);
}

}  // namespace

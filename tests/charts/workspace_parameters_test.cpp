// The charts' physical constants from the block's dialog parameters: import order, messages
// that name the failing parameter, and the parameter update.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bridge/error_trap.h"
#include "tests/charts/chart_block.h"

namespace {

using charts_test::ChartBlock;
using charts_test::ChartTest;
using charts_test::Physical;

class WorkspaceParametersTest : public ChartTest {};

// The parameters in import (storage) order with their dialog indices.
struct Parameter {
  std::string name;
  int dialogIndex;
};
const std::vector<Parameter> kC2 = {{"g", 2}, {"lS", 3}, {"m2", 4}, {"m3", 5},
                                    {"I3S3", 0}, {"mii", 6}, {"b", 1}};
const std::vector<Parameter> kC3 = {{"g", 2}, {"l3", 3}, {"lS", 4}, {"m2", 5},
                                    {"m3", 6}, {"I3S3", 0}, {"mii", 7}, {"b", 1}};

// The instance's parameters in storage order.
std::vector<double> stored(ChartBlock& chart) {
  if (chart.chart() == 2) {
    auto& i = chart.c2();
    return {i.g, i.lS, i.m2, i.m3, i.I3S3, i.mii, i.b};
  }
  auto& i = chart.c3();
  return {i.g, i.l3, i.lS, i.m2, i.m3, i.I3S3, i.mii, i.b};
}

void setDialog(ChartBlock& chart, int count, double base) {
  std::vector<host::mxArray*> values;
  for (int d = 0; d < count; ++d) values.push_back(host::mxCreateDoubleScalar(base + d));
  chart.block().setDialogParameters(values);
}

// Dialog parameter d holds base + d: each lands in its own field, in storage order, and an
// integer-typed value arrives as a double.
TEST_F(WorkspaceParametersTest, EachParameterComesFromItsDialogIndex) {
  for (int number : {2, 3}) {
    SCOPED_TRACE(number);
    const auto& parameters = number == 2 ? kC2 : kC3;
    ChartBlock chart(number);
    setDialog(chart, static_cast<int>(parameters.size()), 10);
    host::mxArray* integer = host::mxCreateNumericMatrix(1, 1, host::mxINT32_CLASS, host::mxREAL);
    *static_cast<std::int32_t*>(host::mxGetData(integer)) = 42;
    chart.block().setDialogParameter(0, integer);
    chart.start();
    std::vector<double> expected;
    for (const Parameter& p : parameters) expected.push_back(p.dialogIndex == 0 ? 42 : 10 + p.dialogIndex);
    EXPECT_EQ(stored(chart), expected);
    EXPECT_STREQ(quarvelin::errorPrefixText(), "Stateflow Runtime Error (chart): ");
  }
}

// A parameter given as text, as a complex number or as a 1-by-2 array fails initialization
// with its own prefix; the ones imported before it keep their new values, it and the later
// ones their old values.
TEST_F(WorkspaceParametersTest, BadParameterFailsWithItsPrefixAndEarlierOnesStayImported) {
  struct Bad {
    const char* what;
    std::function<host::mxArray*()> make;
    const char* text;
  };
  const Bad bads[] = {
      {"text", [] { return host::mxCreateString("abc"); }, "Size mismatch"},
      {"complex",
       [] {
         host::mxArray* a = host::mxCreateDoubleMatrix(1, 1, host::mxCOMPLEX);
         host::mxGetPi(a)[0] = 1;
         return a;
       },
       "Assignment of complex data to noncomplex data"},
      {"1-by-2", [] { return refhost::test::doubleRow({1, 2}); }, "Size mismatch"},
  };
  for (int number : {2, 3}) {
    const auto& parameters = number == 2 ? kC2 : kC3;
    const int count = static_cast<int>(parameters.size());
    ChartBlock chart(number);
    setDialog(chart, count, 100);
    chart.start();
    const std::vector<double> old = stored(chart);
    for (int failing = 0; failing < count; ++failing) {
      for (const Bad& bad : bads) {
        SCOPED_TRACE(std::to_string(number) + " " + parameters[failing].name + " as " + bad.what);
        setDialog(chart, count, 100);
        EXPECT_EQ(chart.call(charts_test::kInitialize), "");
        setDialog(chart, count, 200);
        chart.block().setDialogParameter(parameters[failing].dialogIndex, bad.make());
        std::string status = chart.call(charts_test::kInitialize);
        std::string prefix =
            "Error evaluating data '" + parameters[failing].name + "' in the parent workspace.\n";
        EXPECT_EQ(status.rfind(prefix + bad.text, 0), 0u) << status;
        EXPECT_NE(status.find("'" + parameters[failing].name + "'", prefix.size()), std::string::npos)
            << status;
        std::vector<double> now = stored(chart);
        for (int k = 0; k < count; ++k) {
          double want = k < failing ? 200 + parameters[k].dialogIndex : old[k];
          EXPECT_EQ(now[k], want) << parameters[k].name;
        }
      }
    }
  }
}

// A dialog index beyond the block's dialog parameters is the guard's internal error, under
// the prefix of the parameter that asked for it.
TEST_F(WorkspaceParametersTest, MissingDialogParameterIsReported) {
  ChartBlock chart(2);
  setDialog(chart, 5, 1);
  EXPECT_EQ(chart.call(charts_test::kSetWorkWidths), "");
  EXPECT_EQ(chart.call(charts_test::kStart), "");
  EXPECT_EQ(chart.call(charts_test::kInitialize),
            "Error evaluating data 'm3' in the parent workspace.\n"
            "Internal Error: paramsIndex = 5 >= paramsCount = 5\n");
}

// The parameter update: the run-time parameters that need it are updated, then the instance
// re-imports its parameters while the machine is initialized.
TEST_F(WorkspaceParametersTest, ParameterUpdateRefreshesRunTimeParametersAndTheInstance) {
  ChartBlock chart(3);
  setDialog(chart, 8, 10);
  chart.start();
  setDialog(chart, 8, 50);
  chart.block().setRunTimeParameterNeedsUpdate(1, true);
  chart.block().setRunTimeParameterNeedsUpdate(6, true);
  chart.block().clearServiceRequests();
  EXPECT_EQ(chart.call(charts_test::kProcessParameters), "");
  std::vector<std::string> updates;
  for (const auto& r : chart.block().serviceRequests())
    if (r.code == 33) updates.push_back(std::to_string(r.value));
  EXPECT_EQ(updates, (std::vector<std::string>{"1", "6"}));
  EXPECT_EQ(stored(chart), (std::vector<double>{52, 53, 54, 55, 56, 50, 57, 51}));
}

// Before a start there is no instance to update; after the machine has ended, the instance
// keeps its values until the next initialization.
TEST_F(WorkspaceParametersTest, ParameterUpdateWithoutInstanceOrMachineImportsNothing) {
  {
    ChartBlock chart(2);
    EXPECT_EQ(chart.call(charts_test::kSetWorkWidths), "");
    chart.block().setRunTimeParameterNeedsUpdate(0, true);
    chart.block().clearServiceRequests();
    EXPECT_EQ(chart.call(charts_test::kProcessParameters), "");
    ASSERT_FALSE(chart.block().serviceRequests().empty());
    EXPECT_EQ(chart.block().serviceRequests().back().code, 33);
    EXPECT_EQ(chart.block().userData(), nullptr);
  }
  ChartBlock first(2, {}, 1.0), second(2, {}, 2.0);
  first.start();
  second.start();
  const std::vector<double> before = stored(second);
  EXPECT_EQ(first.call(charts_test::kTerminate), "");  // ends the machine for every block
  setDialog(second, 7, 300);
  EXPECT_EQ(second.call(charts_test::kProcessParameters), "");
  EXPECT_EQ(stored(second), before);
}

}  // namespace

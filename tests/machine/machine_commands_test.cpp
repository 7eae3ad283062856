// The machine commands through mexFunction: every check-sum kind, the chart numbers by the one
// conversion rule, the unlock, the two build-information commands and the debugger's family.
#include <limits>
#include <string>
#include <vector>

#include "machine/machine_commands.h"
#include "tests/support/module_test.h"

namespace {

using refhost::test::callModule;
using refhost::test::charRow;
using refhost::test::CommandResult;
using refhost::test::dimsOf;
using refhost::test::doublesOf;
using refhost::test::number;
using refhost::test::textOf;

using Sums = std::vector<double>;
// Sends commands through the module entry and compares the arrays or errors that come back. Two
// kinds of negative answer are kept apart: a command that is declined ends as the MATLAB error
// "Unsuccessful command.", while an accepted command about a chart this machine lacks succeeds
// with zeros or an empty matrix. The check-sum, unlock, information and debugger commands are
// covered in turn. One test calls the check-sum handler directly, because the arrays it leaves
// behind can be counted only there.
const Sums kModuleSum = {4050858978.0, 365811183.0, 3260325278.0, 2647804772.0};
// Check sums travel as doubles. Each value is below 2^32, which a double holds exactly, so
// comparing for equality is sound.
const Sums kC2Sum = {1438067201.0, 1608888574.0, 11814766.0, 2015744724.0};
const Sums kC3Sum = {2417197405.0, 822560610.0, 330940192.0, 488982940.0};
// Answered for the exported functions and for chart numbers the machine does not have. It is a
// successful result, not an error.
const Sums kZeros = {0.0, 0.0, 0.0, 0.0};
const std::string kUnsuccessful = "Unsuccessful command.";
// Each text belongs to one chart only; the other chart's text gets an empty matrix.
const char* kC2Specialization = "3tn5ZQS20tf3AyB29oPFhE";
const char* kC3Specialization = "gfjKFT2jSYidbsOEhkZfkB";

class MachineCommandsTest : public ModuleTest {};

// The answer of a call that must succeed with a real 1-by-4 double.
Sums checkSum(CommandResult result) {
  // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and cannot be used in a
  // function that returns one.
  EXPECT_FALSE(result.outcome.failed) << result.outcome.error;
  // With no result the empty vector makes the caller's comparison fail, instead of a null array
  // being read.
  if (result.result() == nullptr) return {};
  EXPECT_EQ(dimsOf(result.result()), (std::vector<std::size_t>{1, 4}));
  return doublesOf(result.result());
}

TEST_F(MachineCommandsTest, EveryCheckSumKindAnswersItsFourValues) {
  EXPECT_EQ(checkSum(callModule({charRow("sf_get_check_sum")})), kModuleSum);
  // The second argument selects a kind only when it is text. A number there gives the same sum as
  // no kind at all.
  EXPECT_EQ(checkSum(callModule({charRow("sf_get_check_sum"), number(3)})), kModuleSum)
      << "a kind that is not text";
  EXPECT_EQ(checkSum(callModule({charRow("sf_get_check_sum"), charRow("machine")})),
            (Sums{750154354.0, 2063987229.0, 2260629992.0, 4142923193.0}));
  EXPECT_EQ(checkSum(callModule({charRow("sf_get_check_sum"), charRow("exportedFcn")})), kZeros);
  EXPECT_EQ(checkSum(callModule({charRow("sf_get_check_sum"), charRow("makefile")})),
            (Sums{3072666311.0, 4021799717.0, 221006345.0, 2718908948.0}));
  EXPECT_EQ(checkSum(callModule({charRow("sf_get_check_sum"), charRow("target")})),
            (Sums{3564696471.0, 678668628.0, 1090454852.0, 3896867807.0}));
}

TEST_F(MachineCommandsTest, ChartCheckSumsByTheChartNumber) {
  struct Case {
    double chart;
    Sums sum;
  };
  // The chart number is truncated and then reduced to 32 bits: 3.99 becomes 3, and 4294967298
  // becomes 2 because 2^32 drops out. Numbers that end up naming no chart, NaN and infinity among
  // them, still succeed with four zeros.
  const Case cases[] = {
      {2, kC2Sum},
      {3, kC3Sum},
      {7, kZeros},
      {3.99, kC3Sum},                 // truncated
      {4294967296.0 + 2.0, kC2Sum},   // wraps to 32 bits
      {-2, kZeros},
      {std::numeric_limits<double>::quiet_NaN(), kZeros},
      {std::numeric_limits<double>::infinity(), kZeros},
      {1e30, kZeros},                 // beyond 64 bits
  };
  for (const Case& c : cases)
    EXPECT_EQ(checkSum(callModule({charRow("sf_get_check_sum"), charRow("chart"), number(c.chart)})),
              c.sum)
        << "chart " << c.chart;
}

TEST_F(MachineCommandsTest, UnknownKindsAndChartWithoutItsNumberAreUnsuccessful) {
  struct Case {
    const char* what;
    CommandResult result;
  };
  // The chart kind needs exactly three arguments, the command included. The long kind is cut to
  // "makefile_and_more_t", which still differs from "makefile", so cutting must not turn it into a
  // match.
  Case cases[] = {
      {"chart with two arguments", callModule({charRow("sf_get_check_sum"), charRow("chart")})},
      {"chart with four arguments",
       callModule({charRow("sf_get_check_sum"), charRow("chart"), number(2), number(1)})},
      {"an unknown kind", callModule({charRow("sf_get_check_sum"), charRow("library")})},
      {"a kind cut to 19 characters",
       callModule({charRow("sf_get_check_sum"), charRow("makefile_and_more_text")})},
      {"a command with trailing characters", callModule({charRow("sf_get_check_sum_x")})},
  };
  for (Case& c : cases) {
    EXPECT_TRUE(c.result.outcome.failed) << c.what;
    EXPECT_EQ(c.result.outcome.error, kUnsuccessful) << c.what;
    EXPECT_EQ(c.result.result(), nullptr) << c.what;
  }
}

TEST_F(MachineCommandsTest, ADeclinedKindDestroysTheMatrixItMade) {
  refhost::test::inMexCall([] {
    host::mxArray* args[3] = {charRow("sf_get_check_sum"), charRow("nonsense"), nullptr};
    const host::mxArray* prhs[2] = {args[0], args[1]};
    host::mxArray* plhs[1] = {nullptr};
    // Counted after both arguments exist and before the handler runs, so any difference afterwards
    // is an array the handler made and left.
    const int arraysBefore = refhost::liveArrays();
    // 0 means the command was declined. Through the module entry the same request ends as the
    // unsuccessful-command error.
    EXPECT_EQ(quarvelin::handleCheckSumCommand(1, plhs, 2, prhs), 0);
    EXPECT_EQ(plhs[0], nullptr);
    EXPECT_EQ(refhost::liveArrays(), arraysBefore);
    // The arguments were made by this test and passed straight to the handler, so the test has to
    // destroy them itself.
    host::mxDestroyArray(args[0]);
    host::mxDestroyArray(args[1]);
  });
}

TEST_F(MachineCommandsTest, UnlockLeavesTheModuleUnlockedHoweverOftenItWasLocked) {
  refhost::test::inMexCall([] {
    host::mexLock();
    host::mexLock();
  });
  // The locks add up, so the module must stand at 2 here; otherwise the unlock below would not
  // show that one command undoes several locks.
  ASSERT_EQ(refhost::lockCount(), 2);
  // One call has to bring the count from 2 to 0, not merely take one lock off.
  CommandResult result = callModule({charRow("sf_mex_unlock")}, 0);
  EXPECT_FALSE(result.outcome.failed) << result.outcome.error;
  EXPECT_EQ(refhost::lockCount(), 0);
  EXPECT_EQ(result.result(), nullptr);
  // an unlocked module stays unlocked
  EXPECT_FALSE(callModule({charRow("sf_mex_unlock")}, 0).outcome.failed);
  EXPECT_EQ(refhost::lockCount(), 0);
}

TEST_F(MachineCommandsTest, AutoinheritanceInfoOfBothCharts) {
  struct Case {
    double chart;
    const char* specialization;
    std::size_t inputs, parameters, outputs;
  };
  // The counts are the numbers of inputs, parameters and outputs described for that chart, for
  // example 3, 7 and 1 for chart 2.
  for (Case c : {Case{2, kC2Specialization, 3, 7, 1}, Case{3, kC3Specialization, 5, 8, 3}}) {
    CommandResult result = callModule({charRow("get_autoinheritance_info"), charRow("Quarvelin"),
                                       number(c.chart), charRow(c.specialization)});
    ASSERT_FALSE(result.outcome.failed) << result.outcome.error;
    const host::mxArray* info = result.result();
    // The field reads below need a struct. An unknown pair of chart and specialization would give
    // an empty double here.
    ASSERT_TRUE(info != nullptr && host::mxIsStruct(info)) << c.chart;
    // The answer carries the specialization it was asked for as its checksum field.
    EXPECT_EQ(textOf(host::mxGetField(info, 0, "checksum")), c.specialization);
    EXPECT_EQ(host::mxGetNumberOfElements(host::mxGetField(info, 0, "inputs")), c.inputs);
    EXPECT_EQ(host::mxGetNumberOfElements(host::mxGetField(info, 0, "parameters")), c.parameters);
    EXPECT_EQ(host::mxGetNumberOfElements(host::mxGetField(info, 0, "outputs")), c.outputs);
  }
}

TEST_F(MachineCommandsTest, ResolvedFunctionsInfoOfBothCharts) {
  // The row counts are fixed per chart: 118 for chart 2 and 136 for chart 3.
  for (auto [chart, rows] : {std::pair{2.0, std::size_t{118}}, std::pair{3.0, std::size_t{136}}}) {
    CommandResult result = callModule(
        {charRow("get_eml_resolved_functions_info"), charRow("Quarvelin"), number(chart)});
    ASSERT_FALSE(result.outcome.failed) << result.outcome.error;
    const host::mxArray* info = result.result();
    ASSERT_TRUE(info != nullptr && host::mxIsStruct(info)) << chart;
    EXPECT_EQ(dimsOf(info), (std::vector<std::size_t>{rows, 1}));
    // Field elements count from zero, so rows - 1 is the last one, 117 for chart 2. Reading its
    // name shows that the table is filled to its end.
    EXPECT_EQ(textOf(host::mxGetField(info, rows - 1, "name")), "abs");
  }
}

// An empty 0-by-0 double: what both info commands answer for what this machine does not have.
void expectEmptyDouble(const CommandResult& result, const std::string& what) {
  EXPECT_FALSE(result.outcome.failed) << what << ": " << result.outcome.error;
  // A failed ASSERT leaves only this helper, so the caller goes on to its next case; the text in
  // what tells which case failed.
  ASSERT_NE(result.result(), nullptr) << what;
  EXPECT_EQ(host::mxGetClassID(result.result()), host::mxDOUBLE_CLASS) << what;
  EXPECT_EQ(dimsOf(result.result()), (std::vector<std::size_t>{0, 0})) << what;
}

TEST_F(MachineCommandsTest, UnknownChartsAndSpecializationsAnswerAnEmptyMatrix) {
  // The specialization is valid in itself but belongs to chart 3, so chart and text must match as
  // a pair.
  expectEmptyDouble(callModule({charRow("get_autoinheritance_info"), charRow("Quarvelin"),
                                number(2), charRow(kC3Specialization)}),
                    "chart 2 with chart 3's specialization");
  expectEmptyDouble(callModule({charRow("get_autoinheritance_info"), charRow("Quarvelin"),
                                number(7), charRow(kC2Specialization)}),
                    "chart 7");
  expectEmptyDouble(callModule({charRow("get_autoinheritance_info"), charRow("Quarvelin"),
                                number(3), number(1)}),
                    "a specialization that is not text");
  expectEmptyDouble(callModule({charRow("get_eml_resolved_functions_info"), charRow("Quarvelin"),
                                number(4)}),
                    "resolved functions of chart 4");
  expectEmptyDouble(callModule({charRow("get_eml_resolved_functions_info"), charRow("Quarvelin"),
                                number(std::numeric_limits<double>::quiet_NaN())}),
                    "resolved functions of chart NaN");
}

TEST_F(MachineCommandsTest, InfoCommandsDeclineOtherMachinesAndMissingArguments) {
  struct Case {
    const char* what;
    CommandResult result;
  };
  // The machine name is compared whole, so "Quarvelinx" is declined although it begins with the
  // right name. The autoinheritance command needs four arguments and the resolved-functions
  // command three, each counting the command itself. Here the call fails, unlike an unknown chart
  // of the right machine, which gets an empty matrix.
  Case cases[] = {
      {"autoinheritance of another machine",
       callModule({charRow("get_autoinheritance_info"), charRow("Other"), number(2),
                   charRow(kC2Specialization)})},
      {"autoinheritance with three arguments",
       callModule({charRow("get_autoinheritance_info"), charRow("Quarvelin"), number(2)})},
      {"autoinheritance with a machine that is not text",
       callModule({charRow("get_autoinheritance_info"), number(1), number(2),
                   charRow(kC2Specialization)})},
      {"resolved functions of another machine",
       callModule({charRow("get_eml_resolved_functions_info"), charRow("Quarvelinx"), number(2)})},
      {"resolved functions with two arguments",
       callModule({charRow("get_eml_resolved_functions_info"), charRow("Quarvelin")})},
  };
  for (Case& c : cases) {
    EXPECT_TRUE(c.result.outcome.failed) << c.what;
    EXPECT_EQ(c.result.outcome.error, kUnsuccessful) << c.what;
  }
}

TEST_F(MachineCommandsTest, TheDebuggersFamilyIsOfferedToTheDebuggerFirst) {
  CommandResult result = callModule({charRow("sf_debug_api"), charRow("status")});
  ASSERT_FALSE(result.outcome.failed) << result.outcome.error;
  // The answer holds both the command and its argument, which shows that the debugger received the
  // two and that its result came back unchanged.
  EXPECT_EQ(textOf(result.result()), "sf_debug_api: status");
}

}  // namespace

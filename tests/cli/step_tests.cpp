// `quarvelin step`: chart blocks stepped from JSON lines, run as the built program.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "simulator/json.h"
#include "tests/cli/tool_support.h"

namespace {

using clitest::reportsLeak;
using clitest::runTool;

// Runs the `step` command on charts c2 and c3 and checks its answer lines, exit status and
// standard error. Each test builds its whole input first, hands it to runTool in one go, splits
// standard output with outLines and reads the answers through parsed and numbers. Within one run
// the block and its parameters live on from line to line, so the order of the cases in an input
// matters. A new run is a new process, so nothing carries over between tests.
const std::string kPlantParams =
    R"("params":{"g":9.81,"lS":0.25,"m2":2,"m3":0.5,"I3S3":0.0104,"mii":0.1,"b":0.5})";
// The plant's values plus l3, which c2 refuses as not being one of its parameters.
const std::string kControllerParams =
    R"("params":{"g":9.81,"l3":0.5,"lS":0.25,"m2":2,"m3":0.5,"I3S3":0.0104,"mii":0.1,"b":0.5})";

// The arguments are pasted in as raw JSON, so a caller can pass "NaN" with its quotes or a list of
// the wrong length; params must bring its own "params": key. An empty params drops the key
// together with its comma, which gives a case that lives on the parameters of earlier lines.
std::string plantCase(const std::string& x, const std::string& f12, const std::string& m23,
                      const std::string& params = kPlantParams) {
  std::string line = "{\"x\":" + x + ",\"F12\":" + f12 + ",\"M23\":" + m23;
  if (!params.empty()) line += "," + params;
  return line + "}";
}

// A line that does not parse is recorded as a failure and answered with an empty Value. This is an
// EXPECT because a fatal ASSERT can stand only in a function returning void.
simulator::json::Value parsed(const std::string& line) {
  auto v = simulator::json::parse(line);
  EXPECT_TRUE(v) << line;
  return v ? *v : simulator::json::Value{};
}

// A null list, as find gives for an absent key, becomes an empty vector, so the caller's
// comparison fails with a message instead of crashing. Non-finite entries come through numberOf
// too: the tests get NaN and minus infinity back this way.
std::vector<double> numbers(const simulator::json::Value* list) {
  std::vector<double> out;
  if (!list) return out;
  for (const auto& item : list->items) out.push_back(*simulator::json::numberOf(item));
  return out;
}

// The comparison is exact but uses == on doubles, so an answer of -0.0 would pass here as well.
TEST(StepCommand, PlantAtRestWithoutDriveHasNoMotion) {
  auto run = runTool({"step", "--chart", "c2"}, plantCase("[0,0,0,0]", "0", "0") + "\n");
  EXPECT_EQ(run.status, 0) << run.err;
  auto lines = run.outLines();
  ASSERT_EQ(lines.size(), 1u) << run.out;
  auto v = parsed(lines[0]);
  EXPECT_EQ(numbers(v.find("xt")), (std::vector<double>{0, 0, 0, 0})) << lines[0];
  // Fatal on purpose: the next line dereferences the same lookup, and a missing key would
  // otherwise bring down the whole test program.
  ASSERT_TRUE(v.find("warnings"));
  EXPECT_EQ(v.find("warnings")->number, 0);
  EXPECT_FALSE(reportsLeak(run)) << run.err;
}

TEST(StepCommand, ControllerAtRestDemandsNoDrive) {
  std::string line = R"({"x":[0,0,0,0],"qd":[0,0],"qdt":[0,0],"qdtt":[0,0],"epsil":[0,0],)" +
                     kControllerParams + "}";
  auto run = runTool({"step", "--chart", "c3"}, line + "\n");
  EXPECT_EQ(run.status, 0) << run.err;
  auto lines = run.outLines();
  ASSERT_EQ(lines.size(), 1u) << run.out;
  auto v = parsed(lines[0]);
  ASSERT_TRUE(v.find("F12") && v.find("M23")) << lines[0];
  EXPECT_EQ(v.find("F12")->number, 0);
  EXPECT_EQ(v.find("M23")->number, 0);
  EXPECT_EQ(numbers(v.find("epsilt")), (std::vector<double>{0, 0}));
  EXPECT_EQ(v.find("warnings")->number, 0);
  // F12, M23, epsilt and warnings make the four, so an additional output would fail here.
  EXPECT_EQ(v.members.size(), 4u);
  EXPECT_FALSE(reportsLeak(run)) << run.err;
}

// The plant's answers are compared as text because the printed digits are the point:
// 0.30000000000000004 must not be shortened to 0.3, and the sign of -0.0 would be invisible to ==.
TEST(StepCommand, OutputsParseBackToTheIdenticalDoubles) {
  // xt(1), xt(2) are x(3), x(4) exactly; epsilt is qd - x(1..2) exactly
  std::string plant = plantCase(R"([0.1,0.2,0.30000000000000004,-0.0])", "0", "0") + "\n" +
                      plantCase(R"([0,0,1e-300,"NaN"])", "0", "0", "") + "\n";
  auto run = runTool({"step", "--chart", "c2"}, plant);
  EXPECT_EQ(run.status, 0) << run.err;
  auto lines = run.outLines();
  ASSERT_EQ(lines.size(), 2u) << run.out;
  // rfind with position 0 can match only at the start, so this is a "starts with" check. The last
  // two entries of xt come out of the solve and are left open.
  EXPECT_EQ(lines[0].rfind(R"({"xt":[0.30000000000000004,-0.0,)", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind(R"({"xt":[1e-300,"NaN",)", 0), 0u) << lines[1];

  // The infinite target gives epsilt(2) = -Inf - 0.7 = -Inf, which has to survive both the reading
  // and the printing.
  std::string controller = R"({"x":[0.1,0.7,0,0],"qd":[0.3,"-Inf"],"qdt":[0,0],"qdtt":[0,0],)"
                           R"("epsil":[0,0],)" + kControllerParams + "}\n";
  auto c3 = runTool({"step", "--chart", "c3"}, controller);
  EXPECT_EQ(c3.status, 0) << c3.err;
  ASSERT_EQ(c3.outLines().size(), 1u);
  auto v = parsed(c3.outLines()[0]);
  auto epsilt = numbers(v.find("epsilt"));
  ASSERT_EQ(epsilt.size(), 2u);
  // The expected value is written as the same subtraction because in doubles 0.3 - 0.1 is
  // 0.19999999999999998, not 0.2.
  EXPECT_EQ(epsilt[0], 0.3 - 0.1);
  EXPECT_EQ(epsilt[1], -INFINITY);
  EXPECT_FALSE(reportsLeak(run) || reportsLeak(c3)) << run.err << c3.err;
}

TEST(StepCommand, LaterCasesReplaceOnlyTheParametersTheyGive) {
  // The slide needs a speed, x(3) = 1, for b to matter; at rest all four answers would be equal
  // and the test would show nothing.
  const std::string moving = "[0,0,1,0]";
  std::string input = plantCase(moving, "0", "0") + "\n" +                          // b = 0.5
                      plantCase(moving, "0", "0", R"("params":{"b":0})") + "\n" +   // b = 0
                      plantCase(moving, "0", "0", "") + "\n" +                      // still 0
                      plantCase(moving, "0", "0", R"("params":{"b":0.5})") + "\n";  // back
  auto run = runTool({"step", "--chart", "c2"}, input);
  EXPECT_EQ(run.status, 0) << run.err;
  auto lines = run.outLines();
  ASSERT_EQ(lines.size(), 4u) << run.out;
  std::vector<double> acceleration;
  for (const auto& line : lines) {
    // The parsed Value is a temporary that lasts to the end of this statement; numbers copies the
    // doubles out before it goes.
    auto xt = numbers(parsed(line).find("xt"));
    ASSERT_EQ(xt.size(), 4u) << line;
    acceleration.push_back(xt[2]);
  }
  EXPECT_LT(acceleration[0], acceleration[1]);  // damping slows the moving slide
  // Equality may be exact, since the same inputs and parameters must repeat the same arithmetic. A
  // block that carried motion from one case into the next would fail here.
  EXPECT_EQ(acceleration[1], acceleration[2]);
  EXPECT_EQ(acceleration[3], acceleration[0]);
  EXPECT_FALSE(reportsLeak(run)) << run.err;
}

// Once a good first line has set the block up, a bad value costs only its own line, and the exit
// status stays 0, unlike the 2 that malformed lines give.
TEST(StepCommand, BadParameterValuesAreAnsweredByTheModuleAndTheBlockGoesOn) {
  std::string good = R"("params":{"g":9.81,"lS":0.25,"m2":2,"m3":0.5,"I3S3":0.0104,"mii":0.1,"b":0.5})";
  std::string input = plantCase("[0,0,0,0]", "0", "0", good) + "\n" +
                      plantCase("[0,0,0,0]", "0", "0", R"("params":{"m2":"abc"})") + "\n" +
                      plantCase("[0,0,0,0]", "0", "0", R"("params":{"m2":2})") + "\n" +
                      plantCase("[0,0,0,0]", "0", "0", R"("params":{"m2":[1,2]})") + "\n" +
                      plantCase("[0,0,0,0]", "0", "0", R"("params":{"m2":2,"g":"NaN"})") + "\n";
  auto run = runTool({"step", "--chart", "c2"}, input);
  EXPECT_EQ(run.status, 0) << run.err;
  auto lines = run.outLines();
  ASSERT_EQ(lines.size(), 5u) << run.out;
  const std::string prefix = "Error evaluating data 'm2' in the parent workspace.\n";
  for (int k : {1, 3}) {
    auto v = parsed(lines[k]);
    ASSERT_TRUE(v.find("error")) << lines[k];
    EXPECT_EQ(v.find("error")->text.rfind(prefix, 0), 0u) << lines[k];
  }
  for (int k : {0, 2})
    EXPECT_EQ(numbers(parsed(lines[k]).find("xt")), (std::vector<double>{0, 0, 0, 0})) << lines[k];
  auto withNaN = numbers(parsed(lines[4]).find("xt"));
  ASSERT_EQ(withNaN.size(), 4u) << lines[4];
  // NaN is accepted as a value for g and shows up in the acceleration. It needs isnan because NaN
  // compares unequal even to itself.
  EXPECT_TRUE(std::isnan(withNaN[2])) << lines[4];
  EXPECT_FALSE(reportsLeak(run)) << run.err;
}

TEST(StepCommand, AfterAFailedSetUpEveryLaterCaseGetsAnErrorNamingIt) {
  // the block is set up once: a set-up that failed leaves it with nothing to answer
  std::string badText = R"("params":{"g":"abc","lS":0.25,"m2":2,"m3":0.5,"I3S3":0.0104,"mii":0.1,"b":0.5})";
  // The second case gives no parameters and the third gives a good g; neither brings the block
  // back.
  std::string input = plantCase("[0,0,0,0]", "0", "0", badText) + "\n" +
                      R"({"x":[0,0,1,0],"F12":1,"M23":0})" "\n" +
                      plantCase("[0,0,0,0]", "0", "0", R"("params":{"g":9.81})") + "\n" +
                      "not json\n";
  auto run = runTool({"step", "--chart", "c2"}, input);
  EXPECT_EQ(run.status, 2) << run.err;  // the last line is malformed
  auto lines = run.outLines();
  ASSERT_EQ(lines.size(), 4u) << run.out;
  std::string setUpError = parsed(lines[0]).find("error")->text;
  EXPECT_EQ(setUpError.rfind("Error evaluating data 'g' in the parent workspace.\n", 0), 0u)
      << lines[0];
  for (int k : {1, 2}) {
    auto v = parsed(lines[k]);
    ASSERT_TRUE(v.find("error")) << lines[k];
    EXPECT_EQ(v.find("error")->text, "line " + std::to_string(k + 1) +
                                         ": the block's set-up failed at line 1 (" + setUpError + ")");
  }
  // The syntax error wins over the failed set-up: a line that cannot be read is reported as such.
  EXPECT_EQ(parsed(lines[3]).find("error")->text.rfind("line 4: not valid JSON", 0), 0u);
  EXPECT_FALSE(reportsLeak(run)) << run.err;
}

TEST(StepCommand, TextParametersReachTheBlockAsTheCharRowsOfTheirStrings) {
  // a one-character row is read by the module as that character's code, so each text case
  // must answer exactly as the number of its code does
  auto withMass = [](const std::string& m2) {
    return plantCase("[0,0,1,0]", "0", "0", "\"params\":{\"m2\":" + m2 + "}");
  };
  // Only the first case gives the full set; the later ones replace m2 alone.
  std::string input = plantCase("[0,0,1,0]", "0", "0") + "\n" +
                      withMass("233") + "\n" + withMass("\"\xc3\xa9\"") + "\n" +  // U+00E9
                      withMass("55296") + "\n" + withMass(R"("\ud800")") + "\n" +  // lone surrogate
                      withMass(R"("a\u0000bc")") + "\n";                            // four characters
  auto run = runTool({"step", "--chart", "c2"}, input);
  EXPECT_EQ(run.status, 0) << run.err;
  auto lines = run.outLines();
  ASSERT_EQ(lines.size(), 6u) << run.out;
  // Without this check two identical error lines would satisfy the comparison below.
  EXPECT_TRUE(parsed(lines[1]).find("xt")) << lines[1];
  // U+00E9 is two bytes in UTF-8 but one character with code 0xE9 = 233, so the text must be
  // decoded before it becomes a row; passed as bytes it would be 1x2.
  EXPECT_EQ(lines[2], lines[1]);
  EXPECT_TRUE(parsed(lines[3]).find("xt")) << lines[3];
  // 0xD800 is 55296, and a surrogate without its partner must arrive as that single code, neither
  // refused nor replaced.
  EXPECT_EQ(lines[4], lines[3]);
  auto nul = parsed(lines[5]);
  ASSERT_TRUE(nul.find("error")) << lines[5];
  // The characters are a, NUL, b and c. A string cut at the NUL would be 1x1 and pass the size
  // check, so the 1x4 proves that the full length is kept.
  EXPECT_EQ(nul.find("error")->text,
            "Error evaluating data 'm2' in the parent workspace.\n"
            "Size mismatch for MATLAB expression 'm2'. Expected = 1x1 Actual = 1x4");
  EXPECT_FALSE(reportsLeak(run)) << run.err;
}

TEST(StepCommand, WarningsAreCountedPerLineAndShownOnStandardError) {
  // without masses and inertia both systems are singular: one warning per solve
  std::string singular = R"("params":{"g":9.81,"lS":0.25,"m2":0,"m3":0,"I3S3":0,"mii":0.1,"b":0.5})";
  // The second case puts back just the three zeroed values. Its count of 0 shows that warnings do
  // not add up over the run.
  std::string input = plantCase("[0,0,0,0]", "0", "0", singular) + "\n" +
                      plantCase("[0,0,0,0]", "0", "0", R"("params":{"m2":2,"m3":0.5,"I3S3":0.01})") + "\n";
  auto run = runTool({"step", "--chart", "c2"}, input);
  EXPECT_EQ(run.status, 0) << run.err;
  auto lines = run.outLines();
  ASSERT_EQ(lines.size(), 2u) << run.out;
  EXPECT_EQ(parsed(lines[0]).find("warnings")->number, 2) << lines[0];
  EXPECT_EQ(parsed(lines[1]).find("warnings")->number, 0) << lines[1];
  EXPECT_NE(run.err.find("Warning: "), std::string::npos) << run.err;
  EXPECT_FALSE(reportsLeak(run)) << run.err;
}

TEST(StepCommand, MalformedLinesAreNamedAndTheRestIsServed) {
  const std::string ok = plantCase("[0,0,0,0]", "0", "0", "");
  // error is the message without its "line N: " part, which the loop at the end puts in front.
  struct Case {
    std::string line;
    std::string error;
  };
  // Columns count from 1: in the last case the opening quote of the second "x" is the 16th
  // character.
  const std::vector<Case> cases = {
      {"not json", "not valid JSON (at column 1: expected a value)"},
      {"[1,2]", "a case must be a JSON object"},
      {R"({"x":[0,0,0,0],"F12":0})", "missing input \"M23\""},
      {R"({"x":[0,0,0],"F12":0,"M23":0})", "input \"x\" must be a list of 4 numbers"},
      {R"({"x":[0,0,0,0],"F12":"abc","M23":0})", "input \"F12\" must be a number"},
      {R"({"x":[0,0,0,0],"F12":0,"M23":0,"qd":[1,2]})", "\"qd\" is not an input or the parameters of c2"},
      {R"({"x":[0,0,0,0],"F12":0,"M23":0,"params":{"l3":1}})", "\"l3\" is not a parameter of c2"},
      {R"({"x":[0,0,0,0],"F12":0,"M23":0,"params":{"g":{"a":1}}})",
       "parameter \"g\" must be a number, a string or a list of numbers"},
      {R"({"x":[0,0,0,0],"F12":0,"M23":0,"params":[1]})", "\"params\" must be a JSON object"},
      {R"({"x":[0,0,0,0],"x":[0,0,0,0],"F12":0,"M23":0})",
       "not valid JSON (at column 16: duplicate key \"x\")"},
  };
  // the first case lacks a parameter; then a valid first case, then each bad line after an
  // empty one, and a valid case at the end
  std::string input = plantCase("[0,0,0,0]", "0", "0", R"("params":{"g":9.81})") + "\n" +
                      plantCase("[0,0,0,0]", "0", "0") + "\n";
  // An empty line gets no answer but still counts in the line numbers, so the position in the
  // output and the number in the message drift apart.
  for (const Case& c : cases) input += "\n" + c.line + "\n";
  input += ok + "\n";
  auto run = runTool({"step", "--chart", "c2"}, input);
  EXPECT_EQ(run.status, 2);
  auto lines = run.outLines();
  // The three extra answers belong to the incomplete first case, the complete one after it and the
  // valid case at the end.
  ASSERT_EQ(lines.size(), cases.size() + 3) << run.out;
  EXPECT_EQ(parsed(lines[0]).find("error")->text,
            "line 1: the first case must give every parameter of c2; \"I3S3\" is missing");
  // A first case with missing parameters does not use up the set-up: the next complete case is
  // served, whereas a value that fails in the set-up itself spoils the whole run.
  EXPECT_TRUE(parsed(lines[1]).find("xt")) << lines[1];
  for (std::size_t k = 0; k < cases.size(); ++k) {
    std::string where = "line " + std::to_string(4 + 2 * k) + ": ";
    auto v = parsed(lines[2 + k]);
    ASSERT_TRUE(v.find("error")) << lines[2 + k];
    EXPECT_EQ(v.find("error")->text, where + cases[k].error);
  }
  // This case gives no parameters, so it is answered only if the bad lines left the block and its
  // values usable.
  EXPECT_TRUE(parsed(lines.back()).find("xt")) << lines.back();
  EXPECT_FALSE(reportsLeak(run)) << run.err;
}

}  // namespace

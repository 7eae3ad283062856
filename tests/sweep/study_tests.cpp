// Reading a study: its runs in their stated order, the seeded samples of run k, and the bad
// study files that are refused with one line naming the problem.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bindings/reference/reference_host.h"
#include "simulator/input_error.h"
#include "sweep/study.h"

namespace {

using sweep::parseStudy;
using sweep::Study;

// Gives study texts to parseStudy and checks both outcomes: an accepted text yields a Study, which
// valuesOfRun and settingsOfRun turn into the numbers and settings of one run, and a bad text ends
// in an InputError. This helper hands back that error's reason for the tests to search, and lets
// other exceptions through to fail the test. Runs are numbered from 0, and the texts are read
// under the name s.json, with which the refusals begin.
std::string refusal(const std::string& text) {
  try {
    parseStudy(text, "s.json");
  } catch (const simulator::InputError& e) {
    return e.reason;
  }
  return "";
}

// Run k is split by the second parameter's count of 3: run 5 gives 5 / 3 = 1, so m3 = 2, and 5 % 3
// = 2, so b = 1. The run count is asserted first because the loop reads runs up to 8.
TEST(Study, AGridRunsItsCartesianProductTheFirstParameterSlowest) {
  Study s = parseStudy(R"({"base": {"t-end": 0.1}, "vary": [
      {"parameter": "m3", "block": "plant", "values": [1, 2, 3]},
      {"parameter": "b", "block": "both", "range": {"from": 0, "to": 1, "count": 3}}]})", "s.json");
  ASSERT_EQ(s.runCount, 9);
  EXPECT_EQ(s.varied[0].column(), "plant.m3");
  EXPECT_EQ(s.varied[1].column(), "b");
  std::vector<std::vector<double>> expected = {{1, 0}, {1, 0.5}, {1, 1}, {2, 0}, {2, 0.5},
                                               {2, 1}, {3, 0}, {3, 0.5}, {3, 1}};
  for (long long k = 0; k < 9; ++k) EXPECT_EQ(sweep::valuesOfRun(s, k), expected[k]) << "run " << k;

  // the values reach the blocks they name: m3 the plant alone, b both
  simulator::SimulateSettings settings;
  sweep::settingsOfRun(s, 5, settings);
  EXPECT_EQ(settings.parameters.plant["m3"], 2);
  EXPECT_EQ(settings.parameters.controller["m3"], 0.5);
  EXPECT_EQ(settings.parameters.plant["b"], 1);
  EXPECT_EQ(settings.parameters.controller["b"], 1);
  EXPECT_EQ(settings.endTime, 0.1);
}

// The change at t = 0.05 carries a whole set of parameters. Unless the varied value is applied
// there too, run 1 would drop from m3 = 3 to the base's 0.5 in mid-run.
TEST(Study, AVariedValueHoldsThroughTheBasesParameterChanges) {
  Study s = parseStudy(R"({"base": {"t-end": 0.1, "params": {"m3": 0.5, "changes": [{"t": 0.05, "b": 1}]}},
      "vary": [{"parameter": "m3", "block": "plant", "values": [2, 3]}]})", "s.json");
  simulator::SimulateSettings settings;
  sweep::settingsOfRun(s, 1, settings);
  ASSERT_EQ(settings.changes.size(), 1u);
  EXPECT_EQ(settings.changes[0].parameters.plant["m3"], 3);
  EXPECT_EQ(settings.changes[0].parameters.plant["b"], 1);
  EXPECT_EQ(settings.changes[0].parameters.controller["m3"], 0.5);
  // a change that makes a run's mechanism impossible names the run and the change's time
  std::string why = refusal(R"({"base": {"params": {"changes": [{"t": 2, "plant": {"I3S3": 0}}]}},
      "vary": [{"parameter": "m3", "block": "plant", "values": [1, 0]}]})");
  // Position 0 means that the reason starts with this text. Run 0 has m3 = 1 and passes; run 1 has
  // m3 and I3S3 both at zero. As refusal only parses, the runs have to be checked while the study
  // is read.
  EXPECT_EQ(why.find("s.json: run 1 (plant.m3 = 0): from t = 2 s: the plant's I3S3 = 0 with m3 = 0"), 0u) << why;
}

TEST(Study, ALogarithmicRangeHasEqualRatiosAndExactEnds) {
  Study s = parseStudy(R"({"vary": [{"parameter": "m3", "block": "plant",
      "range": {"from": 0.25, "to": 4, "count": 5, "scale": "log"}}]})", "s.json");
  // The ratio is (4 / 0.25)^(1/4) = 2. The comparison is exact, so the values between the ends may
  // carry no rounding error either.
  EXPECT_EQ(s.varied[0].values, (std::vector<double>{0.25, 0.5, 1, 2, 4}));
  EXPECT_TRUE(s.varied[0].logarithmic);
}

TEST(Study, ASampledRunDrawsTheSameValuesWhateverRanBeforeIt) {
  // Two grid values times 50 samples make 100 runs, so runs 0 to 49 share the first m3 and runs 50
  // to 99 the second.
  const std::string text = R"({"vary": [
      {"parameter": "m3", "block": "plant", "values": [0.5, 1]},
      {"parameter": "b", "block": "plant", "sample": {"law": "normal", "mean": 0.5, "sd": 0.01}},
      {"parameter": "mii", "block": "plant", "sample": {"law": "log-uniform", "low": 0.01, "high": 1}}],
      "samples": 50, "seed": 7})";
  Study s = parseStudy(text, "s.json");
  ASSERT_EQ(s.runCount, 100);
  // run 73 alone, then after every other run: the same values, bit for bit
  const std::vector<double> alone = sweep::valuesOfRun(s, 73);
  // The results are dropped: the calls are there to disturb any generator state that runs might
  // share. The next line parses the text afresh, so nothing kept in s can help it.
  for (long long k = 0; k < 100; ++k) sweep::valuesOfRun(s, k);
  EXPECT_EQ(sweep::valuesOfRun(parseStudy(text, "s.json"), 73), alone);
  EXPECT_EQ(alone[0], 1);  // cell 73 / 50 = 1
  // the samples spread as their laws say, and differ from run to run
  double sum = 0, low = 1, high = 0;
  for (long long k = 0; k < 100; ++k) {
    std::vector<double> v = sweep::valuesOfRun(s, k);
    sum += v[1];
    low = std::min(low, v[2]);
    high = std::max(high, v[2]);
    if (k > 0) {
      EXPECT_NE(v[1], sweep::valuesOfRun(s, k - 1)[1]);
    }
  }
  // The mean of 100 independent draws with sd 0.01 has a standard error of 0.001, so the tolerance
  // is five of them. The seed is fixed, so the outcome does not vary between executions.
  EXPECT_NEAR(sum / 100, 0.5, 0.005);
  EXPECT_GE(low, 0.01);
  EXPECT_LT(high, 1);
  // About ln 5 / ln 100 = 0.35 of log-uniform draws fall below 0.05 and as many above 0.2; a
  // uniform law would put only about 4 in 100 below 0.05.
  EXPECT_LT(low, 0.05);   // a log-uniform law reaches its low decade as often as its high one
  EXPECT_GT(high, 0.2);
  // another seed draws other values
  std::string other = text;
  // 9 is the length of the replaced text with its quotes and space. The study above must keep that
  // spelling, since replace throws when find returns npos.
  other.replace(other.find("\"seed\": 7"), 9, "\"seed\": 8");
  EXPECT_NE(sweep::valuesOfRun(parseStudy(other, "s.json"), 73), alone);
}

TEST(Study, BadStudyFilesAreRefusedWithOneLineNamingTheProblem) {
  const std::string m3 = R"({"parameter": "m3", "block": "plant", "values": [1]})";
  // The order counts: cases[25] is picked out by its index after the loop, so a case inserted
  // before it means changing that index.
  struct Case {
    std::string text;
    std::string says;
  } cases[] = {
      {"[1]", "a study is a JSON object"},
      {"{\"vary\": [" + m3 + "], \"runs\": 3}", "unknown member 'runs'"},
      {"{\"vary\": []}", "\"vary\" must be a non-empty list"},
      {"{}", "\"vary\" must be a non-empty list"},
      {R"({"vary": [{"parameter": "m4", "block": "plant", "values": [1]}]})", "not 'm4'"},
      {R"({"vary": [{"parameter": "m3", "block": "pump", "values": [1]}]})",
       "\"block\" must be \"plant\", \"controller\" or \"both\", not 'pump'"},
      {R"({"vary": [{"parameter": "l3", "block": "plant", "values": [1]}]})", "controller's block only"},
      {R"({"vary": [{"parameter": "m3", "block": "plant", "values": [1], "step": 2}]})",
       "unknown member 'step'"},
      {R"({"vary": [{"parameter": "m3", "block": "plant"}]})", "exactly one of"},
      {R"({"vary": [{"parameter": "m3", "block": "plant", "values": [1, "x"]}]})", "holds 'x'"},
      {R"({"vary": [{"parameter": "m3", "block": "plant", "range": {"from": 2, "to": 1, "count": 3}}]})",
       "\"from\" must be below \"to\""},
      {R"({"vary": [{"parameter": "m3", "block": "plant", "range": {"from": 1, "to": 2, "count": 1}}]})",
       "\"count\" must be a whole number from 2"},
      {R"({"vary": [{"parameter": "m3", "block": "plant", "range": {"from": 0, "to": 2, "count": 3, "scale": "log"}}]})",
       "a logarithmic range needs \"from\" above 0"},
      {R"({"vary": [{"parameter": "m3", "block": "plant", "range": {"from": 1, "to": 2, "count": 3, "scale": "cubic"}}]})",
       "\"scale\" must be \"linear\" or \"log\""},
      {R"({"vary": [{"parameter": "m3", "block": "plant", "sample": {"law": "cauchy"}}], "samples": 2})",
       "unknown law 'cauchy'"},
      {R"({"vary": [{"parameter": "m3", "block": "plant", "sample": {"law": "normal", "mean": 1}}], "samples": 2})",
       "\"sd\" is missing"},
      {R"({"vary": [{"parameter": "m3", "block": "plant", "sample": {"law": "uniform", "low": 1, "high": 2}}]})",
       "needs \"samples\""},
      {"{\"vary\": [" + m3 + "], \"samples\": 4}", "\"samples\" needs a sampled parameter"},
      {"{\"vary\": [" + m3 + ", {\"parameter\": \"m3\", \"block\": \"both\", \"values\": [2]}]}",
       "m3 overlaps plant.m3, varied already"},
      {"{\"vary\": [" + m3 + "], \"seed\": -1}", "\"seed\" must be a whole number"},
      // the base run's options with the command line's messages
      {"{\"base\": {\"t-end\": \"soon\"}, \"vary\": [" + m3 + "]}", "s.json, \"base\": t-end"},
      {"{\"base\": {\"solver\": \"rk5\"}, \"vary\": [" + m3 + "]}",
       "s.json, \"base\": solver: unknown solver 'rk5'"},
      {"{\"base\": {\"out\": \"x\"}, \"vary\": [" + m3 + "]}", "'out' is not an option of a run"},
      {"{\"base\": {\"params\": {\"m2\": 0}}, \"vary\": [" + m3 + "]}", "the slide needs a mass"},
      // a grid value or a sample no mechanism can have, naming the run
      {R"({"vary": [{"parameter": "m3", "block": "plant", "values": [1, -1]}]})",
       "run 1 (plant.m3 = -1): the plant's m3 = -1: a mass cannot be negative"},
      {R"({"vary": [{"parameter": "m3", "block": "plant", "sample": {"law": "normal", "mean": 0.1, "sd": 0.2}}], "samples": 40})",
       "a mass cannot be negative"},
      {"{\"vary\": [" + m3 + "]", "not valid JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why = refusal(c.text);
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    // rfind with position 0 can match only at the start, so the reason has to begin with the
    // file's name.
    EXPECT_EQ(why.rfind("s.json", 0), 0u) << why;
  }
  // the sampled mass below zero is named by its run and its value
  std::string why = refusal(cases[25].text);
  // With mean 0.1 and sd 0.2 about 31 draws in 100 are negative, so 40 samples hold one almost
  // surely. The run and the value depend on the draws, so the check stops at the minus sign.
  EXPECT_NE(why.find("): the plant's m3 = -"), std::string::npos) << why;
  EXPECT_EQ(why.rfind("s.json: run ", 0), 0u) << why;
}

TEST(Study, NothingIsLeftAliveByReadingStudies) {
  // Taken as a baseline, since arrays may be alive before this test starts. The first text has
  // base parameters to read, the second is turned away at "vary".
  const int arrays = refhost::liveArrays();
  refusal(R"({"base": {"params": {"m3": 2}}, "vary": [{"parameter": "m3", "block": "plant", "values": [1]}]})");
  refusal(R"({"vary": 3})");
  EXPECT_EQ(refhost::liveArrays(), arrays);
}

}  // namespace

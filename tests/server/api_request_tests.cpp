// The body of POST /api/simulate: what reaches the worker's command line and its files, and
// what is refused before any worker starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/api_request.h"

namespace {

using server::readRunRequest;

// The raw string pieces join into one body before parsing. Options come out in the order of the
// body's members, and a number keeps its own token, so 1e-3 stays 1e-3 and is not rewritten as
// 0.001. The quoted "NaN" inside x0 loses its quotes in the joined list, and a true coverage
// becomes a bare flag with no value.
TEST(ApiRequest, TranslatesEachOptionThroughTheTable) {
  auto reading = readRunRequest(
      R"({"t-end": 2.5, "step": 1e-3, "solver": "heun", "trajectory": "rest-to-rest",)"
      R"( "x0": [0.1, 0, "NaN", -2], "coverage": true})");
  ASSERT_TRUE(reading.ok) << reading.error;
  std::vector<std::string> expected = {"--t-end=2.5", "--step=1e-3", "--solver=heun",
                                       "--trajectory=rest-to-rest", "--x0=0.1,0,NaN,-2",
                                       "--coverage"};
  EXPECT_EQ(reading.request.options, expected);
  EXPECT_TRUE(reading.request.files.empty());
  // 2.5 s at 1e-3 s a step gives 2500.
  EXPECT_EQ(reading.request.steps, 2500);
}

// Limits take a number or a quoted non-finite word such as "Inf", and noise takes either one
// number or an array, which is joined with commas.
TEST(ApiRequest, TheOptionsBetweenTheBlocksPassAsNumbers) {
  auto reading = readRunRequest(
      R"({"f12-limit": 40, "m23-limit": "Inf", "noise": [1e-4, 0, 0, 0], "noise-period": 0.01,)"
      R"( "seed": 7})");
  ASSERT_TRUE(reading.ok) << reading.error;
  std::vector<std::string> expected = {"--f12-limit=40", "--m23-limit=Inf", "--noise=1e-4,0,0,0",
                                       "--noise-period=0.01", "--seed=7"};
  EXPECT_EQ(reading.request.options, expected);
  auto single = readRunRequest(R"({"noise": 0.001})");
  ASSERT_TRUE(single.ok) << single.error;
  EXPECT_EQ(single.request.options, std::vector<std::string>{"--noise=0.001"});
  // Each body is well-formed JSON, so it is the kind of the value that is refused: a quoted seed,
  // an object for noise, a null limit. A quoted "Inf" passes for a limit, yet a quoted "7" does
  // not pass for the seed.
  for (const char* body : {R"({"seed": "7"})", R"({"noise": {"x12": 1}})", R"({"f12-limit": null})"})
    EXPECT_FALSE(readRunRequest(body).ok) << body;
}

TEST(ApiRequest, TheAdaptiveSolversOptionsPassAsTheCommandLineTakesThem) {
  auto reading = readRunRequest(
      R"({"solver": "dopri5", "rtol": 1e-8, "atol": [1e-10, 1e-10, 1e-9, 1e-9, 1e-6, 1e-6],)"
      R"( "max-step": 0.05, "initial-step": 1e-4, "output-step": 0.01, "zero-crossing": "on",)"
      R"( "t-end": 2})");
  ASSERT_TRUE(reading.ok) << reading.error;
  std::vector<std::string> expected = {
      "--solver=dopri5",       "--rtol=1e-8",        "--atol=1e-10,1e-10,1e-9,1e-9,1e-6,1e-6",
      "--max-step=0.05",       "--initial-step=1e-4", "--output-step=0.01",
      "--zero-crossing=on",    "--t-end=2"};
  EXPECT_EQ(reading.request.options, expected);
  // The solver's name decides which estimate is filled: an adaptive run leaves steps at 0 and
  // counts rows from t-end and output-step, where 2 / 0.01 gives 200 intervals and one more row
  // for t = 0. With the default end of 10 s and a grid of 0.5 s the same sum gives 20 + 1 = 21.
  EXPECT_TRUE(reading.request.adaptive);
  // an adaptive run's steps are not known before it runs; its rows on the grid are
  EXPECT_EQ(reading.request.steps, 0);
  EXPECT_EQ(reading.request.rows, 201);  // t = 0, 0.01, ..., 2
  auto single = readRunRequest(R"({"solver": "bdf", "atol": 1e-6})");
  ASSERT_TRUE(single.ok) << single.error;
  EXPECT_EQ(single.request.options, (std::vector<std::string>{"--solver=bdf", "--atol=1e-6"}));
  EXPECT_EQ(single.request.rows, 0);  // a row at each accepted step: bounded by the steps
  // the default end time counts when only the grid is given
  EXPECT_EQ(readRunRequest(R"({"solver": "bs23", "output-step": 0.5})").request.rows, 21);
  // a fixed-step solver keeps its count of steps whatever else is given
  auto fixed = readRunRequest(R"({"solver": "heun", "t-end": 1, "step": 0.01, "rtol": 1e-3})");
  // An rtol beside heun passes here although the command line refuses that pair; the worker gives
  // that answer. The count stays 1 / 0.01 = 100.
  ASSERT_TRUE(fixed.ok) << fixed.error;
  EXPECT_FALSE(fixed.request.adaptive);
  EXPECT_EQ(fixed.request.steps, 100);
}

TEST(ApiRequest, DefaultsAskForTheCommandLinesDefaultRun) {
  auto reading = readRunRequest("{}");
  ASSERT_TRUE(reading.ok);
  // An empty body adds no options, so the worker applies its own defaults, while the step count
  // must still assume the same defaults to come out right.
  EXPECT_TRUE(reading.request.options.empty());
  EXPECT_EQ(reading.request.steps, 10000);  // 10 s at 1 ms
}

TEST(ApiRequest, ParamsAndCsvDemandBecomeFilesOfFixedNames) {
  auto reading = readRunRequest(
      R"({"params": {"m3": 1.25e0, "plant": {"b": "Inf"}, "changes": [{"t": 5, "m3": 1}]},)"
      R"( "trajectory": {"csv": "t,qd1\n0,0\n1,0.5\n"}})");
  ASSERT_TRUE(reading.ok) << reading.error;
  // The size is asserted, not just expected, because the lines below index both entries.
  ASSERT_EQ(reading.request.files.size(), 2u);
  EXPECT_EQ(reading.request.files[0].first, "params.json");
  // numbers keep the request's own tokens, so the worker reads the same doubles
  EXPECT_EQ(reading.request.files[0].second,
            R"({"m3":1.25e0,"plant":{"b":"Inf"},"changes":[{"t":5,"m3":1}]})");
  EXPECT_EQ(reading.request.files[1].first, "demand.csv");
  // The \n in the raw string is a JSON escape, so the file holds real line breaks after parsing.
  EXPECT_EQ(reading.request.files[1].second, "t,qd1\n0,0\n1,0.5\n");
  // The options carry bare file names without a directory, so they resolve against the directory
  // the worker runs in.
  std::vector<std::string> expected = {"--params=params.json", "--trajectory=demand.csv"};
  EXPECT_EQ(reading.request.options, expected);
}

TEST(ApiRequest, RefusesWhatIsNotARunsOption) {
  struct Case {
    const char* body;
    const char* error;  // a part of the message
  };
  // The cases cover the body's shape, repeated names, options kept for the server, unknown names
  // and values of the wrong kind. A trajectory string must be a built-in name, so a path is
  // refused even when it ends in .csv; a table can only come in as text under "csv". Solver and
  // zero-crossing strings holding a space are refused too, so they cannot carry a second option.
  const Case cases[] = {
      {"[1,2]", "must be a JSON object"},
      {"{\"t-end\": 1,}", "not valid JSON"},
      {"{\"t-end\": 1, \"t-end\": 2}", "not valid JSON"},
      {"{\"out\": \"/etc\"}", "\"out\" is set by the server"},
      {"{\"save-state\": \"/tmp/x\"}", "\"save-state\" is set by the server"},
      {"{\"load-state\": \"/tmp/x\"}", "\"load-state\" is set by the server"},
      {"{\"params-file\": 1}", "unknown option \"params-file\""},
      {"{\"trajectory\": \"/etc/passwd.csv\"}", "unknown trajectory '/etc/passwd.csv'"},
      {"{\"trajectory\": \"../demand.csv\"}", "unknown trajectory"},
      {"{\"trajectory\": {\"csv\": 3}}", "\"trajectory\" must be a built-in name or {\"csv\": TEXT}"},
      {"{\"trajectory\": {\"csv\": \"t\", \"file\": \"x\"}}", "must be a built-in name"},
      {"{\"t-end\": \"10\"}", "\"t-end\" must be a number of seconds"},
      {"{\"step\": [1]}", "\"step\" must be a number of seconds"},
      {"{\"solver\": \"rk4 --out=/\"}", "\"solver\" must be a solver's name"},
      {"{\"solver\": \"\"}", "\"solver\" must be a solver's name"},
      {"{\"x0\": \"0,0,0,0\"}", "\"x0\" must be an array"},
      {"{\"x0\": [0, \"a\", 0, 0]}", "\"x0\" must be an array"},
      {"{\"params\": [1]}", "\"params\" must be a JSON object"},
      {"{\"coverage\": 1}", "\"coverage\" must be true or false"},
      {"{\"max-steps\": 10}", "\"max-steps\" is set by the server (its bound on the steps"},
      {"{\"rtol\": [1e-6]}", "\"rtol\" must be a number"},
      {"{\"atol\": \"small\"}", "\"atol\" must be a number or an array of six numbers"},
      {"{\"atol\": [1e-8, null]}", "\"atol\" must be a number or an array"},
      {"{\"max-step\": true}", "\"max-step\" must be a number"},
      {"{\"output-step\": {}}", "\"output-step\" must be a number"},
      {"{\"zero-crossing\": true}", "\"zero-crossing\" must be \"on\" or \"off\""},
      {"{\"zero-crossing\": \"on --out=/\"}", "\"zero-crossing\" must be \"on\" or \"off\""},
  };
  // The expected text is only a fragment, searched for anywhere in the message, so wording around
  // it may change without breaking a case.
  for (const Case& c : cases) {
    auto reading = readRunRequest(c.body);
    EXPECT_FALSE(reading.ok) << c.body;
    EXPECT_NE(reading.error.find(c.error), std::string::npos) << c.body << " -> " << reading.error;
  }
}

TEST(ApiRequest, LeavesTheWorkerItsOwnChecksOfValues) {
  // values of the right kind that simulate refuses reach it, so that its message is the answer
  auto reading = readRunRequest(R"({"step": -1, "t-end": "Inf", "solver": "midpoint", "x0": [1]})");
  // Each value has the right JSON kind but a wrong range, name or length, such as an x0 of one
  // number. This reader checks kinds, and the worker checks values.
  ASSERT_TRUE(reading.ok) << reading.error;
  std::vector<std::string> expected = {"--step=-1", "--t-end=Inf", "--solver=midpoint", "--x0=1"};
  EXPECT_EQ(reading.request.options, expected);
  EXPECT_EQ(reading.request.steps, 0);  // not a run whose length can be known
  auto adaptive = readRunRequest(
      R"({"solver": "dopri5", "rtol": 2, "atol": [1, 2], "zero-crossing": "maybe",)"
      R"( "output-step": -1})");
  ASSERT_TRUE(adaptive.ok) << adaptive.error;
  // The vector is reused, so this assignment replaces the fixed-step expectations above.
  expected = {"--solver=dopri5", "--rtol=2", "--atol=1,2", "--zero-crossing=maybe",
              "--output-step=-1"};
  EXPECT_EQ(adaptive.request.options, expected);
  EXPECT_EQ(adaptive.request.rows, 0);  // no grid that the worker would run
}

TEST(ApiRequest, CountsTheStepsThatTheTimesAskFor) {
  // 1 / 0.3 is 3.33, and the last partial step counts as a whole one, which gives 4.
  EXPECT_EQ(readRunRequest(R"({"t-end": 1, "step": 0.3})").request.steps, 4);
  EXPECT_EQ(readRunRequest(R"({"t-end": 0})").request.steps, 0);
  // The quotient is far beyond any integer type, so the count has to be held as floating point; an
  // absurd request then compares as huge instead of wrapping round to a small number.
  EXPECT_GT(readRunRequest(R"({"t-end": 1e300, "step": 1e-300})").request.steps, 1e308);
}

}  // namespace

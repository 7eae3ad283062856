// `quarvelin simulate` answering a control engineer's questions: a plant unlike the
// controller's model, values no mechanism can have, the JSON summary, limits and noise between
// the blocks, and operating points that describe their run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/tool_support.h"
#include "simulator/json.h"

namespace {

using clitest::freshDirectory;
using clitest::readFile;
using clitest::reportsLeak;
using clitest::runTool;
using clitest::writeFile;

// The one JSON object of a --json run; fails the test when standard output is anything else.
simulator::json::Value summaryOf(const clitest::ToolRun& run) {
  // The checks here are the non-fatal kind, because a function that returns a value cannot use
  // ASSERT. After a parse failure the caller gets an empty value and goes on.
  std::string error;
  auto value = simulator::json::parse(run.out, &error);
  EXPECT_TRUE(value) << error << ": " << run.out;
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "more than one line: " << run.out;
  return value ? *value : simulator::json::Value{};
}

// The result refers into `v`, so a temporary summary may be passed only when the result is used
// within the same statement. A missing key records a failure and yields the static empty value,
// which outlives the call.
const simulator::json::Value& at(const simulator::json::Value& v, std::initializer_list<const char*> path) {
  static const simulator::json::Value missing;
  const simulator::json::Value* here = &v;
  for (const char* key : path) {
    here = here->find(key);
    if (!here) {
      ADD_FAILURE() << "no member " << key;
      return missing;
    }
  }
  return *here;
}

// NAN on failure makes the caller's own comparison fail too, since NAN is neither equal to, less
// than nor greater than a number.
double numberAt(const simulator::json::Value& v, std::initializer_list<const char*> path) {
  auto n = simulator::json::numberOf(at(v, path));
  EXPECT_TRUE(n) << simulator::json::write(at(v, path));
  return n ? *n : NAN;
}

// Options that a test adds follow the common ones. Plotting and progress are switched off, which
// leaves the JSON object for `summaryOf` to read from standard output.
std::vector<std::string> jsonRun(const std::string& dir, std::vector<std::string> options) {
  std::vector<std::string> args = {"simulate", "--json", "--no-plot", "--no-progress", "--out", dir};
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

// Three runs are compared: the defaults, the default m3 spelled out for both blocks, and a plant
// whose m3 is four times the controller's. The second shows that giving parameters changes nothing
// by itself, so the worse tracking of the third comes from the mismatch.
TEST(SimulateStudy, APlantUnlikeTheControllersModelTracksWorse) {
  std::string dir = freshDirectory("mismatch");
  writeFile(dir + "/matched.json", R"({"plant": {"m3": 0.5}, "controller": {"m3": 0.5}})");
  writeFile(dir + "/heavier.json", R"({"plant": {"m3": 2}, "controller": {"m3": 0.5}})");
  auto defaults = runTool(jsonRun(dir + "/d", {}));
  auto matched = runTool(jsonRun(dir + "/m", {"--params", dir + "/matched.json"}));
  auto heavier = runTool(jsonRun(dir + "/h", {"--params", dir + "/heavier.json"}));
  for (const auto* run : {&defaults, &matched, &heavier}) {
    ASSERT_EQ(run->status, 0) << run->err;
    EXPECT_FALSE(reportsLeak(*run)) << run->err;
  }
  auto d = summaryOf(defaults), m = summaryOf(matched), h = summaryOf(heavier);
  // the matched run is the default run, bit for bit
  EXPECT_EQ(simulator::json::write(at(m, {"final"})), simulator::json::write(at(d, {"final"})));
  EXPECT_EQ(simulator::json::write(at(m, {"metrics"})), simulator::json::write(at(d, {"metrics"})));
  EXPECT_EQ(readFile(dir + "/m/trajectory.csv"), readFile(dir + "/d/trajectory.csv"));
  EXPECT_EQ(numberAt(d, {"final", "t"}), 10);
  // The number's text is compared rather than a rounded value, so a change in the last digit of
  // the integration or of the printing shows here.
  EXPECT_EQ(at(d, {"final", "x"}).items[0].text, "0.10079584296722088");
  // each block received its own m3, and I3S3 stayed the number it is
  EXPECT_EQ(numberAt(h, {"params", "plant", "m3"}), 2);
  EXPECT_EQ(numberAt(h, {"params", "controller", "m3"}), 0.5);
  // This is m l² / 12 with m = 0.5 and l = 0.5, about 0.0104. Had the inertia followed the plant's
  // new m3 of 2, it would be about 0.0417.
  EXPECT_EQ(numberAt(h, {"params", "plant", "I3S3"}), 0.5 * 0.5 * 0.5 / 12);
  // l3 is listed for the controller but not for the plant, so the lookup must give a null pointer.
  EXPECT_EQ(h.find("params")->find("plant")->find("l3"), nullptr);
  // tracking degrades: the slide's error once the start's transient is gone, the pendulum's
  // everywhere (over the whole sine run the transient from rest dominates the slide's RMS)
  EXPECT_GE(numberAt(h, {"metrics", "x12", "rms_last_tenth"}),
            1.2 * numberAt(m, {"metrics", "x12", "rms_last_tenth"}));
  EXPECT_GT(numberAt(h, {"metrics", "x12", "rms"}), numberAt(m, {"metrics", "x12", "rms"}));
  EXPECT_GE(numberAt(h, {"metrics", "fi23", "rms"}), 1.2 * numberAt(m, {"metrics", "fi23", "rms"}));
  // a rest-to-rest move shows it on the slide's whole-run RMS
  auto restMatched = runTool(jsonRun(dir + "/rm", {"--trajectory", "rest-to-rest", "--params",
                                                   dir + "/matched.json"}));
  auto restHeavier = runTool(jsonRun(dir + "/rh", {"--trajectory", "rest-to-rest", "--params",
                                                   dir + "/heavier.json"}));
  // The factor 1.2 asks for an error at least a fifth larger, so a difference in the last digits
  // cannot pass for degradation.
  EXPECT_GE(numberAt(summaryOf(restHeavier), {"metrics", "x12", "rms"}),
            1.2 * numberAt(summaryOf(restMatched), {"metrics", "x12", "rms"}));
  // the person's summary shows both sets where they differ
  auto text = runTool({"simulate", "--no-plot", "--t-end", "0.01", "--params",
                       dir + "/heavier.json", "--out", dir + "/t"});
  EXPECT_NE(text.out.find("  parameters (controller) g 9.81 l3 0.5 lS 0.25 m2 2 m3 0.5 "),
            std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  parameters (plant)      g 9.81 lS 0.25 m2 2 m3 2 "), std::string::npos)
      << text.out;
}

// Each bad file is run twice, once for a person and once with `--json`. Both must end with status
// 2 and the same message, before a trajectory is written.
TEST(SimulateStudy, ValuesNoMechanismCanHaveEndBeforeTheRun) {
  std::string dir = freshDirectory("impossible");
  struct Case {
    const char* params;
    const char* message;
  };
  // A value given outside "plant" and "controller" goes to both blocks, and the message then names
  // the controller. Not-a-number and infinity are written as strings because JSON has no number
  // for them. The two inertia cases make I3S3 + m3 lS² zero about the joint: 0 + 0 · 0.25² in one
  // and 0 + 0.5 · 0² in the other.
  const Case cases[] = {
      {R"({"g": "NaN"})", "the controller's g = NaN: not a finite number"},
      {R"({"plant": {"b": "Inf"}})", "the plant's b = Inf: not a finite number"},
      {R"({"controller": {"l3": "-Inf"}})", "the controller's l3 = -Inf: not a finite number"},
      {R"({"m2": -2})", "the controller's m2 = -2: a mass cannot be negative"},
      {R"({"plant": {"m3": -0.5}})", "the plant's m3 = -0.5: a mass cannot be negative"},
      {R"({"plant": {"I3S3": -1e-3}})", "the plant's I3S3 = -0.001: an inertia cannot be negative"},
      {R"({"controller": {"l3": -1}})", "the controller's l3 = -1: a length cannot be negative"},
      {R"({"plant": {"lS": -0.25}})", "the plant's lS = -0.25: a length cannot be negative"},
      {R"({"plant": {"mii": -0.1}})",
       "the plant's mii = -0.1: a friction coefficient cannot be negative"},
      {R"({"controller": {"b": -0.5}})", "the controller's b = -0.5: a damping cannot be negative"},
      {R"({"plant": {"m2": 0}})", "the plant's m2 = 0: the slide needs a mass"},
      {R"({"m3": 0, "I3S3": 0})",
       "the controller's I3S3 = 0 with m3 = 0 and lS = 0.25: the pendulum has no inertia about "
       "its joint"},
      {R"({"plant": {"I3S3": 0, "lS": 0}})",
       "the plant's I3S3 = 0 with m3 = 0.5 and lS = 0: the pendulum has no inertia"},
      {R"({"changes": [{"t": 2, "plant": {"m2": 0}}]})",
       "\"changes\" from t = 2 s: the plant's m2 = 0: the slide needs a mass"},
  };
  // The counter gives each case its own parameter file, while the runs share one output directory
  // that must stay without a trajectory.
  int k = 0;
  for (const Case& c : cases) {
    std::string file = dir + "/case" + std::to_string(k++) + ".json";
    writeFile(file, c.params);
    auto run = runTool({"simulate", "--no-plot", "--params", file, "--out", dir + "/run"});
    EXPECT_EQ(run.status, 2) << c.params;
    EXPECT_EQ(run.out, "") << c.params;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.params << ": " << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/run/trajectory.csv")) << c.params;
    // and with --json the same text as the one object on standard output
    auto json = runTool({"simulate", "--json", "--no-plot", "--params", file, "--out", dir + "/run"});
    // Status 2 stands for refused input; a run that started and then stopped early ends with 1, as
    // the tests further down check.
    EXPECT_EQ(json.status, 2);
    auto error = summaryOf(json);
    ASSERT_TRUE(error.find("error")) << json.out;
    EXPECT_NE(error.find("error")->text.find(c.message), std::string::npos) << json.out;
  }
  // g has no sign to keep, the plant does not read l3, and step passes any value through
  writeFile(dir + "/fine.json", R"({"g": -9.81, "plant": {"l3": -1}})");
  EXPECT_EQ(runTool({"simulate", "--no-plot", "--t-end", "0.01", "--params", dir + "/fine.json",
                     "--out", dir + "/fine"}).status, 0);
  // The literals join into a single input line, with the newline added outside the raw strings
  // because an escape inside them would stay as typed. m2, m3 and I3S3 are all zero here, which
  // `simulate` would refuse.
  auto step = runTool({"step", "--chart", "c2"},
                      R"({"x":[0,0,0,0],"F12":0,"M23":0,"params":{"g":9.81,"lS":0.25,"m2":0,)"
                      R"("m3":0,"I3S3":0,"mii":0.1,"b":0.5}})" "\n");
  EXPECT_EQ(step.status, 0) << step.err;
  // Just the presence of the member is checked, not how many warnings such a case raises.
  EXPECT_NE(step.out.find("\"warnings\":"), std::string::npos) << step.out;
}

// Member names, types and counts are pinned here because scripts read them by name; renaming one
// breaks this test.
TEST(SimulateStudy, JsonSummaryHoldsTheMembersScriptsRelyOn) {
  std::string dir = freshDirectory("json_summary");
  auto run = runTool(jsonRun(dir + "/run", {"--t-end", "2", "--trajectory", "rest-to-rest"}));
  ASSERT_EQ(run.status, 0) << run.err;
  auto s = summaryOf(run);
  EXPECT_EQ(at(s, {"status"}).text, "completed");
  EXPECT_TRUE(at(s, {"block_error"}).isNull());
  EXPECT_EQ(numberAt(s, {"time", "start"}), 0);
  EXPECT_EQ(numberAt(s, {"time", "end"}), 2);
  // 2 s in 2000 steps is a fixed step of 0.001 s, and the counts below follow from it.
  EXPECT_EQ(numberAt(s, {"steps"}), 2000);
  // rk4 evaluates four stages a step, so 2000 steps give 8000 calls, and one more makes 8001.
  EXPECT_EQ(numberAt(s, {"output_calls", "controller"}), 8001);
  EXPECT_EQ(numberAt(s, {"output_calls", "plant"}), 8001);
  // The controller has the plant's seven parameters and l3 besides.
  EXPECT_EQ(at(s, {"params", "controller"}).members.size(), 8u);
  EXPECT_EQ(at(s, {"params", "plant"}).members.size(), 7u);
  EXPECT_TRUE(at(s, {"changes"}).isArray());
  EXPECT_EQ(at(s, {"final", "x"}).items.size(), 4u);
  EXPECT_EQ(at(s, {"final", "epsil"}).items.size(), 2u);
  for (const char* c : {"x12", "fi23"})
    for (const char* m : {"rms", "max_abs", "rms_first_tenth", "rms_last_tenth"})
      EXPECT_TRUE(at(s, {"metrics", c, m}).isNumber()) << c << " " << m;
  // the move is not over at 2 s, but a rest-to-rest demand has the members
  EXPECT_TRUE(at(s, {"metrics", "x12", "settling_time"}).isNull());
  EXPECT_TRUE(at(s, {"metrics", "x12", "final_error"}).isNumber());
  for (const char* m : {"work", "absolute_energy"}) EXPECT_TRUE(at(s, {"metrics", m}).isNumber());
  EXPECT_GT(numberAt(s, {"metrics", "F12", "peak_abs"}), 0);
  // The count is one for the start and one for each of the 2000 major steps; the stages between
  // them are not counted.
  EXPECT_EQ(numberAt(s, {"branches", "controller", "pos"}), 2001);
  EXPECT_EQ(numberAt(s, {"branches", "plant", "neg"}), 0);
  EXPECT_TRUE(at(s, {"warnings"}).isArray());
  EXPECT_EQ(at(s, {"solver", "name"}).text, "rk4");
  EXPECT_TRUE(at(s, {"run", "wall_s"}).isNumber());
  EXPECT_EQ(at(s, {"run", "files"}).items.size(), 1u);

  // the tools scripts use read it too
  std::string saved = dir + "/summary.json";
  // The readers work on the bytes the tool printed, not on a text written again by the project's
  // own JSON code, so they check the output independently.
  writeFile(saved, run.out);
  for (const std::string& reader :
       {std::string("/usr/bin/python3 -c 'import json,sys; json.load(sys.stdin)' < "),
        std::string("jq -e '.status == \"completed\" and (.metrics.x12.rms | type) == \"number\"' "
                    ">/dev/null < ")})
    EXPECT_EQ(std::system((reader + saved).c_str()), 0) << reader;

  // two runs of the same inputs give equal results: only "run" differs
  auto again = summaryOf(runTool(jsonRun(dir + "/again", {"--t-end", "2", "--trajectory",
                                                          "rest-to-rest"})));
  // The loop takes pointers so that the member is removed from both summaries themselves. "run"
  // holds the wall time and the files, which differ between two runs into two directories.
  for (auto* v : {&s, &again}) {
    auto& members = v->members;
    members.erase(std::remove_if(members.begin(), members.end(),
                                 [](const auto& m) { return m.first == "run"; }),
                  members.end());
  }
  // Comparing the written text covers the order of the members as well as their values.
  EXPECT_EQ(simulator::json::write(s), simulator::json::write(again));
}

// From 0.5 s on, a gravity of 1e300 drives the numbers beyond the finite range. The run ends with
// status 1 but still prints a full summary, where null marks a metric whose time span was not
// reached.
TEST(SimulateStudy, ARunStoppedEarlyReportsWhatItCannotKnowAsNull) {
  std::string dir = freshDirectory("early_stop");
  writeFile(dir + "/huge.json", R"({"changes": [{"t": 0.5, "g": 1e300}]})");
  auto run = runTool(jsonRun(dir + "/run", {"--t-end", "2", "--trajectory", "rest-to-rest",
                                            "--params", dir + "/huge.json"}));
  EXPECT_EQ(run.status, 1) << run.err;
  auto s = summaryOf(run);
  EXPECT_EQ(at(s, {"status"}).text, "not_finite");
  EXPECT_LT(numberAt(s, {"time", "end"}), 1.9);
  // the first tenth (to 0.2 s) was covered; the last tenth and the end were not
  EXPECT_TRUE(at(s, {"metrics", "x12", "rms"}).isNumber());
  EXPECT_TRUE(at(s, {"metrics", "x12", "rms_first_tenth"}).isNumber());
  for (const char* m : {"rms_last_tenth", "settling_time", "overshoot", "final_error"})
    EXPECT_TRUE(at(s, {"metrics", "fi23", m}).isNull()) << m;
  // The change is echoed as it was applied, with the large number in its written form, 1e+300.
  EXPECT_EQ(simulator::json::write(at(s, {"changes"})), R"([{"t":0.5,"g":1e+300}])");
}

// The bound is tried on a fixed-step run that hits it, on one that needs exactly as many steps as
// allowed, and, where the build has them, on an adaptive solver.
TEST(SimulateStudy, ABoundOnTheStepsEndsTheRunWithItsOwnStatus) {
  std::string dir = freshDirectory("step_limit");
  auto fixed = runTool(jsonRun(dir + "/fixed", {"--max-steps", "100"}));
  EXPECT_EQ(fixed.status, 1) << fixed.err;
  auto s = summaryOf(fixed);
  EXPECT_EQ(at(s, {"status"}).text, "step_limit");
  EXPECT_EQ(numberAt(s, {"steps"}), 100);
  // 100 steps of 0.001 s end at 0.1 s. The comparison is exact, so rounding error gathered by
  // adding up the steps would show.
  EXPECT_EQ(numberAt(s, {"time", "end"}), 0.1);
  // the rows up to the stop are kept: the header and one row per major step
  std::string csv = readFile(dir + "/fixed/trajectory.csv");
  // The 102 newlines are the header, the row at the start and 100 rows for the steps.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 102);
  // a bound the run never reaches changes nothing
  auto loose = runTool(jsonRun(dir + "/loose", {"--t-end", "0.1", "--max-steps", "100"}));
  // 0.1 s takes exactly 100 steps, so this is the edge case: using up the bound on the final step
  // still counts as completed.
  EXPECT_EQ(loose.status, 0) << loose.err;
  EXPECT_EQ(at(summaryOf(loose), {"status"}).text, "completed");
#ifdef QUARVELIN_HAVE_ADAPTIVE
  // An adaptive solver picks its own step sizes, so the stop time is not known beforehand; the
  // step count and an end short of the default 10 s are what can be checked.
  auto adaptive = runTool(jsonRun(dir + "/adaptive", {"--solver", "dopri5", "--max-steps", "20"}));
  EXPECT_EQ(adaptive.status, 1) << adaptive.err;
  auto a = summaryOf(adaptive);
  EXPECT_EQ(at(a, {"status"}).text, "step_limit");
  EXPECT_EQ(numberAt(a, {"steps"}), 20);
  EXPECT_LT(numberAt(a, {"time", "end"}), 10);
#endif
}

// The run without limits has to peak above 20 first, otherwise the limited run would prove nothing
// about the clipping.
TEST(SimulateStudy, LimitsAndNoiseBetweenTheBlocks) {
  std::string dir = freshDirectory("between");
  auto plain = summaryOf(runTool(jsonRun(dir + "/plain", {"--t-end", "1"})));
  auto limited = summaryOf(runTool(jsonRun(dir + "/limited", {"--t-end", "1", "--f12-limit", "20",
                                                              "--m23-limit", "2"})));
  // the plant gets at most the limits; the time the controller asked for more is counted
  EXPECT_GT(numberAt(plain, {"metrics", "F12", "peak_abs"}), 20);
  // Clipping gives the limit itself, so the peak is compared exactly and not within a tolerance.
  EXPECT_EQ(numberAt(limited, {"metrics", "F12", "peak_abs"}), 20);
  EXPECT_EQ(numberAt(limited, {"metrics", "M23", "peak_abs"}), 2);
  // The run lasts 1 s, so the time at the limit must lie inside it: more than a few steps, yet not
  // the whole run.
  EXPECT_GT(numberAt(limited, {"metrics", "F12", "time_at_limit"}), 0.01);
  EXPECT_LT(numberAt(limited, {"metrics", "F12", "time_at_limit"}), 1);
  EXPECT_EQ(numberAt(plain, {"metrics", "F12", "time_at_limit"}), 0);
  EXPECT_EQ(numberAt(limited, {"between", "f12-limit"}), 20);
  // the CSV records the limited drive
  std::string csv = readFile(dir + "/limited/trajectory.csv");
  // The commas on both sides make this match a whole field equal to 20, not digits within another
  // number.
  EXPECT_NE(csv.find(",20,"), std::string::npos);

  // noise: the same seed gives the same run, another seed another, a zero deviation none
  auto noisy = [&](const char* name, const char* seed, const char* deviation) {
    // Each call needs its own name for the output directory, while seed and deviation are what the
    // comparisons vary; the noise period stays the same.
    return summaryOf(runTool(jsonRun(dir + "/" + name, {"--t-end", "0.5", "--noise", deviation,
                                                        "--noise-period", "0.005", "--seed", seed})));
  };
  auto a = noisy("a", "7", "0.002,0.002,0.01,0.01"), b = noisy("b", "7", "0.002,0.002,0.01,0.01");
  auto c = noisy("c", "8", "0.002,0.002,0.01,0.01"), quiet = noisy("q", "7", "0,0,0,0");
  auto base = summaryOf(runTool(jsonRun(dir + "/base", {"--t-end", "0.5"})));
  EXPECT_EQ(simulator::json::write(at(a, {"final"})), simulator::json::write(at(b, {"final"})));
  EXPECT_NE(simulator::json::write(at(a, {"final"})), simulator::json::write(at(c, {"final"})));
  // With zero deviations the noise path must add exactly nothing, so the result equals that of a
  // run without noise options.
  EXPECT_EQ(simulator::json::write(at(quiet, {"final"})), simulator::json::write(at(base, {"final"})));
  // The name of the generator belongs to the summary because a seed reproduces a run only together
  // with the algorithm it feeds.
  EXPECT_EQ(at(a, {"between", "generator"}).text, "xoshiro256** + Marsaglia polar");
  auto bad = runTool(jsonRun(dir + "/bad", {"--noise", "0.1,0.1,0.1"}));
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(summaryOf(bad).find("error")->text.find("--noise needs four standard deviations"),
            std::string::npos);
  // The first element spells out its type so that the list's element type can be deduced; the
  // others are then converted to it. The option name comes first in each, which lets the check
  // look for it in the message.
  for (std::vector<std::string> options :
       {std::vector<std::string>{"--f12-limit", "-1"}, {"--m23-limit", "NaN"},
        {"--noise-period", "0"}, {"--seed", "1.5"}, {"--seed", "-1"}}) {
    auto refused = runTool(jsonRun(dir + "/bad", options));
    EXPECT_EQ(refused.status, 2) << options[0];
    EXPECT_NE(summaryOf(refused).find("error")->text.find(options[0]), std::string::npos)
        << refused.out;
  }
}

// An operating point of the first version, as the tool wrote it before it described its run.
std::string firstVersionOf(const std::string& point) {
  // The sample is made from a current file by dropping the "run" and "generator" members and
  // setting the version to 1, so the saved state itself stays the same and no old file has to be
  // kept.
  auto value = simulator::json::parse(point);
  EXPECT_TRUE(value);
  simulator::json::Value old = *value;
  old.members.clear();
  // Members are copied in their order, so the result differs from the current file just in what
  // was dropped and in the version.
  for (const auto& [key, member] : value->members) {
    if (key == "run" || key == "generator") continue;
    old.members.push_back({key, member});
    if (key == "quarvelin_operating_point") old.members.back().second.number = 1;
  }
  return simulator::json::write(old);
}

// One run to 1 s is compared with the same run cut at 0.5 s and resumed from the saved file. The
// later checks reuse that file and then overwrite the demand table, so their order matters.
TEST(SimulateStudy, AnOperatingPointCarriesItsRunOnBitForBit) {
  std::string dir = freshDirectory("described_points");
  // The changes at 0.3 s and 0.7 s lie on either side of the cut, so the saved file must carry the
  // first as already applied and the second as still to come.
  writeFile(dir + "/study.json",
            R"({"plant": {"m3": 2, "mii": 0.2}, "controller": {"m3": 0.5},)"
            R"( "changes": [{"t": 0.3, "b": 0.7}, {"t": 0.7, "plant": {"m3": 1}}]})");
  writeFile(dir + "/demand.csv", "t,qd1,qd2,qdt1,qdt2,qdtt1,qdtt2\n0,0,0,0.2,0,0,0\n2,0.4,0.1,0.2,0,0,0\n");
  // At a step of 0.002 s and a noise period of 0.01 s, a noise sample holds for five steps;
  // resuming must continue the generator's sequence, not restart it from seed 3.
  const std::vector<std::string> study = {"--params", dir + "/study.json", "--solver", "heun",
                                          "--step", "0.002", "--trajectory", dir + "/demand.csv",
                                          "--f12-limit", "8", "--noise", "0.001,0.002,0,0",
                                          "--noise-period", "0.01", "--seed", "3"};
  auto withStudy = [&](std::vector<std::string> args) {
    args.insert(args.end(), study.begin(), study.end());
    return args;
  };
  auto whole = runTool(withStudy({"simulate", "--no-plot", "--t-end", "1", "--out", dir + "/whole",
                                  "--save-state", dir + "/whole.json"}));
  auto first = runTool(withStudy({"simulate", "--no-plot", "--t-end", "0.5", "--out", dir + "/first",
                                  "--save-state", dir + "/half.json"}));
  // loaded without any of the study's options
  auto second = runTool({"simulate", "--no-plot", "--load-state", dir + "/half.json", "--t-end", "1",
                         "--out", dir + "/second", "--save-state", dir + "/resumed.json"});
  for (const auto* run : {&whole, &first, &second}) {
    ASSERT_EQ(run->status, 0) << run->err;
    EXPECT_FALSE(reportsLeak(*run)) << run->err;
  }
  // The state files at 1 s must agree byte for byte, which covers the generator's state and the
  // described run as well as the mechanism's state.
  EXPECT_EQ(readFile(dir + "/resumed.json"), readFile(dir + "/whole.json"));
  std::vector<std::string> wholeRows, resumedRows;
  std::istringstream w(readFile(dir + "/whole/trajectory.csv")), r(readFile(dir + "/second/trajectory.csv"));
  for (std::string line; std::getline(w, line);) wholeRows.push_back(line);
  for (std::string line; std::getline(r, line);) resumedRows.push_back(line);
  // 1 s in steps of 0.002 s is 500 steps: with the start row and the header, 502 lines. The
  // resumed half has 250 steps and so 252 lines.
  ASSERT_EQ(wholeRows.size(), 502u);
  ASSERT_EQ(resumedRows.size(), 252u);
  for (std::size_t k = 1; k < resumedRows.size(); ++k)
    ASSERT_EQ(resumedRows[k], wholeRows[250 + k]) << "row " << k;
  // Giving `--t-end` again does not count as overriding something saved.
  EXPECT_EQ(second.out.find("overrides"), std::string::npos) << second.out;

  // the file says what it holds: the table by its path relative to the file and its hash
  auto point = simulator::json::parse(readFile(dir + "/half.json"));
  ASSERT_TRUE(point);
  EXPECT_EQ(point->find("quarvelin_operating_point")->number, 2);
  const auto* run = point->find("run");
  ASSERT_TRUE(run);
  // The option named the table by its full path, yet the file stores it relative to itself.
  EXPECT_EQ(run->find("trajectory")->find("file")->text, "demand.csv");
  EXPECT_EQ(run->find("solver")->text, "heun");
  EXPECT_EQ(run->find("params")->find("changes")->items.size(), 1u);  // 0.7 s is still to come
  // xoshiro256** keeps its state in four words, and all four are needed to continue the sequence.
  EXPECT_EQ(point->find("generator")->find("state")->items.size(), 4u);

  // an option given overrides the saved one, and the summary says so
  auto overridden = runTool({"simulate", "--no-plot", "--load-state", dir + "/half.json", "--t-end",
                             "0.6", "--solver", "rk4", "--out", dir + "/o"});
  // This run still reads the saved demand table, so it has to come before the table is rewritten
  // below.
  EXPECT_EQ(overridden.status, 0) << overridden.err;
  EXPECT_NE(overridden.out.find("--solver overrides the solver saved in"), std::string::npos)
      << overridden.out;

  // a changed table is refused, unless --trajectory names it
  writeFile(dir + "/demand.csv", "t,qd1,qd2,qdt1,qdt2,qdtt1,qdtt2\n0,0,0,0.3,0,0,0\n2,0.6,0.1,0.3,0,0,0\n");
  auto changed = runTool({"simulate", "--no-plot", "--load-state", dir + "/half.json", "--t-end", "1",
                          "--out", dir + "/c"});
  // The new table has other slopes, so its hash no longer matches the saved one. Going on silently
  // would resume the state under a different demand.
  EXPECT_EQ(changed.status, 2);
  EXPECT_NE(changed.err.find("is not the one the state was saved with"), std::string::npos)
      << changed.err;
  auto accepted = runTool({"simulate", "--no-plot", "--load-state", dir + "/half.json", "--t-end",
                           "1", "--trajectory", dir + "/demand.csv", "--out", dir + "/c"});
  // Naming the table on the command line makes it an override like the solver above, so the saved
  // hash no longer decides and the summary reports it.
  EXPECT_EQ(accepted.status, 0) << accepted.err;
  EXPECT_NE(accepted.out.find("--trajectory overrides"), std::string::npos) << accepted.out;

  // a first-version file still loads, with a note of what it lacks
  writeFile(dir + "/old.json", firstVersionOf(readFile(dir + "/half.json")));
  // The altered demand table does not matter here, since the reference to it went away with the
  // "run" member.
  auto old = runTool({"simulate", "--no-plot", "--load-state", dir + "/old.json", "--t-end", "0.6",
                      "--out", dir + "/old"});
  EXPECT_EQ(old.status, 0) << old.err;
  EXPECT_NE(old.out.find("is a first-version operating point: it holds no parameters"),
            std::string::npos) << old.out;
}

}  // namespace

// The command line's options and a run's options read from a JSON object (a study's base run,
// the server's request body): the same messages by the same names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulator/input_error.h"
#include "simulator/json.h"
#include "simulator/simulate_settings.h"
#include "tools/quarvelin/simulate_options.h"

namespace {

std::string jsonReason(const std::string& object) {
  simulator::SimulateSettings settings;
  try {
    simulator::readRunOptions(*simulator::json::parse(object), settings);
    simulator::checkRunSettings(settings, "");
  } catch (const simulator::InputError& error) {
    return error.reason;
  }
  return "";
}

std::string commandLineReason(const std::vector<std::string>& args) {
  bool help = false;
  try {
    cli::readSimulateSettings(args, help);
  } catch (const simulator::InputError& error) {
    return error.reason;
  }
  return "";
}

TEST(RunOptions, BadValuesGiveTheCommandLinesMessagesByTheSameNames) {
  struct Case {
    std::string object;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {R"({"t-end": "soon"})", {"--t-end", "soon"}},
      {R"({"step": 0})", {"--step", "0"}},
      {R"({"solver": "leapfrog"})", {"--solver", "leapfrog"}},
      {R"({"trajectory": "zigzag"})", {"--trajectory", "zigzag"}},
      {R"({"f12-limit": -1})", {"--f12-limit", "-1"}},
      {R"({"noise-period": 0})", {"--noise-period", "0"}},
      {R"({"seed": 2.5})", {"--seed", "2.5"}},
      {R"({"t-end": -1})", {"--t-end", "-1"}},
      {R"({"solver": "dopri5", "rtol": 0})", {"--solver", "dopri5", "--rtol", "0"}},
      {R"({"solver": "bs23", "atol": -1})", {"--solver", "bs23", "--atol", "-1"}},
      {R"({"solver": "bdf", "max-step": -1})", {"--solver", "bdf", "--max-step", "-1"}},
      {R"({"solver": "dopri5", "zero-crossing": "yes"})", {"--solver", "dopri5", "--zero-crossing", "yes"}},
      {R"({"max-steps": 0})", {"--max-steps", "0"}},
      {R"({"max-steps": 2.5})", {"--max-steps", "2.5"}},
      {R"({"max-steps": 1e9})", {"--max-steps", "1e9"}},
  };
  for (const Case& c : cases) {
    std::string fromJson = jsonReason(c.object), fromArgs = commandLineReason(c.args);
    ASSERT_FALSE(fromJson.empty()) << c.object;
    // the same text, the command line's option named with its dashes
    std::string dashed = fromJson;
    for (const char* name : {"t-end", "step", "solver", "trajectory", "f12-limit", "noise-period",
                             "seed", "rtol", "atol", "max-steps", "max-step", "zero-crossing"}) {
      std::size_t at = dashed.find(name);
      if (at == 0) dashed.insert(0, "--");
    }
    EXPECT_EQ(dashed, fromArgs) << c.object;
  }
  EXPECT_NE(jsonReason(R"({"params": {"m2": 0}})").find("params: the controller's m2 = 0"),
            std::string::npos);
  EXPECT_NE(jsonReason(R"({"trajectory": {"csv": "t,qd1\n"}})").find("missing column 'qd2'"),
            std::string::npos);
  EXPECT_NE(jsonReason(R"({"out": "x"})").find("'out' is not an option of a run"), std::string::npos);
  // the tolerances go with an adaptive solver only, in either order; the step with a fixed one
  EXPECT_EQ(jsonReason(R"({"rtol": 1e-8, "atol": [1e-9,1e-9,1e-8,1e-8,1e-10,1e-10], "solver": "bdf"})"), "");
  EXPECT_EQ(jsonReason(R"({"rtol": 1e-8})"),
            "rtol is an option of the adaptive solvers (dopri5, bs23, bdf), not of the fixed-step rk4");
  EXPECT_NE(jsonReason(R"({"solver": "dopri5", "step": 0.001})").find("step is the fixed step"),
            std::string::npos);
  // a table is named by its text, never by a path on the machine that reads the request
  EXPECT_NE(jsonReason(R"({"trajectory": {"file": "/etc/passwd", "fnv1a64": "0"}})")
                .find("needs a built-in name"),
            std::string::npos);
  EXPECT_NE(jsonReason(R"({"trajectory": "/etc/demand.csv"})").find("as {\"csv\": TEXT}, not as the file"),
            std::string::npos);
}

}  // namespace

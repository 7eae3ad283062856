// The tool's help for a person: `help SUB-COMMAND`, `--version`, and the rules that a first
// `step` line meets told in `step --help`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/tool_support.h"

namespace {

using clitest::runTool;

// The reference is what the command prints for its own `--help`, so the wording may change freely
// as long as both routes print the same text.
TEST(ToolHelp, HelpOfASubCommandIsItsOwnHelp) {
  for (const char* command : {"call", "step", "simulate", "sweep"}) {
    auto own = runTool({command, "--help"});
    auto asked = runTool({"help", command});
    EXPECT_EQ(asked.status, 0) << command << asked.err;
    EXPECT_EQ(asked.err, "") << command;
    EXPECT_EQ(asked.out, own.out) << command;
    // A search from the back limited to position 0 matches at the start or not at all. This
    // catches both routes agreeing on the wrong text, such as the general help.
    EXPECT_EQ(asked.out.rfind(std::string("Usage: quarvelin ") + command, 0), 0u) << asked.out;
  }
  auto general = runTool({"help"});
  EXPECT_EQ(general.status, 0);
  EXPECT_EQ(general.out, runTool({"--help"}).out);
  EXPECT_NE(general.out.find("quarvelin help [SUB-COMMAND]"), std::string::npos) << general.out;
}

TEST(ToolHelp, HelpOfWhatIsNoSubCommandIsAUsageError) {
  const std::vector<std::vector<std::string>> cases = {
      {"help", "frobnicate"},
      {"help", "call", "step"},
  };
  for (const auto& args : cases) {
    auto run = runTool(args);
    EXPECT_EQ(run.status, 2) << args[1];
    EXPECT_EQ(run.out, "") << args[1];
    EXPECT_NE(run.err.find("see 'quarvelin --help'"), std::string::npos) << run.err;
    // The first newline being the last character means a one-line message. An empty text would
    // also pass, since both sides become npos, but the check before it rules that out.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
}

TEST(ToolHelp, VersionIsTheProjectVersionOfTheBuild) {
  auto run = runTool({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string("quarvelin ") + QUARVELIN_PROJECT_VERSION + "\n");
  EXPECT_EQ(run.err, "");
}

// What `step --help` says about the parameters is what step does: its example first line runs,
// l3 is refused by c2 and required by c3.
TEST(ToolHelp, StepHelpTellsTheParameterRulesThatAFirstLineMeets) {
  auto help = runTool({"step", "--help"});
  ASSERT_EQ(help.status, 0);
  for (const char* told : {"step has no defaults, unlike simulate",
                           "c3 requires l3 and c2 refuses it", "the first case gives every parameter"})
    EXPECT_NE(help.out.find(told), std::string::npos) << told;
  // the help's example line, with its continuation joined
  const std::size_t begin = help.out.find("  {\"x\":[0,0,0,0],\"F12\"");
  // This has to stop the test: `substr` throws when it starts at npos.
  ASSERT_NE(begin, std::string::npos) << help.out;
  const std::size_t end = help.out.find("}}\n", begin);
  ASSERT_NE(end, std::string::npos);
  // `end` is at the first of the two closing braces, so adding 2 keeps both and leaves the newline
  // out.
  std::string example = help.out.substr(begin, end + 2 - begin);
  std::string line;
  for (char c : example)
    if (c != '\n' && c != ' ') line += c;
  auto c2 = runTool({"step", "--chart", "c2"}, line + "\n");
  EXPECT_EQ(c2.status, 0) << c2.err;
  EXPECT_EQ(c2.out, "{\"xt\":[0,0,0,0],\"warnings\":0}\n") << line;

  std::string withL3 = line;
  // The new member brings its own trailing comma, so putting it right before `"g"` keeps the
  // object valid JSON.
  withL3.insert(withL3.find("\"g\""), "\"l3\":0.5,");
  auto refused = runTool({"step", "--chart", "c2"}, withL3 + "\n");
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "{\"error\":\"line 1: \\\"l3\\\" is not a parameter of c2\"}\n");
  const std::string c3Inputs = R"({"x":[0,0,0,0],"qd":[0,0],"qdt":[0,0],"qdtt":[0,0],"epsil":[0,0],)";
  // The tail runs to the end of the line and so holds both closing braces; `c3Inputs` ends in a
  // comma with its object still open, and the two join into one case.
  const std::string params = line.substr(line.find("\"params\""));
  auto missing = runTool({"step", "--chart", "c3"}, c3Inputs + params + "\n");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.out.find("the first case must give every parameter of c3; \\\"l3\\\" is missing"),
            std::string::npos)
      << missing.out;
  auto accepted = runTool({"step", "--chart", "c3"}, c3Inputs + withL3.substr(withL3.find("\"params\"")) + "\n");
  EXPECT_EQ(accepted.status, 0) << accepted.out;
  EXPECT_EQ(accepted.out.rfind("{\"F12\":", 0), 0u) << accepted.out;
}

}  // namespace

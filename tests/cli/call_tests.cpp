// `quarvelin call` and the tool's usage errors, run as the built program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/tool_support.h"

namespace {

using clitest::reportsLeak;
using clitest::runTool;

// The full line that --json prints for the tool's check sum, without its newline. Tests append
// "\n", or "\nnull\n" when a second slot is shown, so an edit here changes what several tests
// expect.
const std::string kToolCheckSum =
    "{\"class\":\"double\",\"size\":[1,4],\"data\":[4050858978,365811183,3260325278,2647804772]}";

// These calls get past option parsing and are refused by the command they reach, so they end with
// status 1; the usage errors tested further down end with status 2.
TEST(CallCommand, CallsThatNothingTakesEndWithUnsuccessfulCommand) {
  const std::vector<std::vector<std::string>> cases = {
      {"call"}, {"call", "nosuchcommand"}, {"call", "--json", "7"}, {"call", "--json"},
      {"call", "--json", "sf_get_check_sum", "chart"},  // "chart" needs exactly three arguments
  };
  for (const auto& args : cases) {
    auto run = runTool(args);
    std::string shown = args.size() > 1 ? args[1] : "";
    EXPECT_EQ(run.status, 1) << shown;
    // Only the start of the error text is compared, because a call without arguments adds a hint
    // after it.
    EXPECT_EQ(run.err.rfind("Error: Unsuccessful command.\n", 0), 0u) << run.err;
    // Only the second argument is looked at, so a new case must put --json directly after "call"
    // for the JSON expectation to apply.
    bool json = args.size() > 1 && args[1] == "--json";
    EXPECT_EQ(run.out, json ? "{\"error\":\"Unsuccessful command.\"}\n" : "") << shown;
    EXPECT_FALSE(reportsLeak(run)) << run.err;
    // a call without arguments also points at the help, after the module's answer
    const bool noArguments = args.size() == (json ? 2u : 1u);
    // Two truth values are compared, so the hint is required when nothing follows "call" or "call
    // --json" and forbidden otherwise: {"call", "--json", "7"} has three arguments, not two, and
    // must not show it.
    EXPECT_EQ(run.err.find("'quarvelin call --help' tells what call takes\n") != std::string::npos,
              noArguments)
        << run.err;
  }
}

TEST(CallCommand, CheckSumsAsJsonForEachArgumentForm) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  // Chart numbers lose their fraction rather than being rounded: 3.75 gives the same four sums as
  // [3]. A chart number that matches nothing is no failure; it answers four zeros with status 0.
  const Case cases[] = {
      {{"call", "--json", "sf_get_check_sum"}, kToolCheckSum},
      {{"call", "--json", "sf_get_check_sum", "machine"},
       "{\"class\":\"double\",\"size\":[1,4],\"data\":[750154354,2063987229,2260629992,4142923193]}"},
      // a number, a one-element row and a number with a fraction all give the chart number
      {{"call", "--json", "sf_get_check_sum", "chart", "2"},
       "{\"class\":\"double\",\"size\":[1,4],\"data\":[1438067201,1608888574,11814766,2015744724]}"},
      {{"call", "--json", "sf_get_check_sum", "chart", "[3]"},
       "{\"class\":\"double\",\"size\":[1,4],\"data\":[2417197405,822560610,330940192,488982940]}"},
      {{"call", "--json", "sf_get_check_sum", "chart", "3.75"},
       "{\"class\":\"double\",\"size\":[1,4],\"data\":[2417197405,822560610,330940192,488982940]}"},
      // "s:3" is the text "3", whose scalar is the character code 51: no chart of that number
      {{"call", "--json", "sf_get_check_sum", "chart", "s:3"},
       "{\"class\":\"double\",\"size\":[1,4],\"data\":[0,0,0,0]}"},
      // a kind that is not text is the tool's check sum
      {{"call", "--json", "sf_get_check_sum", "[1, 2]"}, kToolCheckSum},
      {{"call", "--json", "sf_get_check_sum", "Inf"}, kToolCheckSum},
      {{"call", "--json", "--", "sf_get_check_sum", "-1"}, kToolCheckSum},
  };
  for (const Case& c : cases) {
    auto run = runTool(c.args);
    EXPECT_EQ(run.status, 0) << c.args.back() << run.err;
    EXPECT_EQ(run.out, c.line + "\n") << c.args.back();
    EXPECT_FALSE(reportsLeak(run)) << run.err;
  }
}

// Each slot takes one output line, and an empty one prints null. Asking for 0 slots therefore
// prints the same as asking for one, while asking for 2 adds a null line.
TEST(CallCommand, EverySlotFromTheFirstIsShownAndAtLeastOne) {
  auto none = runTool({"call", "--nlhs", "0", "--json", "sf_get_check_sum"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, kToolCheckSum + "\n");

  auto two = runTool({"call", "--nlhs=2", "--json", "sf_get_check_sum"});
  EXPECT_EQ(two.status, 0);
  EXPECT_EQ(two.out, kToolCheckSum + "\nnull\n");

  // "sf_mex_unlock" answers nothing: the one offered slot stays empty
  auto unlock = runTool({"call", "--json", "sf_mex_unlock"});
  EXPECT_EQ(unlock.status, 0);
  EXPECT_EQ(unlock.out, "null\n");
  for (const auto* run : {&none, &two, &unlock}) EXPECT_FALSE(reportsLeak(*run)) << run->err;
}

TEST(CallCommand, StructResultsAsJsonAndForAPerson) {
  auto info = runTool({"call", "--json", "get_autoinheritance_info", "Quarvelin", "2",
                       "3tn5ZQS20tf3AyB29oPFhE"});
  EXPECT_EQ(info.status, 0) << info.err;
  // Only the beginning is pinned: the field order and the checksum, which comes back as the
  // 22-character text that was passed in. The contents of the later fields are left open.
  EXPECT_EQ(info.out.rfind("{\"class\":\"struct\",\"size\":[1,1],\"fields\":[\"checksum\",\"inputs\","
                           "\"parameters\",\"outputs\",\"locals\"],\"elements\":[{\"checksum\":"
                           "{\"class\":\"char\",\"size\":[1,22],\"text\":\"3tn5ZQS20tf3AyB29oPFhE\"}",
                           0),
            0u)
      << info.out;

  auto shown = runTool({"call", "get_autoinheritance_info", "Quarvelin", "2",
                        "3tn5ZQS20tf3AyB29oPFhE"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_NE(shown.out.find("ans =\n\n  struct with fields:\n\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("checksum: '3tn5ZQS20tf3AyB29oPFhE'"), std::string::npos) << shown.out;
  // In the form for a person a nested struct array is shown by its size and class alone, not
  // expanded as in JSON.
  EXPECT_NE(shown.out.find("inputs: [1x3 struct]"), std::string::npos) << shown.out;

  auto numbers = runTool({"call", "sf_get_check_sum"});
  // Spacing is part of the expectation. After a two-space indent each number is right-aligned in
  // 13 columns, so the nine-digit 365811183 has four spaces before it and the ten-digit 3260325278
  // has three.
  EXPECT_EQ(numbers.out,
            "ans =\n\n  1x4 double\n\n     4050858978    365811183   3260325278   2647804772\n\n");
  for (const auto* run : {&info, &shown, &numbers}) EXPECT_FALSE(reportsLeak(*run)) << run->err;
}

TEST(UsageErrors, ExitTwoWithOneLineAndAHintAtHelp) {
  // The empty case runs the tool with no arguments at all. 2147483648 is one more than the largest
  // 32-bit int, the closest value above that range.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"call", "--nlhs", "17", "sf_get_check_sum"},
      {"call", "--nlhs", "-1", "sf_get_check_sum"},
      {"call", "--nlhs", "1.5", "sf_get_check_sum"},
      // values no int holds are refused before any conversion to int
      {"call", "--nlhs", "1e10", "sf_get_check_sum"},
      {"call", "--nlhs", "2147483648", "sf_get_check_sum"},
      {"call", "--nlhs", "NaN", "sf_get_check_sum"},
      {"call", "--nlhs", "-Inf", "sf_get_check_sum"},
      {"call", "--nlhs"},
      {"call", "--bogus", "sf_get_check_sum"},
      {"call", "--json=yes", "sf_get_check_sum"},
      {"step"},
      {"step", "--chart", "c4"},
      {"step", "--chart", "c2", "extra"},
  };
  for (const auto& args : cases) {
    auto run = runTool(args);
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    EXPECT_EQ(run.status, 2) << shown;
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_NE(run.err.find("--help"), std::string::npos) << shown << run.err;
    // This must stop the test before the next check: for an empty text find gives npos and size()
    // - 1 wraps around to the same value, so the comparison would hold with no message at all.
    ASSERT_FALSE(run.err.empty()) << shown;
    // The first newline has to be the last character, which proves that there is exactly one line
    // and that it is terminated.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << shown << run.err;
  }
}

TEST(UsageErrors, EverySubCommandHasHelp) {
  for (const char* command : {"call", "step"}) {
    auto run = runTool({command, "--help"});
    EXPECT_EQ(run.status, 0) << command;
    // The usage line must open the output and name the sub-command itself, so the general help
    // printed in its place would fail here.
    EXPECT_EQ(run.out.rfind(std::string("Usage: quarvelin ") + command, 0), 0u) << run.out;
  }
  auto top = runTool({"--help"});
  EXPECT_EQ(top.status, 0);
  EXPECT_NE(top.out.find("call"), std::string::npos);
  EXPECT_NE(top.out.find("step"), std::string::npos);
}

}  // namespace

// The error trap: landing in the innermost trap, raising with none armed, the per-call trap
// scope, the prefix and message limits, and the message channels (command window, warnings,
// assertion report, hooks).
#include <cstdio>
#include <string>
#include <vector>

#include "simhost/reference_block.h"
#include "tests/bridge/bridge_test.h"

namespace quarvelin::testing {
namespace {

using ErrorTrapTest = BridgeTest;

TEST_F(ErrorTrapTest, NestedTrapsLandInTheInnermostAndHandTheOuterBack) {
  std::string inner;
  std::string outer;
  bool afterInnerRaiseRan = false;
  bool outerContinued = false;
  refhost::CallOutcome outcome = mexCall([&] {
    int outerStatus = runProtected([&] {
      // Kept so that the check after the inner landing can show that exactly this trap is armed
      // again.
      LandingPoint* outerPoint = currentLandingPoint();
      setErrorPrefix("P: ");
      int innerStatus = runProtected([&] {
        // Control jumps from here to the inner runProtected, which returns 1. The assignment after
        // it must not run.
        raiseError("inner %d", 1);
        afterInnerRaiseRan = true;
      });
      EXPECT_EQ(innerStatus, 1);
      // Copied into a string at once, because the outer raise below composes its text in the same
      // buffer.
      inner = messageText();
      EXPECT_EQ(currentLandingPoint(), outerPoint);
      outerContinued = true;
      // Raised after the inner trap has ended, so it has to land in the outer one. The prefix set
      // before the inner trap still applies, which gives "P: outer two".
      raiseError("outer %s", "two");
    });
    EXPECT_EQ(outerStatus, 1);
    outer = messageText();
    EXPECT_EQ(currentLandingPoint(), nullptr);
  });
  EXPECT_FALSE(outcome.failed);
  EXPECT_FALSE(afterInnerRaiseRan);
  EXPECT_TRUE(outerContinued);
  EXPECT_EQ(inner, "P: inner 1");
  EXPECT_EQ(outer, "P: outer two");
}

TEST_F(ErrorTrapTest, WorkThatReturnsAnswersZeroAndRestoresTheLandingPoint) {
  mexCall([&] {
    EXPECT_EQ(runProtected([] {}), 0);
    EXPECT_EQ(currentLandingPoint(), nullptr);
  });
}

TEST_F(ErrorTrapTest, RaiseWithNoTrapEndsTheMexCallWithPrefixAndText) {
  bool continued = false;
  // Uses mexCall without runProtected, so no landing point exists and the raise has to end the
  // whole call. The host then reports the prefix followed directly by the formatted text, newlines
  // included.
  refhost::CallOutcome outcome = mexCall([&] {
    setErrorPrefix("Error evaluating data 'g' in the parent workspace.\n");
    raiseError("MATLAB expression '%s' is not numeric.\n", "g");
    continued = true;
  });
  EXPECT_TRUE(outcome.failed);
  EXPECT_FALSE(continued);
  EXPECT_EQ(outcome.error,
            "Error evaluating data 'g' in the parent workspace.\nMATLAB expression 'g' is not "
            "numeric.\n");
}

TEST_F(ErrorTrapTest, RaiseWithoutFormatAfterResetGivesTheUnknownErrorText) {
  refhost::CallOutcome outcome = mexCall([] {
    // The prefix and the message are filled first so that the reset has something to clear. With
    // either left over, the checks below or the fallback text would differ.
    setErrorPrefix("stale prefix: ");
    composeMessage("stale message");
    resetErrorTrap();
    EXPECT_STREQ(errorPrefixText(), "");
    EXPECT_STREQ(messageText(), "");
    // With no format and an empty buffer, there is nothing to raise but the fixed fallback text.
    raiseError();
  });
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.error, "Unknown MATLAB error encountered.");
}

TEST_F(ErrorTrapTest, RaiseWithoutFormatKeepsAMessagePlacedEarlier) {
  std::optional<std::string> message = raised([] {
    setErrorPrefix("ignored: ");
    // Written straight into the buffer, past composeMessage, so no prefix is added. The raise
    // without a format then passes the buffer on as it stands, and "ignored: " does not appear.
    std::snprintf(messageText(), kMessageBufferSize, "%s", "placed by a failed call");
    raiseError();
  });
  EXPECT_EQ(message, "placed by a failed call");
}

// The message limit covers prefix and text together: 255 characters of prefix leave 4095 - 255 =
// 3840 for the text.
TEST_F(ErrorTrapTest, PrefixIsCutAt255AndMessageAt4095Characters) {
  const std::string longPrefix(300, 'p');
  const std::string longText(5000, 't');
  std::optional<std::string> message = raised([&] {
    setErrorPrefix(longPrefix.c_str());
    EXPECT_EQ(std::string(errorPrefixText()), longPrefix.substr(0, 255));
    raiseError("%s", longText.c_str());
  });
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(*message, longPrefix.substr(0, 255) + longText.substr(0, 4095 - 255));
}

TEST_F(ErrorTrapTest, MessageMayQuoteTheBufferItself) {
  std::optional<std::string> message = raised([] {
    setErrorPrefix("P: ");
    composeMessage("first");
    // The argument points into the buffer that the new message is written to. The buffer holds "P:
    // first" at this point, and the old text must survive until it has been formatted, giving "P:
    // again: P: first".
    raiseError("again: %s", messageText());
  });
  EXPECT_EQ(message, "P: again: P: first");
}

TEST_F(ErrorTrapTest, ErrorHookSeesTheFinalMessageBeforeTheLanding) {
  // Static so that the hook's lambda can reach it without a capture. It outlives the test body, so
  // it is cleared first in case the test runs more than once in one process.
  static std::vector<std::string> seen;
  seen.clear();
  std::optional<std::string> message = raised([] {
    // The hook is not removed here; the fixture's TearDown does that through
    // resetErrorTrapForLoad.
    setErrorHook([](const char* text) { seen.emplace_back(text); });
    setErrorPrefix("P: ");
    raiseError("boom");
  });
  EXPECT_EQ(message, "P: boom");
  EXPECT_EQ(seen, std::vector<std::string>{"P: boom"});
}

// The trap scope: a MEX call starts with no trap armed, an empty message and the trap flag
// off, and puts back what it found on the way out, also while a host error passes.
TEST_F(ErrorTrapTest, TrapScopeStartsEachCallFreshAndRestoresWhatItFound) {
  bool innerRaiseLandedOutside = false;
  refhost::CallOutcome outer = mexCall([&] {
    int status = runProtected([&] {
      LandingPoint* armed = currentLandingPoint();
      composeMessage("outer message");
      setTrapFlag(1);

      // a MEX call made while this one runs (a callback) raises into its own call
      refhost::CallOutcome inner = refhost::runMexCall([&] {
        // The inner call opens its own scope, as mexFunction would. Without it, the outer landing
        // point would still be armed and the raise below would jump out across the running inner
        // call.
        TrapStateScope scope;
        EXPECT_EQ(currentLandingPoint(), nullptr);
        EXPECT_STREQ(messageText(), "");
        // The trap flag is kept twice, by the bridge and by the host, and the scope has to clear
        // and restore both together.
        EXPECT_EQ(trapFlag(), 0);
        EXPECT_EQ(refhost::trapFlag(), 0);
        raiseError("inner failure");
      });
      // The raise must show up as the inner call's own outcome, with its text and no prefix.
      innerRaiseLandedOutside = inner.failed && inner.error == "inner failure";

      // These checks run after the inner call ended with an error, so they show that the scope
      // restores the outer state during unwinding and not just on a normal return.
      EXPECT_EQ(currentLandingPoint(), armed);
      EXPECT_EQ(trapFlag(), 1);
      EXPECT_EQ(refhost::trapFlag(), 1);
      setTrapFlag(0);
    });
    // Status 0 means the outer work ran to its end: the inner raise never landed in the outer
    // trap.
    EXPECT_EQ(status, 0);
  });
  EXPECT_FALSE(outer.failed);
  EXPECT_TRUE(innerRaiseLandedOutside);
}

TEST_F(ErrorTrapTest, ResetForLoadPutsTheWholeTrapStateBack) {
  static int hookCalls;
  // A static keeps its value between runs of the test in one process, so the count starts over
  // here.
  hookCalls = 0;
  mexCall([] {
    setErrorPrefix("P: ");
    composeMessage("left over");
    setErrorHook([](const char*) { ++hookCalls; });
    setCallFailureHook([](const char*) { ++hookCalls; });
  });
  // Called outside any MEX call, after the previous call has left a prefix, a message and two
  // hooks to clear.
  resetErrorTrapForLoad();
  EXPECT_STREQ(errorPrefixText(), "");
  EXPECT_STREQ(messageText(), "");
  EXPECT_EQ(currentLandingPoint(), nullptr);
  EXPECT_EQ(trapFlag(), 0);
  // no hook and no prefix left: a failing typed call raises MATLAB's text alone
  refhost::CallOutcome outcome = mexCall([] { callMatlabTyped("no_such_function", 0, {}); });
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.error, "Undefined function or variable 'no_such_function'.");
  EXPECT_EQ(hookCalls, 0);
}

// Printing to the command window: per-cent signs doubled on the way to "fprintf", cut only
// between whole pairs, shown with single signs.
TEST_F(ErrorTrapTest, PrintedPercentSignsReachFprintfDoubled) {
  std::vector<std::string> formats;
  // Fetched before the spy replaces "fprintf". Looked up later, it would be the spy itself, which
  // would then call itself without end.
  const refhost::MatlabFunction builtin = refhost::registeredFunction("fprintf");
  ASSERT_TRUE(builtin);
  ScopedFunction spy("fprintf", [&](int nlhs, host::mxArray* plhs[], int nrhs,
                                    host::mxArray* prhs[]) {
    EXPECT_EQ(nlhs, 0);
    ASSERT_EQ(nrhs, 2);
    EXPECT_EQ(host::mxGetScalar(prhs[0]), 1.0);
    // mxArrayToString allocates a new string, which must be freed with mxFree or the fixture
    // reports it as leaked memory.
    char* text = host::mxArrayToString(prhs[1]);
    formats.emplace_back(text);
    host::mxFree(text);
    // Passing the call on lets the command window show what the doubled signs turn into once
    // "fprintf" has read them as a format.
    builtin(nlhs, plhs, nrhs, prhs);
  });

  // The limit is 1023 characters after doubling. 1021 + 2 = 1023 still fits, while 1022 + 2 = 1024
  // does not, so the whole pair goes; half of it would leave "fprintf" a lone per-cent sign to
  // read as the start of a conversion.
  const std::string fill1021(1021, 'a');
  const std::string fill1022(1022, 'a');
  mexCall([&] {
    printToCommandWindow("%d%% of %s\n", 50, "100%");
    printToCommandWindow("%s%%", fill1021.c_str());  // the pair still fits
    printToCommandWindow("%s%%", fill1022.c_str());  // the pair does not: cut before it
  });
  ASSERT_EQ(formats.size(), 3u);
  // Signs from the format and from the "100%" argument are doubled alike, so the doubling happens
  // after formatting.
  EXPECT_EQ(formats[0], "50%% of 100%%\n");
  EXPECT_EQ(formats[1], fill1021 + "%%");
  EXPECT_EQ(formats[2], fill1022);
  EXPECT_EQ(refhost::commandWindow(), "50% of 100%\n" + fill1021 + "%" + fill1022);
}

TEST_F(ErrorTrapTest, PrintedTextIsCutAt1023Characters) {
  const std::string longText(2000, 'x');
  mexCall([&] { printToCommandWindow("%s", longText.c_str()); });
  EXPECT_EQ(refhost::commandWindow(), longText.substr(0, 1023));

  // a two-byte character that would be cut in half is left out whole
  refhost::clearCommandWindow();
  const std::string fill(1022, 'a');
  // 1022 letters and the two bytes make 1024. A cut at 1023 would keep only the lead byte, so the
  // text falls back to the 1022 letters.
  mexCall([&] { printToCommandWindow("%s\xC3\xA9", fill.c_str()); });
  EXPECT_EQ(refhost::commandWindow(), fill);
}

// A text that fits reaches "fprintf" whole, whatever its last byte; a text that does not fit
// is cut at 1023 bytes, and then back to the end of its last whole UTF-8 character. What
// reached it is compared as the character codes of the text array (a byte that starts no
// valid UTF-8 sequence is the code of its own value).
TEST_F(ErrorTrapTest, PrintedTextIsCutOnlyWhenItDoesNotFit) {
  std::u16string reached;
  const refhost::MatlabFunction builtin = refhost::registeredFunction("fprintf");
  ASSERT_TRUE(builtin);
  ScopedFunction spy("fprintf", [&](int nlhs, host::mxArray* plhs[], int nrhs,
                                    host::mxArray* prhs[]) {
    // MATLAB characters are 16-bit codes without a terminator, so the length has to come from the
    // element count.
    const auto* codes = static_cast<const char16_t*>(host::mxGetData(prhs[1]));
    reached.assign(codes, host::mxGetNumberOfElements(prhs[1]));
    builtin(nlhs, plhs, nrhs, prhs);
  });
  const std::string a1020(1020, 'a'), a1021(1021, 'a'), a1022(1022, 'a'), a1023(1023, 'a');
  const std::u16string u1020(1020, u'a'), u1021(1021, u'a'), u1022(1022, u'a'), u1023(1023, u'a');
  struct Case {
    const char* name;
    std::string text;
    std::u16string expected;
  };
  // The filler lengths place each ending at or across byte 1023. For example, 1020 + 3 bytes just
  // fit, and 1021 + 3 = 1024 lose the whole three-byte character. In the last row the sign is
  // doubled first, so 1021 + 2 + 1 = 1024 is cut after the pair.
  const Case cases[] = {
      {"a last byte from 0xC0 in a short text", "caf\xE9", u"caf\u00E9"},
      {"a whole two-byte character at the end", "caf\xC3\xA9", u"caf\u00E9"},
      {"a lone lead byte at the end of a short text", "na\xC3", u"na\u00C3"},
      {"1023 bytes ending in a byte from 0xE0", a1022 + "\xE9", u1022 + u"\u00E9"},
      {"1023 bytes ending in a whole two-byte character", a1021 + "\xC3\xA9", u1021 + u"\u00E9"},
      {"1023 bytes ending in a whole three-byte character", a1020 + "\xE2\x82\xAC",
       u1020 + u"\u20AC"},
      {"a two-byte character across the cut", a1022 + "\xC3\xA9", u1022},
      {"a three-byte character across the cut", a1021 + "\xE2\x82\xAC", u1021},
      {"a cut right after a whole character", a1021 + "\xC3\xA9" + "bc", u1021 + u"\u00E9"},
      {"a cut after 1023 plain bytes", a1023 + "\xE9", u1023},
      {"a per-cent pair that fits before a cut", a1021 + "%\xE9", u1021 + u"%%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, so a call that never reached "fprintf" cannot pass on the previous
    // case's text.
    reached.clear();
    mexCall([&] { printToCommandWindow("%s", c.text.c_str()); });
    EXPECT_TRUE(reached == c.expected) << reached.size() << " codes, expected " << c.expected.size();
  }
}

TEST_F(ErrorTrapTest, FailedPrintingRaisesTheTrappedCallsMessage) {
  // The error raised inside "fprintf" must be caught and raised again by the bridge, with the
  // prefix in front. If it passed straight through as a host error, raised() would fail the test.
  ScopedFunction failing("fprintf", [](int, host::mxArray*[], int, host::mxArray*[]) {
    refhost::matlabError("test:fprintf", "cannot print");
  });
  std::optional<std::string> message = raised([] {
    setErrorPrefix("P: ");
    printToCommandWindow("text");
  });
  EXPECT_EQ(message, "P: cannot print");
}

TEST_F(ErrorTrapTest, AssertionReportIsPrintedThenTheExpressionRaised) {
  std::string windowAtRaise;
  std::optional<std::string> message = raised([&] {
    setErrorHook(nullptr);
    setErrorPrefix("Stateflow Runtime Error (chart): ");
    // With a null message the expression itself becomes the error text. The prefix goes on the
    // raised message only, not on the report in the command window.
    assertionFailed("aSrcMx != NULL", "sfc_mex", 42, nullptr);
  });
  EXPECT_EQ(message, "Stateflow Runtime Error (chart): aSrcMx != NULL");
  EXPECT_EQ(refhost::commandWindow(), "failed sf_assertion in sfc_mex at line 42:\n\taSrcMx != NULL\n");

  refhost::clearCommandWindow();
  message = raised([] {
    setErrorPrefix("");
    // When a message is given, it is raised in place of the expression, while the report still
    // shows the expression. The per-cent sign in it must come through unchanged and not be read as
    // a conversion.
    assertionFailed("x > 0", "sfc_mex", 7, "x must be 100% positive");
  });
  EXPECT_EQ(message, "x must be 100% positive");
  EXPECT_EQ(refhost::commandWindow(), "failed sf_assertion in sfc_mex at line 7:\n\tx > 0\n");
}

TEST_F(ErrorTrapTest, WarningsAreIssuedWithoutPrefixAndCutAt4095) {
  const std::string longText(5000, 'w');
  mexCall([&] {
    setErrorPrefix("P: ");
    issueWarning("Stateflow Runtime Warning: %s", "careful");
    // The warning takes no room for the prefix, so all 4095 characters are left to the text
    // itself.
    issueWarning("%s", longText.c_str());
  });
  ASSERT_EQ(refhost::warnings().size(), 2u);
  EXPECT_EQ(refhost::warnings()[0].text, "Stateflow Runtime Warning: careful");
  EXPECT_EQ(refhost::warnings()[1].text, longText.substr(0, 4095));
}

TEST_F(ErrorTrapTest, LeaveWithErrorEndsTheCallWithTheGivenTextOrTheBuffer) {
  refhost::CallOutcome given = mexCall([] { leaveWithError("Unsuccessful command."); });
  EXPECT_TRUE(given.failed);
  EXPECT_EQ(given.error, "Unsuccessful command.");

  refhost::CallOutcome buffered = mexCall([] {
    composeMessage("from the buffer");
    // A null text selects the message buffer. No trap is armed in either call, and both must end
    // as failed.
    leaveWithError(nullptr);
  });
  EXPECT_TRUE(buffered.failed);
  EXPECT_EQ(buffered.error, "from the buffer");
}

// The block error status: prefix + text on the root block, without unwinding.
TEST_F(ErrorTrapTest, BlockErrorIsLeftOnTheRootBlockWithoutUnwinding) {
  refhost::Block block;
  bool continued = false;
  mexCall([&] {
    setErrorPrefix("P: ");
    const char* message = reportBlockError(block.sim(), "bad value %d", 3);
    // Both sides are char pointers, so this compares addresses: the returned text is the shared
    // message buffer, and the next composed message overwrites it.
    EXPECT_EQ(message, messageText());
    EXPECT_EQ(block.currentErrorStatus(), "P: bad value 3");

    setErrorPrefix("");
    // Replaces the status left by the first report. The prefix was cleared just before, so the
    // text stands alone.
    reportDirectCall(block.sim(), "mdlInitializeSampleTimes", "sfc_sf");
    EXPECT_EQ(block.currentErrorStatus(),
              "mdlInitializeSampleTimes in sfc_sf should never be called directly");
    // No trap is armed in this call, so a raise in either report would have ended it before this
    // line.
    continued = true;
  });
  EXPECT_TRUE(continued);
}

}  // namespace
}  // namespace quarvelin::testing

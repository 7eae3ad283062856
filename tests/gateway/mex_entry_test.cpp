// The module entry: routing by the sign of nlhs, and the trap state each call starts with and
// gives back.
#include "bridge/error_trap.h"
#include "simhost/reference_block.h"
#include "tests/support/module_test.h"

namespace {

using refhost::Block;
using refhost::BlockConfig;
using refhost::test::callModule;
using refhost::test::charRow;
using refhost::test::doublesOf;
using refhost::test::number;

class MexEntryTest : public ModuleTest {};

TEST_F(MexEntryTest, CallsThatNoCommandTakesEndWithUnsuccessfulCommand) {
  struct Case {
    const char* what;
    refhost::test::CommandResult result;
  };
  Case cases[] = {
      {"no arguments", callModule({}, 0)},
      {"a numeric first argument", callModule({number(7)}, 0)},
      {"an unknown command", callModule({charRow("nosuchcommand")}, 1)},
      {"a command text with trailing characters", callModule({charRow("sf_mex_unlockX")}, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.result.outcome.failed) << c.what;
    EXPECT_EQ(c.result.outcome.error, "Unsuccessful command.") << c.what;
  }
}

TEST_F(MexEntryTest, NlhsZeroIsAMatlabLevelCall) {
  refhost::test::CommandResult answer = callModule({charRow("sf_get_check_sum")}, 0);
  ASSERT_FALSE(answer.outcome.failed) << answer.outcome.error;
  EXPECT_EQ(doublesOf(answer.result()),
            (std::vector<double>{4050858978.0, 365811183.0, 3260325278.0, 2647804772.0}));
}

TEST_F(MexEntryTest, NegativeNlhsIsABlockMethodCallWithTheFlagInTheFourthArgument) {
  Block block;
  refhost::Block::Outcome outcome = refhost::test::callBlock(block, 101);
  EXPECT_FALSE(outcome.failed);
  EXPECT_EQ(block.errorStatus(), "mdlInitializeSampleTimes in sfc_sf should never be called directly");
}

// A MEX call made while another runs inside an armed trap raises into its own call: the inner
// call ends as a MATLAB error, and the outer trap neither catches it nor loses its place.
TEST_F(MexEntryTest, ANestedCallNeverRaisesIntoTheOuterCallsTrap) {
  BlockConfig config;
  config.machineName = "Elsewhere";
  Block block(config);
  refhost::test::inMexCall([&] {
    quarvelin::TrapStateScope outerCall;
    bool continued = false;
    quarvelin::LandingPoint* outer = nullptr;
    int status = quarvelin::runProtected([&] {
      outer = quarvelin::currentLandingPoint();
      quarvelin::setTrapFlag(1);
      // flag 111: the untrapped lookup raises with no landing point armed in the inner call
      Block::Outcome inner = block.call(111);
      EXPECT_TRUE(inner.failed);
      EXPECT_EQ(inner.error,
                "The chart name Chart is not present in the compiled state machine. Cannot "
                "continue simulation.");
      EXPECT_EQ(quarvelin::currentLandingPoint(), outer);
      EXPECT_EQ(quarvelin::trapFlag(), 1);
      quarvelin::setTrapFlag(0);
      continued = true;
      quarvelin::raiseError("outer %s", "raise");
    });
    EXPECT_TRUE(continued);
    EXPECT_EQ(status, 1);
    EXPECT_STREQ(quarvelin::messageText(), "outer raise");
  });
}

// A trapped method of a nested call (flag 117) reports on its block and gives the outer trap back.
TEST_F(MexEntryTest, ATrappedMethodOfANestedCallReportsOnItsBlockAndKeepsTheOuterTrap) {
  BlockConfig config;
  config.machineName = "Elsewhere";
  Block block(config);
  block.methods().mdlStart = [](host::SimBlock*) {};  // as the host fills it before start
  refhost::test::inMexCall([&] {
    quarvelin::TrapStateScope outerCall;
    int status = quarvelin::runProtected([&] {
      quarvelin::LandingPoint* outer = quarvelin::currentLandingPoint();
      Block::Outcome inner = block.call(117);
      EXPECT_FALSE(inner.failed);
      EXPECT_EQ(quarvelin::currentLandingPoint(), outer);
    });
    EXPECT_EQ(status, 0);
  });
  EXPECT_EQ(block.errorStatus(),
            "The chart name Chart is not present in the compiled state machine. Cannot continue "
            "simulation.");
}

}  // namespace

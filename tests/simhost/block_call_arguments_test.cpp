// The block driver's call arguments: made at a block's first call, kept across its calls (so
// that a call costs the host no array), gone with a terminate call or with the block.
#include "tests/simhost/simhost_fixture.h"

namespace simhost_test {
namespace {

class BlockCallArgumentsTest : public SimhostTest {};

TEST_F(BlockCallArgumentsTest, KeptAcrossCallsUntilATerminate) {
  const int before = refhost::liveArrays();
  {
    refhost::Block block;
    block.methods().mdlSetDefaultPortDataTypes = [](host::SimBlock*) {};
    EXPECT_FALSE(block.call(132).failed);
    EXPECT_EQ(refhost::liveArrays(), before + 4) << "the four arguments, kept";
    const long allocations = refhost::allocationsSoFar();
    for (double flag : {132.0, 105.0, 132.0}) {
      refhost::Block::Outcome outcome = block.call(flag);
      EXPECT_FALSE(outcome.failed);
      EXPECT_EQ(outcome.reclaimedArrays, 0);
    }
    EXPECT_EQ(refhost::allocationsSoFar(), allocations) << "later calls make no array";
    EXPECT_EQ(refhost::liveArrays(), before + 4);
    // each call carries its own flag in the kept array
    EXPECT_FALSE(block.call(105).failed);
    EXPECT_EQ(block.errorStatus(), "Invalid flag encountered in simulink");
    EXPECT_FALSE(block.call(132).failed);
    EXPECT_EQ(block.errorStatus(), "");
    block.call(107);
    EXPECT_EQ(refhost::liveArrays(), before) << "a terminate call takes them along";
    block.call(105);
    EXPECT_EQ(refhost::liveArrays(), before + 4) << "made anew after a terminate";
  }
  EXPECT_EQ(refhost::liveArrays(), before) << "the block takes them along";
}

}  // namespace
}  // namespace simhost_test

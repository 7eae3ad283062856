// The chart lookup's not-present message: the path after its first "/", and its last 900
// characters with "..." once that part reaches 900.
#include <string>

#include "sfunction/sfunction.h"
#include "tests/support/module_test.h"

namespace {

using refhost::Block;
using refhost::BlockConfig;

class ChartLookupTest : public ModuleTest {};

// The message the lookup raises for a block with `path` that no chart answers.
std::string lookupMessage(const std::string& path) {
  BlockConfig config;
  config.path = path;
  config.chartFileNumber = 9;
  Block block(config);
  return refhost::test::trappedMessage([&] { quarvelin::lookUpChart(block.sim(), 117, 0); });
}

std::string plain(const std::string& name) {
  return "The chart name " + name +
         " is not present in the compiled state machine. Cannot continue simulation.";
}
std::string shortened(const std::string& end) {
  return "The chart name ..." + end +
         " is not present in the compiled state machine. Cannot continue simulation.";
}

TEST_F(ChartLookupTest, TheMessageNamesThePathAfterItsFirstSlash) {
  EXPECT_EQ(lookupMessage("model/sub/chart"), plain("sub/chart"));
  EXPECT_EQ(lookupMessage("chart"), plain("chart")) << "a path without a slash";
  EXPECT_EQ(lookupMessage("model/"), plain(""));
}

TEST_F(ChartLookupTest, FromNineHundredCharactersOnlyTheirLastNineHundredAreShown) {
  // a name of distinct characters, so that a wrong cut shows
  std::string name;
  for (int k = 0; name.size() < 1000; ++k) name += static_cast<char>('a' + k % 26);
  const std::string of899 = name.substr(0, 899);
  const std::string of900 = name.substr(0, 900);
  const std::string of901 = name.substr(0, 901);
  EXPECT_EQ(lookupMessage("m/" + of899), plain(of899));
  EXPECT_EQ(lookupMessage("m/" + of900), shortened(of900));
  EXPECT_EQ(lookupMessage("m/" + of901), shortened(of901.substr(1)));
}

TEST_F(ChartLookupTest, AnotherMachineIsNotTakenWhateverTheChartNumber) {
  for (double chart : {2.0, 3.0}) {
    BlockConfig config;
    config.path = "Quarvelin/Chart";
    config.machineName = "Quarvelin2";
    config.chartFileNumber = chart;
    Block block(config);
    refhost::Block::Outcome outcome = refhost::test::callBlock(block, 111);
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.error, plain("Chart"));
    EXPECT_EQ(block.checksum(0), 0u) << "a chart's set-up ran";
  }
}

}  // namespace

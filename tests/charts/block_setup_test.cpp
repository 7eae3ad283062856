// Chart block set-up at mdlSetWorkWidths: run-time parameters, code-generation behaviour, port
// reuse, option and flag bits and checksum words.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/charts/chart_block.h"

namespace {

using charts_test::ChartBlock;
using charts_test::ChartTest;

class BlockSetupTest : public ChartTest {};

std::vector<std::string> requests(refhost::Block& block) {
  std::vector<std::string> texts;
  for (const auto& r : block.serviceRequests())
    texts.push_back(std::to_string(r.code) + " " + std::to_string(r.value) +
                    (r.detail.empty() ? "" : " " + r.detail));
  return texts;
}

std::vector<std::string> runTimeParameterRequests(int count, int dialogCount) {
  std::vector<std::string> texts = {"0 " + std::to_string(dialogCount)};
  for (int i = 0; i < count; ++i)
    texts.push_back("32 0 dialogIndex=" + std::to_string(i) + " runTimeIndex=" + std::to_string(i) +
                    " name=p" + std::to_string(i + 1) + " dataTypeId=0");
  return texts;
}

std::vector<std::string> optimizationQueries() {
  std::vector<std::string> properties;
  for (const auto& call : refhost::sfCalls())
    if (!call.property.empty()) properties.push_back(call.property);
  return properties;
}

struct ChartWords {
  int chart;
  std::uint32_t words[4];
  int parameters;
};
constexpr ChartWords kCharts[] = {
    {2, {3826438274u, 3487432214u, 91808857u, 1928502774u}, 7},
    {3, {142874741u, 2120371782u, 2454471921u, 1264203607u}, 8},
};

// Simulation: the run-time parameters "p1".. by dialog index, the option and flag bits, the
// checksum words and the emptied derivatives slot; nothing asked of Stateflow.
TEST_F(BlockSetupTest, SimulationRegistersParametersAndStampsTheBlock) {
  for (const ChartWords& c : kCharts) {
    SCOPED_TRACE(c.chart);
    ChartBlock chart(c.chart);
    refhost::resetSimulationFunctionAnswers();
    const std::uint32_t flagsBefore = chart.block().blockFlags();
    for (int round = 0; round < 2; ++round) {
      chart.block().clearServiceRequests();
      EXPECT_EQ(chart.call(charts_test::kSetWorkWidths), "");
      EXPECT_EQ(requests(chart.block()), runTimeParameterRequests(c.parameters, c.parameters));
      for (int k = 0; k < 4; ++k) EXPECT_EQ(chart.block().checksum(k), c.words[k]);
      EXPECT_NE(chart.block().options() & (1u << 29), 0u);
      EXPECT_EQ(chart.block().blockFlags(), flagsBefore | 0x400u);
      EXPECT_EQ(chart.block().methods().mdlDerivatives, nullptr);
    }
    EXPECT_TRUE(refhost::sfCalls().empty());
    for (int port = 0; port < static_cast<int>(chart.block().config().inputWidths.size()); ++port)
      EXPECT_EQ(chart.block().inputOptimFlags(port), 0u);
    EXPECT_TRUE(chart.block().hostFaults().empty());
  }
}

// A block that asks for instance support gets service 197 with the byte 1.
TEST_F(BlockSetupTest, InstanceSupportSendsService197) {
  refhost::BlockConfig config = charts_test::chartConfig(2);
  config.instanceSupportWord = 3;
  ChartBlock chart(2, {}, config);
  EXPECT_EQ(chart.call(charts_test::kSetWorkWidths), "");
  EXPECT_EQ(requests(chart.block()).back(), "197 0 1");
}

// Code generation, not inlinable: the queries in their order, the services, bit 14 set and no
// port touched.
TEST_F(BlockSetupTest, CodeGenerationWithoutInlining) {
  refhost::BlockConfig config = charts_test::chartConfig(3);
  config.runMode = 2;
  config.buildKind = 3;
  ChartBlock chart(3, {}, config);
  refhost::resetSimulationFunctionAnswers();
  refhost::setOptimizationAnswer("gatewayCannotBeInlinedMultipleTimes", refhost::sfNumbers({1}));
  EXPECT_EQ(chart.call(charts_test::kSetWorkWidths), "");
  EXPECT_EQ(optimizationQueries(),
            (std::vector<std::string>{"chart_inlinable", "RTWCG", "gatewayCannotBeInlinedMultipleTimes",
                                      "dworkInfo", "machineDataVarInfo", "requiredStackSize"}));
  for (const auto& call : refhost::sfCalls())
    if (call.property == "chart_inlinable") {
      EXPECT_EQ(call.chartKey, "AuKP9AacyoLtEGdgLQ6ZNH");
    }
  auto expected = runTimeParameterRequests(8, 8);
  expected.insert(expected.end(), {"31 0", "92 1", "93 1", "98 1"});
  EXPECT_EQ(requests(chart.block()), expected);
  EXPECT_NE(chart.block().blockFlags() & 0x4000u, 0u);
  EXPECT_EQ(chart.block().blockFlags() & 0x100u, 0u);
  for (int port = 0; port < 5; ++port) EXPECT_EQ(chart.block().inputOptimFlags(port), 0u);
  EXPECT_TRUE(chart.block().hostFaults().empty());
}

// Inlinable: every input port marked reusable, the reuse queries made, bit 14 cleared; the
// code-generation bit follows RTWCG. External mode takes the same branch.
TEST_F(BlockSetupTest, InlinableChartMarksItsPorts) {
  for (int runMode : {2, 3}) {
    SCOPED_TRACE(runMode);
    refhost::BlockConfig config = charts_test::chartConfig(2);
    config.runMode = runMode;
    config.buildKind = 1;
    ChartBlock chart(2, {}, config);
    chart.block().setBlockFlags(chart.block().blockFlags() | 0x4000u);
    refhost::resetSimulationFunctionAnswers();
    refhost::setOptimizationAnswer("chart_inlinable", refhost::sfNumbers({1}));
    refhost::setOptimizationAnswer("RTWCG", refhost::sfNumbers({3}));
    EXPECT_EQ(chart.call(charts_test::kSetWorkWidths), "");
    for (int port = 0; port < 3; ++port) EXPECT_EQ(chart.block().inputOptimFlags(port), 1u);
    auto queries = optimizationQueries();
    EXPECT_EQ(std::vector<std::string>(queries.begin(), queries.begin() + 5),
              (std::vector<std::string>{"chart_inlinable", "RTWCG", "gatewayCannotBeInlinedMultipleTimes",
                                        "expressionable_inputs", "reusable_outputs"}));
    EXPECT_EQ(chart.block().blockFlags() & 0x4000u, 0u);
    EXPECT_NE(chart.block().blockFlags() & 0x100u, 0u);
    EXPECT_EQ(requests(chart.block())[8], "31 1");
  }
}

// Without a host service entry nothing is requested, and the one query whose answer only a
// service would take is not made.
TEST_F(BlockSetupTest, NoHostServiceEntryRequestsNothing) {
  refhost::BlockConfig config = charts_test::chartConfig(3);
  config.runMode = 2;
  config.buildKind = 1;
  config.hostServiceEntry = false;
  config.instanceSupportWord = 1;
  ChartBlock chart(3, {}, config);
  refhost::resetSimulationFunctionAnswers();
  EXPECT_EQ(chart.call(charts_test::kSetWorkWidths), "");
  EXPECT_TRUE(chart.block().serviceRequests().empty());
  for (const std::string& property : optimizationQueries())
    EXPECT_NE(property, "gatewayCannotBeInlinedMultipleTimes");
  for (int k = 0; k < 4; ++k) EXPECT_EQ(chart.block().checksum(k), kCharts[1].words[k]);
  EXPECT_TRUE(chart.block().hostFaults().empty());
}

}  // namespace

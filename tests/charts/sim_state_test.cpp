// A chart block's SimState: the raw cells, the info that describes them, the conversion
// through "sfprivate" and the restore with its checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/error_trap.h"
#include "charts/chart_framework.h"
#include "charts/chart_instances.h"
#include "tests/charts/chart_block.h"

namespace {

using charts_test::ChartBlock;
using charts_test::ChartTest;
using refhost::test::dimsOf;
using refhost::test::doublesOf;
using refhost::test::textOf;

class SimStateTest : public ChartTest {};

const quarvelin::ChartDescriptor& descriptorOf(int chart) {
  return chart == 2 ? quarvelin::c2_Quarvelin_descriptor : quarvelin::c3_Quarvelin_descriptor;
}

std::uint8_t& activeFlag(ChartBlock& chart) {
  return chart.chart() == 2 ? chart.c2().is_active_c2_Quarvelin : chart.c3().is_active_c3_Quarvelin;
}

// A save through flag 144 and a restore through flag 145 give back the outputs and the active
// flag exactly; event and parameters are not part of the state.
TEST_F(SimStateTest, SaveAndRestoreRoundTrip) {
  for (int number : {2, 3}) {
    SCOPED_TRACE(number);
    ChartBlock chart(number);
    chart.start();
    std::vector<std::vector<double>> saved;
    const int outputs = number == 2 ? 1 : 3;
    for (int port = 1; port <= outputs; ++port) {
      auto& signal = chart.block().output(port);
      for (std::size_t e = 0; e < signal.size(); ++e) signal[e] = port * 1.1 + e * -0.25 + 1e-17;
      saved.push_back(signal);
    }
    activeFlag(chart) = 1;
    EXPECT_EQ(chart.call(charts_test::kGetSimState), "");
    ASSERT_NE(chart.block().simStateSlot(), nullptr);

    for (int port = 1; port <= outputs; ++port)
      chart.block().output(port).assign(chart.block().output(port).size(), -9.0);
    activeFlag(chart) = 0;
    const std::int32_t event = 17;
    if (number == 2) chart.c2().currentEvent = event; else chart.c3().currentEvent = event;
    EXPECT_EQ(chart.call(charts_test::kSetSimState), "");
    for (int port = 1; port <= outputs; ++port) EXPECT_EQ(chart.block().output(port), saved[port - 1]);
    EXPECT_EQ(activeFlag(chart), 1);
    EXPECT_EQ(number == 2 ? chart.c2().currentEvent : chart.c3().currentEvent, event);
    EXPECT_EQ(number == 2 ? chart.c2().g : chart.c3().g, 9.81);
  }
}

// An output whose port has no signal (the block has fewer output ports, or the host provides
// none) is absent from the state: the save leaves its datum empty, the restore passes over it,
// even when the state holds a value for it, and writes the other data back; neither touches
// the missing port.
TEST_F(SimStateTest, OutputWithoutSignalIsAbsentFromTheState) {
  struct Case {
    const char* name;
    int chart;
    std::vector<int> outputWidths;
    std::vector<bool> outputHasSignal;
    std::vector<bool> present;  // per data output
  };
  const Case cases[] = {
      {"c3 with two output ports", 3, {1, 1}, {}, {true, false, false}},
      {"c3 without M23's signal", 3, {1, 1, 1, 2}, {true, true, false, true}, {true, false, true}},
      {"c3 without epsilt's signal", 3, {1, 1, 1, 2}, {true, true, true, false}, {true, true, false}},
      {"c2 without xt's signal", 2, {1, 4}, {true, false}, {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    refhost::BlockConfig config = charts_test::chartConfig(c.chart);
    config.outputWidths = c.outputWidths;
    config.outputHasSignal = c.outputHasSignal;
    ChartBlock chart(c.chart, {}, config);
    chart.start();
    const quarvelin::ChartDescriptor& d = descriptorOf(c.chart);
    auto fill = [&](double base) {
      for (int k = 0; k < d.outputCount; ++k) {
        if (!c.present[k]) continue;
        auto& signal = chart.block().output(k + 1);
        for (std::size_t e = 0; e < signal.size(); ++e) signal[e] = base + k + 0.25 * e;
      }
    };
    fill(1.5);
    activeFlag(chart) = 1;
    EXPECT_EQ(chart.call(charts_test::kGetSimState), "");
    const host::mxArray* state = chart.block().simStateSlot();
    ASSERT_NE(state, nullptr);
    for (int k = 0; k < d.outputCount; ++k) {
      const host::mxArray* datum = host::mxGetField(state, 0, d.outputs[k].name);
      EXPECT_EQ(datum != nullptr && !host::mxIsEmpty(datum), c.present[k]) << d.outputs[k].name;
    }

    fill(-7.0);
    activeFlag(chart) = 0;
    EXPECT_EQ(chart.call(charts_test::kSetSimState), "");
    for (int k = 0; k < d.outputCount; ++k) {
      if (!c.present[k]) continue;
      const auto& signal = chart.block().output(k + 1);
      for (std::size_t e = 0; e < signal.size(); ++e) EXPECT_EQ(signal[e], 1.5 + k + 0.25 * e);
    }
    EXPECT_EQ(activeFlag(chart), 1);

    // a state that holds a value for the missing datum too (saved where the port had its
    // signal): the restore passes over that datum and writes the others
    host::mxArray* whole = host::mxDuplicateArray(chart.block().simStateSlot());
    for (int k = 0; k < d.outputCount; ++k) {
      if (c.present[k]) continue;
      host::mxArray* value = host::mxCreateDoubleMatrix(d.outputs[k].width, 1, host::mxREAL);
      host::mxSetField(whole, 0, d.outputs[k].name, value);
    }
    chart.block().setSimStateSlot(whole);
    fill(-7.0);
    activeFlag(chart) = 0;
    EXPECT_EQ(chart.call(charts_test::kSetSimState), "");
    for (int k = 0; k < d.outputCount; ++k) {
      if (!c.present[k]) continue;
      const auto& signal = chart.block().output(k + 1);
      for (std::size_t e = 0; e < signal.size(); ++e) EXPECT_EQ(signal[e], 1.5 + k + 0.25 * e);
    }
    EXPECT_EQ(activeFlag(chart), 1);
    EXPECT_TRUE(chart.block().hostFaults().empty()) << chart.block().hostFaults().front();
  }
}

// The raw cells: one per saved datum, in order, with their classes and shapes.
TEST_F(SimStateTest, RawStateHoldsOneCellPerDatum) {
  ChartBlock chart(3);
  chart.start();
  chart.block().output(1) = {1.5};
  chart.block().output(2) = {-2.5};
  chart.block().output(3) = {3.25, 4.5};
  chart.c3().is_active_c3_Quarvelin = 1;
  auto outcome = refhost::runMexCall([&] {
    host::mxArray* raw = quarvelin::getRawSimState(descriptorOf(3), chart.instance());
    ASSERT_TRUE(host::mxIsCell(raw));
    EXPECT_EQ(dimsOf(raw), (std::vector<std::size_t>{4, 1}));
    const host::mxArray* cells[4];
    for (int k = 0; k < 4; ++k) cells[k] = host::mxGetCell(raw, k);
    EXPECT_EQ(doublesOf(cells[0]), std::vector<double>{1.5});
    EXPECT_EQ(doublesOf(cells[1]), std::vector<double>{-2.5});
    EXPECT_EQ(doublesOf(cells[2]), (std::vector<double>{3.25, 4.5}));
    EXPECT_EQ(dimsOf(cells[2]), (std::vector<std::size_t>{2, 1}));
    EXPECT_EQ(host::mxGetClassID(cells[3]), host::mxUINT8_CLASS);
    EXPECT_EQ(dimsOf(cells[3]), (std::vector<std::size_t>{1, 1}));
    EXPECT_EQ(*static_cast<std::uint8_t*>(host::mxGetData(cells[3])), 1);
    host::mxDestroyArray(raw);
  });
  EXPECT_FALSE(outcome.failed);
  refhost::test::expectNothingReclaimed(outcome);
}

// A cell of the wrong class or size fails with the import message naming its datum; the
// cells before it are written, it and the later ones keep their values, the raw array is
// gone either way.
TEST_F(SimStateTest, RestoreStopsAtTheFirstBadCell) {
  struct Case {
    int cell;
    const char* datum;
    const char* message;
  };
  const Case cases[] = {
      {0, "F12", "Class mismatch for variable 'F12'. Expected 'double', Actual 'int32'."},
      {2, "epsilt", "Size mismatch for MATLAB expression 'epsilt'. Expected = 1x2 Actual = 1x3"},
      {3, "is_active_c3_Quarvelin",
       "Class mismatch for variable 'is_active_c3_Quarvelin'. Expected 'uint8', Actual 'int32'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.datum);
    ChartBlock chart(3);
    chart.start();
    std::string message;
    auto outcome = refhost::runMexCall([&] {
      chart.block().output(1) = {1};
      chart.block().output(2) = {2};
      chart.block().output(3) = {3, 4};
      chart.c3().is_active_c3_Quarvelin = 1;
      host::mxArray* raw = quarvelin::getRawSimState(descriptorOf(3), chart.instance());
      host::mxArray* bad = c.cell == 2 ? refhost::test::doubleRow({7, 8, 9})
                                       : host::mxCreateNumericMatrix(1, 1, host::mxINT32_CLASS, host::mxREAL);
      host::mxDestroyArray(host::mxGetCell(raw, c.cell));
      host::mxSetCell(raw, c.cell, bad);
      // the state as it stands before the restore, different in every datum
      chart.block().output(1) = {-1};
      chart.block().output(2) = {-2};
      chart.block().output(3) = {-3, -4};
      chart.c3().is_active_c3_Quarvelin = 0;
      int status = quarvelin::runProtected(
          [&] { quarvelin::setRawSimState(descriptorOf(3), chart.instance(), raw); });
      EXPECT_EQ(status, 1);
      message = quarvelin::messageText();
    });
    EXPECT_FALSE(outcome.failed);
    refhost::test::expectNothingReclaimed(outcome);
    EXPECT_EQ(message, std::string("Stateflow Runtime Error (chart): ") + c.message);
    EXPECT_EQ(chart.block().output(1)[0], c.cell > 0 ? 1 : -1);
    EXPECT_EQ(chart.block().output(2)[0], c.cell > 1 ? 2 : -2);
    EXPECT_EQ(chart.block().output(3), c.cell > 2 ? (std::vector<double>{3, 4}) : (std::vector<double>{-3, -4}));
    EXPECT_EQ(chart.c3().is_active_c3_Quarvelin, 0);
  }
}

// Through the block: a saved state whose datum was changed to the wrong size ends the restore
// (untrapped) with the message naming the datum, and leaves nothing behind.
TEST_F(SimStateTest, RestoreOfAChangedStateNamesTheDatum) {
  ChartBlock chart(2);
  chart.start();
  EXPECT_EQ(chart.call(charts_test::kGetSimState), "");
  host::mxArray* state = chart.block().simStateSlot();
  ASSERT_TRUE(host::mxIsStruct(state));
  int field = host::mxGetFieldNumber(state, "xt");
  ASSERT_GE(field, 0);
  host::mxDestroyArray(host::mxGetFieldByNumber(state, 0, field));
  host::mxSetFieldByNumber(state, 0, field, refhost::test::doubleRow({1, 2}));
  chart.block().output(1) = {5, 6, 7, 8};
  refhost::Block::Outcome outcome = chart.block().call(charts_test::kSetSimState);
  EXPECT_TRUE(outcome.failed);
  EXPECT_NE(outcome.error.find("Size mismatch for MATLAB expression 'xt'"), std::string::npos)
      << outcome.error;
  EXPECT_EQ(outcome.reclaimedArrays, 0);
  EXPECT_EQ(chart.block().output(1), (std::vector<double>{5, 6, 7, 8}));
}

// A failing conversion is raised with its own text after the arguments are destroyed.
TEST_F(SimStateTest, FailingConversionIsReported) {
  struct Case {
    double flag;
    const char* command;
  };
  for (const Case& c : {Case{charts_test::kGetSimState, "chart_simctx_raw2high"},
                        Case{charts_test::kSetSimState, "chart_simctx_high2raw"}}) {
    SCOPED_TRACE(c.command);
    ChartBlock chart(3);
    chart.start();
    EXPECT_EQ(chart.call(charts_test::kGetSimState), "");
    refhost::setSfprivateFailure(c.command, "conversion refused");
    refhost::Block::Outcome outcome = chart.block().call(c.flag);
    refhost::setSfprivateFailure(c.command, "");
    EXPECT_TRUE(outcome.failed);
    const std::string text = std::string("Stateflow Internal Error: \nError calling '") + c.command + "'.\n";
    EXPECT_GE(outcome.error.size(), text.size());
    EXPECT_EQ(outcome.error.substr(outcome.error.size() - text.size()), text) << outcome.error;
    EXPECT_EQ(outcome.reclaimedArrays, 0);
  }
}

// The info: the chart's check sum, then the var-info decoded into one element per raw cell;
// a fresh struct on every call.
TEST_F(SimStateTest, InfoDescribesTheRawCells) {
  struct Case {
    int chart;
    std::vector<double> checkSum;
    std::vector<std::string> names;
    std::vector<double> types, sources;
  };
  const Case cases[] = {
      {2, {1438067201, 1608888574, 11814766, 2015744724}, {"xt", "is_active_c2_Quarvelin"}, {1, 8}, {5, 0}},
      {3, {2417197405, 822560610, 330940192, 488982940},
       {"F12", "M23", "epsilt", "is_active_c3_Quarvelin"}, {1, 1, 1, 8}, {19, 20, 22, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chart);
    auto outcome = refhost::runMexCall([&] {
      host::mxArray* info = quarvelin::chartSimStateInfo(descriptorOf(c.chart));
      host::mxArray* again = quarvelin::chartSimStateInfo(descriptorOf(c.chart));
      EXPECT_NE(info, again);
      EXPECT_TRUE(refhost::test::sameArray(info, again));
      host::mxDestroyArray(again);
      ASSERT_EQ(host::mxGetNumberOfFields(info), 2);
      EXPECT_STREQ(host::mxGetFieldNameByNumber(info, 0), "chartChecksum");
      EXPECT_STREQ(host::mxGetFieldNameByNumber(info, 1), "varInfo");
      const host::mxArray* checkSum = host::mxGetField(info, 0, "chartChecksum");
      EXPECT_EQ(dimsOf(checkSum), (std::vector<std::size_t>{1, 4}));
      EXPECT_EQ(doublesOf(checkSum), c.checkSum);
      const host::mxArray* varInfo = host::mxGetField(info, 0, "varInfo");
      EXPECT_EQ(dimsOf(varInfo), (std::vector<std::size_t>{1, c.names.size()}));
      const char* fields[] = {"type", "srcId", "name", "auxInfo"};
      ASSERT_EQ(host::mxGetNumberOfFields(varInfo), 4);
      for (int f = 0; f < 4; ++f) EXPECT_STREQ(host::mxGetFieldNameByNumber(varInfo, f), fields[f]);
      for (std::size_t k = 0; k < c.names.size(); ++k) {
        EXPECT_EQ(textOf(host::mxGetField(varInfo, k, "name")), c.names[k]);
        EXPECT_EQ(host::mxGetScalar(host::mxGetField(varInfo, k, "type")), c.types[k]);
        EXPECT_EQ(host::mxGetScalar(host::mxGetField(varInfo, k, "srcId")), c.sources[k]);
      }
      host::mxDestroyArray(info);
    });
    EXPECT_FALSE(outcome.failed) << outcome.error;
    refhost::test::expectNothingReclaimed(outcome);
  }
}

}  // namespace

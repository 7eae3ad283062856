// Run k of a study carried out in this process: the row of the run that `quarvelin simulate`
// makes of the same options, the same again after the module's reload, nothing left alive.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "bindings/reference/reference_host.h"
#include "simulator/json.h"
#include "sweep/run_row.h"
#include "sweep/study.h"
#include "tests/cli/tool_support.h"

namespace {

std::vector<std::string> cellsOf(const std::string& row) {
  std::vector<std::string> cells;
  std::stringstream in(row.substr(0, row.size() - 1));
  std::string c;
  while (std::getline(in, c, ',')) cells.push_back(c);
  if (!row.empty() && row[row.size() - 2] == ',') cells.push_back("");
  return cells;
}

TEST(RunRow, ARunsRowHoldsTheSummaryThatSimulateGivesOfTheSameRun) {
  sweep::Study study = sweep::parseStudy(
      R"({"base": {"t-end": 0.3, "trajectory": "rest-to-rest", "f12-limit": 30},
          "vary": [{"parameter": "m3", "block": "plant", "values": [0.5, 2]},
                   {"parameter": "mii", "block": "both", "values": [0.1, 0.3]}]})",
      "s.json");
  const int arrays = refhost::liveArrays();
  sweep::RunOutcome first = sweep::runRow(study, 3);
  sweep::RunOutcome again = sweep::runRow(study, 3);
  EXPECT_EQ(first.row, again.row);  // the reload leaves nothing of the run before
  EXPECT_EQ(first.leakedArrays + first.leakedAllocations + first.reclaimedArrays, 0);
  EXPECT_EQ(refhost::liveArrays(), arrays);
  EXPECT_EQ(first.status, "completed");
  EXPECT_NE(sweep::runRow(study, 0).row, first.row);

  // the same run on the command line
  const std::string dir = clitest::freshDirectory("run-row");
  clitest::writeFile(dir + "/p.json", R"({"mii": 0.3, "plant": {"m3": 2}})");
  clitest::ToolRun run = clitest::runTool({"simulate", "--json", "--no-plot", "--no-progress",
                                           "--t-end", "0.3", "--trajectory", "rest-to-rest",
                                           "--f12-limit", "30", "--params", dir + "/p.json",
                                           "--out", dir});
  ASSERT_EQ(run.status, 0) << run.err;
  auto summary = simulator::json::parse(run.out);
  ASSERT_TRUE(summary);
  const std::vector<std::string> columns = sweep::resultColumns(study);
  const std::vector<std::string> cells = cellsOf(first.row);
  ASSERT_EQ(cells.size(), columns.size()) << first.row;
  EXPECT_EQ(cells[0], "3");
  EXPECT_EQ(cells[1], "2");
  EXPECT_EQ(cells[2], "0.3");
  std::size_t compared = 0;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::string& name = columns[i];
    const std::size_t dot = name.find('.');
    const simulator::json::Value* metrics = summary->find("metrics");
    const simulator::json::Value* value = nullptr;
    if (name == "status") value = summary->find("status");
    else if (name == "steps") value = summary->find("steps");
    else if (name == "end_time") value = summary->find("time")->find("end");
    else if (name == "work" || name == "absolute_energy") value = metrics->find(name);
    else if (dot != std::string::npos && metrics->find(name.substr(0, dot)))
      value = metrics->find(name.substr(0, dot))->find(name.substr(dot + 1));
    if (!value) continue;
    ++compared;
    SCOPED_TRACE(name);
    if (value->isString()) EXPECT_EQ(cells[i], value->text);
    else if (value->isNull()) EXPECT_EQ(cells[i], "");
    else EXPECT_EQ(*simulator::json::parseNumberToken(cells[i]), value->number);  // the same bits
  }
  EXPECT_EQ(cells.back(), std::to_string(static_cast<long>(
                              *simulator::json::numberOf(*summary->find("singular_systems")))));
  // every column but the run, its two values and singular_warnings is one of the summary's
  EXPECT_EQ(compared, columns.size() - 4);

}

}  // namespace

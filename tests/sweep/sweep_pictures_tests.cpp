// sweep.png's kind follows the study: a plot against one parameter, a heat map of two grids,
// one panel per parameter otherwise; and no file when there is nothing to draw.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "sweep/results_file.h"
#include "sweep/study.h"
#include "sweep/sweep_pictures.h"
#include "tests/cli/tool_support.h"

namespace {

// Width and height from a PNG's header chunk.
std::pair<int, int> pngSize(const std::string& bytes) {
  // The size lies in bytes 16 to 23, behind the 8-byte signature and the length and type of the
  // first chunk, so 24 bytes are needed. Anything else gives 0 by 0, which matches no expected
  // size.
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  auto word = [&](std::size_t at) {
    // PNG numbers have their highest byte first: 0, 0, 3, 132 is 3 * 256 + 132 = 900. Each char
    // goes through uint8_t because a negative one would otherwise fill the upper bits with ones.
    return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
  };
  return {static_cast<int>(word(16)), static_cast<int>(word(20))};
}

// A table of the study's runs whose metric is `metric(values)`.
template <typename Metric>
sweep::ResultTable tableOf(const sweep::Study& study, Metric metric) {
  // Cells are pushed in the order of the column names: the run, the varied parameters as the study
  // lists them, then the metric. The metric arrives as text, so a caller can also leave the cell
  // blank.
  sweep::ResultTable table;
  table.columns = {"run"};
  for (const auto& v : study.varied) table.columns.push_back(v.column());
  table.columns.push_back("x12.rms");
  for (long long k = 0; k < study.runCount; ++k) {
    std::vector<double> values = sweep::valuesOfRun(study, k);
    std::vector<std::string> row{std::to_string(k)};
    for (double v : values) row.push_back(std::to_string(v));
    row.push_back(metric(values));
    table.rows.push_back(row);
  }
  return table;
}

TEST(SweepPictures, TheKindOfPictureFollowsTheVariedParameters) {
  const std::string dir = clitest::freshDirectory("pictures");
  // The size tells the kinds apart. The last study has two grids and a sampled parameter, 2 * 2 *
  // 3 = 12 runs, and gets the panels.
  struct Case {
    const char* study;
    std::pair<int, int> size;
  } cases[] = {
      {R"({"vary": [{"parameter": "m3", "block": "plant", "values": [0.25, 0.5, 1, 2]}]})", {900, 640}},
      {R"({"vary": [{"parameter": "m3", "block": "plant", "values": [2, 0.5, 1]},
                    {"parameter": "b", "block": "plant", "range": {"from": 0.1, "to": 1, "count": 4, "scale": "log"}}]})",
       {900, 700}},
      {R"({"vary": [{"parameter": "m3", "block": "plant", "values": [0.5, 1]},
                    {"parameter": "b", "block": "controller", "values": [0.5, 1]},
                    {"parameter": "mii", "block": "both", "sample": {"law": "uniform", "low": 0, "high": 0.2}}],
           "samples": 3})",
       {1400, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.study);
    sweep::Study study = sweep::parseStudy(c.study, "s.json");
    const std::string path = dir + "/sweep.png";
    // The cases share one path; without the removal a picture left by the case before could be
    // measured in place of a missing one.
    std::filesystem::remove(path);
    std::string why = sweep::writeSweepPicture(
        study, tableOf(study, [](const std::vector<double>& v) { return std::to_string(v[0] * v[0]); }),
        "x12.rms", path);
    ASSERT_EQ(why, "");
    EXPECT_EQ(pngSize(clitest::readFile(path)), c.size);
  }
  // nothing finite to draw: no file, and the reason
  sweep::Study study = sweep::parseStudy(cases[0].study, "s.json");
  const std::string path = dir + "/empty.png";
  std::string why = sweep::writeSweepPicture(
      study, tableOf(study, [](const std::vector<double>&) { return std::string(); }), "x12.rms", path);
  // The same study drew a picture in the loop, so only the blank metric cells can be the reason
  // here.
  EXPECT_NE(why.find("no point to draw"), std::string::npos) << why;
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace

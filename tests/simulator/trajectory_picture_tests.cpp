// The run's picture: drawn from the recorded steps as a PNG where this build draws, and written
// through a temporary file that never stays behind.
#include "simulator/trajectory_picture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "simulator/file_output.h"

namespace {

// A fresh, empty directory of this test program's own under the temporary directory.
std::string freshDirectory(const std::string& name) {
  const std::filesystem::path p = std::filesystem::temp_directory_path() /
                                  ("quarvelin_simulator_tests_" + std::to_string(::getpid())) / name;
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p.string();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(TrajectoryPicture, DrawsTheRecordedStepsWithTheirMarkers) {
  simulator::TrajectoryPicture picture(0, 2);
  simulator::TrajectoryRow row;
  for (int k = 0; k <= 2000; ++k) {
    row.t = k * 1e-3;
    row.y[0] = std::sin(row.t);
    row.demand.qd[0] = std::sin(row.t) + 0.01;
    row.F12 = k < 20 ? 100 : std::cos(row.t);  // an initial peak that the drive's scale leaves out
    row.M23 = 0.1 * row.t;
    picture.add(row);
  }
  simulator::BlockParameters before, after;
  after.plant.values[simulator::Parameters::indexOf("m3")] = 1;
  picture.addParameterChange(1, before, after);
  picture.addStop(1.5);
  std::vector<unsigned char> png;
  const std::string why = picture.draw("a test run", png);
  simulator::TrajectoryPicture::releaseCaches();  // as simulate does, so that no leak checker sees them
  if (!simulator::TrajectoryPicture::available()) {
    EXPECT_EQ(why, "this build does not draw the picture (it has no cairo)");
    EXPECT_TRUE(png.empty());
    return;
  }
  ASSERT_EQ(why, "");
  ASSERT_GT(png.size(), 10000u);
  EXPECT_EQ(std::string(png.begin(), png.begin() + 8), "\x89PNG\r\n\x1a\n");
}

TEST(TrajectoryPicture, SavesThePictureOrSaysWhyThereIsNone) {
  const std::string dir = freshDirectory("saved");
  simulator::TrajectoryPicture picture(0, 1);
  simulator::TrajectoryRow row;
  for (int k = 0; k <= 100; ++k) {
    row.t = k * 1e-2;
    row.F12 = row.t;
    picture.add(row);
  }
  const std::string png = dir + "/trajectory.png", missing = dir + "/missing/trajectory.png";
  if (!simulator::TrajectoryPicture::available()) {
    EXPECT_EQ(picture.save("a run", png), simulator::TrajectoryPicture::unavailableReason(png));
    EXPECT_FALSE(std::filesystem::exists(png));
    return;
  }
  EXPECT_EQ(picture.save("a run", png), "");
  EXPECT_EQ(readFile(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(picture.save("a run", missing), "cannot write '" + missing + "': " +
                                                std::strerror(ENOENT) + ", so there is no " + missing);
}

// A change as the label names it: alike in every block that reads the name, or by block.
TEST(TrajectoryPicture, LabelsAParameterChangeByTheBlocksItChanged) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, double>> controller, plant;  // the values after
    std::string label;
  };
  const std::vector<Case> cases = {
      {"nothing new", {}, {}, "parameters set again"},
      {"both blocks alike", {{"m3", 1}}, {{"m3", 1}}, "m3 = 1"},
      {"the plant alone", {}, {{"b", 1}}, "plant: b = 1"},
      {"the controller alone", {{"m3", 1}}, {}, "controller: m3 = 1"},
      {"the two differently", {{"m3", 1}}, {{"m3", 2}}, "controller: m3 = 1; plant: m3 = 2"},
      {"alike and alone", {{"m3", 1}, {"g", 9.8}}, {{"m3", 1}, {"g", 9.8}, {"b", 1}},
       "g = 9.8, m3 = 1; plant: b = 1"},
      {"l3, which only the controller reads", {{"l3", 0.6}}, {{"l3", 0.6}}, "l3 = 0.6"},
      {"l3 in the plant's set, which it does not read", {}, {{"l3", 0.6}}, "parameters set again"},
  };
  auto set = [](simulator::Parameters& p, const char* name, double value) {
    p.values[simulator::Parameters::indexOf(name)] = value;
  };
  for (const Case& c : cases) {
    simulator::BlockParameters before, after;
    for (const auto& [name, value] : c.controller) set(after.controller, name, value);
    for (const auto& [name, value] : c.plant) set(after.plant, name, value);
    EXPECT_EQ(simulator::parameterChangeLabel(before, after), c.label) << c.what;
  }
  // the label says what each block gets new, not where the two end up alike
  simulator::BlockParameters before, after;
  set(before.plant, "m3", 2);
  EXPECT_EQ(simulator::parameterChangeLabel(before, after), "plant: m3 = 0.5");
}

TEST(TrajectoryPicture, WritesThroughATemporaryFileAndSaysWhenItCannot) {
  const std::string dir = freshDirectory("picture");
  // no temporary file (.NAME.tmp-PID-RANDOM) is left beside the picture, written or not
  auto noTemporaryFiles = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      if (entry.path().filename().string().find(".tmp-") != std::string::npos) return false;
    return true;
  };
  const std::vector<unsigned char> bytes = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
  EXPECT_EQ(simulator::writePicture(dir + "/a.png", bytes), "");
  EXPECT_EQ(readFile(dir + "/a.png"), std::string(bytes.begin(), bytes.end()));
  EXPECT_TRUE(noTemporaryFiles());
  // a directory where the file should be, and a folder that is not there
  std::filesystem::create_directories(dir + "/taken.png/inside");
  EXPECT_EQ(simulator::writePicture(dir + "/taken.png", bytes).rfind("cannot write '" + dir + "/taken.png': ", 0), 0u);
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/taken.png/inside"));
  EXPECT_TRUE(noTemporaryFiles());
  EXPECT_EQ(simulator::writePicture(dir + "/missing/b.png", bytes),
            "cannot write '" + dir + "/missing/b.png': " + std::strerror(ENOENT));
  // an earlier picture stays whole when the new one cannot be written
  simulator::files::failOperationAt(2, EIO);
  EXPECT_EQ(simulator::writePicture(dir + "/a.png", {1, 2, 3}),
            "cannot write '" + dir + "/a.png': " + std::strerror(EIO));
  simulator::files::failOperationAt(0, 0);
  EXPECT_EQ(readFile(dir + "/a.png"), std::string(bytes.begin(), bytes.end()));
  EXPECT_TRUE(noTemporaryFiles());
}

}  // namespace

// sweep.csv: its header, refusing a file it would overwrite, resuming one (a torn last row cut
// off, another study's or version's file refused), and its lock.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "simulator/version.h"
#include "sweep/results_file.h"
#include "sweep/study.h"
#include "tests/cli/tool_support.h"

namespace {

using clitest::freshDirectory;
using clitest::readFile;
using clitest::writeFile;

// Four runs, 0 to 3, with m3 at 1, 2, 3 and 4, so a row that starts "1,2," is run 1 with its value
// 2.
const char* kStudy = R"({"base": {"t-end": 0.1}, "vary": [{"parameter": "m3", "block": "plant", "values": [1, 2, 3, 4]}]})";

// Both answers of one open: the message, empty on success, and whether the refusal is the input's
// fault.
struct Opened {
  std::string error;
  bool badInput = false;
};

Opened openIn(sweep::ResultsFile& file, const std::string& dir, const sweep::Study& study,
              sweep::OpenMode mode) {
  Opened o;
  o.error = file.open(dir, study, mode, o.badInput);
  return o;
}

TEST(ResultsFile, ItsHeaderRecordsTheVersionTheStudysHashAndTheColumns) {
  sweep::Study study = sweep::parseStudy(kStudy, "s.json");
  const std::string header = sweep::headerText(study);
  // Sixteen hex digits and the closing null; %016llx keeps leading zeros, so the hash has the same
  // width for every study.
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(study.hash));
  // rfind from position 0 can match nowhere but at the start, so this asks that the header begins
  // with the line.
  EXPECT_EQ(header.rfind(std::string("# quarvelin sweep, version ") + simulator::projectVersion() +
                             ", study fnv1a64:" + hash + "\n",
                         0),
            0u)
      << header;
  EXPECT_NE(header.find("\nrun,plant.m3,status,steps,end_time,x12.rms,x12.max_abs,"), std::string::npos);
  EXPECT_NE(header.find("first varied parameter slowest"), std::string::npos);
}

TEST(ResultsFile, AnExistingSweepIsRefusedResumedOrStartedAnewAsAsked) {
  const std::string dir = freshDirectory("results-modes");
  sweep::Study study = sweep::parseStudy(kStudy, "s.json");
  const std::string path = dir + "/sweep.csv";
  {
    sweep::ResultsFile file;
    // Each step has its own block, so the file object is gone, and its hold on the folder with it,
    // before the next one opens the same folder.
    ASSERT_EQ(openIn(file, dir, study, sweep::OpenMode::fresh).error, "");
    EXPECT_EQ(file.finishedRuns(), 0);
    ASSERT_TRUE(file.appendRow("0,1,completed\n"));
    ASSERT_TRUE(file.appendRow("1,2,completed\n"));
  }
  // a killed sweep's torn last row
  writeFile(path, readFile(path) + "2,3,compl");
  {
    sweep::ResultsFile file;
    Opened o = openIn(file, dir, study, sweep::OpenMode::fresh);
    EXPECT_TRUE(o.badInput);
    EXPECT_NE(o.error.find("--resume continues it, --force starts it anew"), std::string::npos) << o.error;
  }
  {
    sweep::ResultsFile file;
    ASSERT_EQ(openIn(file, dir, study, sweep::OpenMode::resume).error, "");
    // Rows 0 and 1 end in a newline and count; "2,3,compl" does not, so run 2 is still to be done.
    EXPECT_EQ(file.finishedRuns(), 2);
    ASSERT_TRUE(file.appendRow("2,3,completed\n"));
  }
  // Had the torn text stayed, the appended row would have been joined to it as
  // "2,3,compl2,3,completed".
  EXPECT_EQ(readFile(path), sweep::headerText(study) + "0,1,completed\n1,2,completed\n2,3,completed\n");
  {
    sweep::ResultsFile file;
    ASSERT_EQ(openIn(file, dir, study, sweep::OpenMode::force).error, "");
    EXPECT_EQ(file.finishedRuns(), 0);
  }
  EXPECT_EQ(readFile(path), sweep::headerText(study));
}

TEST(ResultsFile, ResumingAnotherStudysOrVersionsFileIsBadInput) {
  const std::string dir = freshDirectory("results-other");
  sweep::Study study = sweep::parseStudy(kStudy, "s.json");
  const std::string path = dir + "/sweep.csv";
  std::string text = sweep::headerText(study) + "0,1,completed\n";
  // Each file differs from a good one in one respect where it can: a space after the study's text
  // is enough to change its hash, the second keeps all from ", study" on so that the version alone
  // is wrong, and the last jumps from run 0 to run 2 where run 1 is due.
  struct Case {
    std::string file;
    std::string says;
  } cases[] = {
      {sweep::headerText(sweep::parseStudy(std::string(kStudy) + " ", "s.json")) + "0,1,completed\n",
       "belongs to another study"},
      {"# quarvelin sweep, version 0.0.1" + text.substr(text.find(", study")), "written by version 0.0.1"},
      {"t,x12\n0,1\n", "is not a sweep's results file"},
      {sweep::headerText(study) + "0,1,completed\n2,3,completed\n", "a row that is not run 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    writeFile(path, c.file);
    sweep::ResultsFile file;
    Opened o = openIn(file, dir, study, sweep::OpenMode::resume);
    EXPECT_TRUE(o.badInput);
    EXPECT_NE(o.error.find(c.says), std::string::npos) << o.error;
    // A resume may cut a torn row off, so the checks have to come before any change to the file.
    EXPECT_EQ(readFile(path), c.file);  // left as it was
  }
}

TEST(ResultsFile, ASecondWriterOfTheSameFolderIsRefusedWhileTheFirstHoldsIt) {
  const std::string dir = freshDirectory("results-lock");
  sweep::Study study = sweep::parseStudy(kStudy, "s.json");
  sweep::ResultsFile first, second;
  ASSERT_EQ(openIn(first, dir, study, sweep::OpenMode::fresh).error, "");
  // Resume mode, because a fresh open would be refused for the existing file whether or not the
  // folder was held. Both objects live in this one process, so the lock must also work between two
  // holders in the same process.
  Opened o = openIn(second, dir, study, sweep::OpenMode::resume);
  // A busy folder is not bad input: the same call can succeed once the first writer is gone.
  EXPECT_FALSE(o.badInput);
  EXPECT_NE(o.error.find("is in use by another run"), std::string::npos) << o.error;
}

}  // namespace

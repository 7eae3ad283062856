// The checked writers: whole files through synced temporary files, append-only rows, the
// output directory's lock, the result stream, and the operations made to fail on purpose.
#include "simulator/file_output.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace files = simulator::files;
namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writePlainFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The names in `dir`, sorted.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh directory per test, and no fault left armed after it.
class FileOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (fs::temp_directory_path() /
            ("quarvelin_file_output_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    files::failOperationAt(0, 0);
    files::limitSpace(-1);
    files::redirectResults(-1);
    fs::remove_all(dir_);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(FileOutput, AWholeFileAppearsOnlyOnceCommittedAndLeavesNoTemporaryFile) {
  writePlainFile(path("out.csv"), "old\n");
  files::WholeFile file;
  ASSERT_TRUE(file.open(path("out.csv"))) << file.error();
  // the temporary file is recognisable by its name, beside the file
  std::string temporary = fs::path(file.temporaryPath()).filename().string();
  EXPECT_EQ(temporary.rfind(".out.csv.tmp-" + std::to_string(::getpid()) + "-", 0), 0u) << temporary;
  std::string big(200000, 'x');  // more than the buffer: written through as well
  EXPECT_TRUE(file.write("new "));
  EXPECT_TRUE(file.write(big));
  EXPECT_TRUE(file.write("\n"));
  EXPECT_EQ(readFile(path("out.csv")), "old\n");  // nothing in place before the commit
  ASSERT_TRUE(file.commit()) << file.error();
  EXPECT_EQ(readFile(path("out.csv")), "new " + big + "\n");
  EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"out.csv"});
}

TEST_F(FileOutput, AnAbandonedFileLeavesTheOldOneAsItWas) {
  writePlainFile(path("point.json"), "old");
  {
    files::WholeFile file;
    ASSERT_TRUE(file.open(path("point.json")));
    file.write("half of a new one");
  }  // gone without a commit, as on an early stop
  EXPECT_EQ(readFile(path("point.json")), "old");
  EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"point.json"});
}

TEST_F(FileOutput, EachFailedOperationKeepsTheOldFileAndNamesTheFile) {
  // a clean write counts its operations: open, write, sync, close, rename
  writePlainFile(path("f.txt"), "old");
  files::resetOperationCount();
  ASSERT_EQ(files::writeWholeFile(path("f.txt"), "new"), "");
  const long operations = files::operationsSoFar();
  EXPECT_EQ(operations, 5);
  for (long n = 1; n <= operations; ++n) {
    writePlainFile(path("f.txt"), "old");
    files::failOperationAt(n, EIO);
    std::string error = files::writeWholeFile(path("f.txt"), "new");
    EXPECT_EQ(error, "cannot write '" + path("f.txt") + "': " + std::strerror(EIO)) << n;
    EXPECT_EQ(readFile(path("f.txt")), "old") << n;
    EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"f.txt"}) << n;
  }
  files::failOperationAt(0, 0);
  EXPECT_EQ(files::writeWholeFile(path("f.txt"), "new"), "");
  EXPECT_EQ(readFile(path("f.txt")), "new");
}

TEST_F(FileOutput, AFullFileSystemCutsTheWriteAndKeepsTheOldFile) {
  const std::string text(100000, 'y');
  for (long long space : {0LL, 1LL, 65535LL, 65536LL, 99999LL}) {
    writePlainFile(path("f.txt"), "old");
    files::limitSpace(space);
    std::string error = files::writeWholeFile(path("f.txt"), text);
    EXPECT_EQ(error, "cannot write '" + path("f.txt") + "': " + std::strerror(ENOSPC)) << space;
    EXPECT_EQ(readFile(path("f.txt")), "old") << space;
    EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"f.txt"}) << space;
  }
  files::limitSpace(100000);
  EXPECT_EQ(files::writeWholeFile(path("f.txt"), text), "");
  EXPECT_EQ(readFile(path("f.txt")), text);
}

TEST_F(FileOutput, FilesThatCannotBeMadeAreRefusedAtOpen) {
  files::WholeFile file;
  EXPECT_FALSE(file.open(path("no/such/folder/f.txt")));
  EXPECT_EQ(file.error().rfind("cannot write '" + path("no/such/folder/f.txt") + "': ", 0), 0u)
      << file.error();
  files::WholeFile onDirectory;
  EXPECT_FALSE(onDirectory.open(dir_));
  EXPECT_EQ(onDirectory.error(), "cannot write '" + dir_ + "': " + std::strerror(EISDIR));
  EXPECT_FALSE(onDirectory.write("x"));
  EXPECT_FALSE(onDirectory.commit());
}

TEST_F(FileOutput, TemporaryFilesOfGoneProcessesAreRemovedOthersKept) {
#ifdef _WIN32
  // a process that is gone: Windows numbers processes by multiples of 4, so no process has
  // this number; alive: this one
  const long child = 1000003;
  const long living = ::getpid();
#else
  // a process that is gone: a child that has exited and been waited for
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  const long living = ::getppid();
#endif
  const std::string gone = ".f.csv.tmp-" + std::to_string(child) + "-abcdefgh";
  const std::string alive = ".f.csv.tmp-" + std::to_string(living) + "-abcdefgh";
  const std::string other = ".g.csv.tmp-" + std::to_string(child) + "-abcdefgh";
  for (const std::string& name : {gone, alive, other, std::string(".f.csv.tmp-x-y")})
    writePlainFile(path(name), "left");
  ASSERT_EQ(files::writeWholeFile(path("f.csv"), "new"), "");
  std::vector<std::string> expected = {alive, ".f.csv.tmp-x-y", other, "f.csv"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(namesIn(dir_), expected);
}

TEST_F(FileOutput, AppendedRowsAreWholeEvenAfterACutOrAFailure) {
  // a row cut by a killed run is taken off when the file is opened again
  writePlainFile(path("rows.csv"), "a,b\n1,2\n3,");
  files::AppendFile rows;
  ASSERT_TRUE(rows.open(path("rows.csv"))) << rows.error();
  EXPECT_EQ(readFile(path("rows.csv")), "a,b\n1,2\n");
  EXPECT_TRUE(rows.appendRow("3,4\n"));
  // a row that does not fit is taken back whole
  files::limitSpace(3);
  EXPECT_FALSE(rows.appendRow("5,6\n"));
  EXPECT_EQ(rows.error(), "cannot write '" + path("rows.csv") + "': " + std::strerror(ENOSPC));
  files::limitSpace(-1);
  EXPECT_EQ(readFile(path("rows.csv")), "a,b\n1,2\n3,4\n");
  files::failOperationAt(2, EIO);  // the sync after the write
  EXPECT_FALSE(rows.appendRow("7,8\n"));
  EXPECT_EQ(readFile(path("rows.csv")), "a,b\n1,2\n3,4\n");
  EXPECT_TRUE(rows.close());
  files::AppendFile again;
  ASSERT_TRUE(again.open(path("rows.csv")));
  EXPECT_TRUE(again.appendRow("9,10\n"));
  EXPECT_TRUE(again.close());
  EXPECT_EQ(readFile(path("rows.csv")), "a,b\n1,2\n3,4\n9,10\n");
}

TEST_F(FileOutput, ASecondLockOnTheDirectoryIsRefusedUntilTheFirstGoes) {
  files::DirectoryLock first;
  ASSERT_TRUE(first.acquire(dir_)) << first.error();
  files::DirectoryLock second;
  EXPECT_FALSE(second.acquire(dir_));
  EXPECT_EQ(second.error(), "'" + dir_ + "' is in use by another run (its lock file " +
                                (fs::path(dir_) / ".quarvelin.lock").string() + " is held)");
  first.release();
  EXPECT_TRUE(second.acquire(dir_)) << second.error();
  files::DirectoryLock nowhere;
  EXPECT_FALSE(nowhere.acquire(path("no/such")));
  EXPECT_EQ(nowhere.error().rfind("cannot make the lock file", 0), 0u) << nowhere.error();
}

TEST_F(FileOutput, ResultsThatCannotBeWrittenAreKeptAsAFailure) {
#ifdef _WIN32
  // no full device here: a descriptor open for reading refuses every write
  writePlainFile(path("read-only.txt"), "");
  int full = ::open(path("read-only.txt").c_str(), O_RDONLY);
  const int expected = EBADF;
#else
  int full = ::open("/dev/full", O_WRONLY);
  const int expected = ENOSPC;
#endif
  ASSERT_GE(full, 0);
  files::redirectResults(full);
  EXPECT_EQ(files::resultsError(), "");
  EXPECT_FALSE(files::writeResults("a line\n"));
  EXPECT_EQ(files::resultsError(), std::string("standard output: ") + std::strerror(expected));
  EXPECT_FALSE(files::writeResults("another\n"));  // the first failure stays
  ::close(full);

#ifdef _WIN32
  int sink = ::open(path("results.txt").c_str(), O_WRONLY | O_CREAT | O_BINARY, 0644);
#else
  int sink = ::open(path("results.txt").c_str(), O_WRONLY | O_CREAT, 0644);
#endif
  files::redirectResults(sink);
  files::failOperationAt(2, EIO);
  EXPECT_TRUE(files::writeResults("one\n"));
  EXPECT_FALSE(files::writeResults("two\n"));
  EXPECT_EQ(files::resultsError(), std::string("standard output: ") + std::strerror(EIO));
  ::close(sink);
  EXPECT_EQ(readFile(path("results.txt")), "one\n");
}

}  // namespace

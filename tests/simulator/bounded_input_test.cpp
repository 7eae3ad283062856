// The bounded readers: whole files up to a size, lines up to a length, read errors named.
#include "simulator/bounded_input.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace input = simulator::input;
using Result = input::LineReader::Result;

// A file of `text` that lives as long as the object.
struct ScratchFile {
  explicit ScratchFile(const std::string& text) {
    path = (std::filesystem::temp_directory_path() /
            ("quarvelin_bounded_input_" + std::to_string(::getpid()) + "_" + std::to_string(++count)))
               .string();
    std::ofstream(path, std::ios::binary) << text;
  }
  ~ScratchFile() { std::filesystem::remove(path); }
  std::string path;
  static inline int count = 0;
};

struct Read {
  Result result;
  std::string line;
  bool ended;
};

std::vector<Read> allLines(const std::string& text, std::size_t lineLimit, long long total = -1) {
  ScratchFile file(text);
  int fd = ::open(file.path.c_str(), O_RDONLY);
  input::LineReader reader(fd, lineLimit, total);
  std::vector<Read> out;
  for (;;) {
    Read r{};
    r.result = reader.next(r.line);
    r.ended = reader.lastLineEnded();
    out.push_back(r);
    if (r.result == Result::End || r.result == Result::Failed) break;
  }
  ::close(fd);
  return out;
}

TEST(LineReader, LinesUpToTheLimitAndALastLineWithoutItsEnd) {
  std::string longLine(100000, 'a');  // across several reads of the buffer
  auto lines = allLines("one\n\n" + longLine + "\nlast", 200000);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].line, "one");
  EXPECT_EQ(lines[1].line, "");
  EXPECT_EQ(lines[2].line, longLine);
  EXPECT_TRUE(lines[2].ended);
  EXPECT_EQ(lines[3].result, Result::Line);
  EXPECT_EQ(lines[3].line, "last");
  EXPECT_FALSE(lines[3].ended);
  EXPECT_EQ(lines[4].result, Result::End);
}

TEST(LineReader, ALineOverTheLimitIsSkippedAndTheNextOnesRead) {
  auto lines = allLines("short\n" + std::string(70000, 'b') + "\nafter\n" + std::string(11, 'c'), 10);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].line, "short");
  EXPECT_EQ(lines[1].result, Result::TooLong);
  EXPECT_EQ(lines[1].line, "");
  EXPECT_EQ(lines[2].result, Result::Line);
  EXPECT_EQ(lines[2].line, "after");
  EXPECT_EQ(lines[3].result, Result::TooLong);
  EXPECT_EQ(lines[4].result, Result::End);
}

TEST(LineReader, AnInputThatCannotBeReadIsAFailureNotAnEnd) {
#ifdef _WIN32
  // a descriptor open for writing only: every read fails
  ScratchFile file("");
  int fd = ::open(file.path.c_str(), O_WRONLY);
  const int expected = EBADF;
#else
  int fd = ::open("/", O_RDONLY);  // a directory: every read fails
  const int expected = EISDIR;
#endif
  ASSERT_GE(fd, 0);
  input::LineReader reader(fd, 100);
  std::string line;
  EXPECT_EQ(reader.next(line), Result::Failed);
  EXPECT_EQ(reader.error(), std::strerror(expected));
  ::close(fd);
  // and so is one that goes past its total
  auto lines = allLines("0123456789\n0123456789\n", 100, 15);
  EXPECT_EQ(lines.back().result, Result::Failed);
  EXPECT_EQ(lines.size(), 1u);
}

TEST(ReadWholeFile, AFileUpToItsLimitAndNotOneByteMore) {
  ScratchFile file("12345");
  std::string text, error;
  EXPECT_TRUE(input::readWholeFile(file.path, 5, text, error));
  EXPECT_EQ(text, "12345");
  EXPECT_FALSE(input::readWholeFile(file.path, 4, text, error));
  EXPECT_EQ(error, "'" + file.path + "' is larger than 4 bytes");
  EXPECT_EQ(text, "");
#ifndef _WIN32
  // a device that never ends
  EXPECT_FALSE(input::readWholeFile("/dev/zero", 1 << 20, text, error));
  EXPECT_EQ(error, "'/dev/zero' is larger than 1048576 bytes");
#endif
  EXPECT_FALSE(input::readWholeFile("/no/such/file", 10, text, error));
  EXPECT_EQ(error, std::string("cannot read '/no/such/file': ") + std::strerror(ENOENT));
  // a directory: Windows refuses to open it for reading, POSIX systems to read it
  EXPECT_FALSE(input::readWholeFile("/", 10, text, error));
#ifdef _WIN32
  EXPECT_EQ(error, std::string("cannot read '/': ") + std::strerror(EACCES));
#else
  EXPECT_EQ(error, std::string("cannot read '/': ") + std::strerror(EISDIR));
#endif
}

}  // namespace

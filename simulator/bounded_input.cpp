// Whole files read up to a size and lines up to a length, with every read error named.
#include "simulator/bounded_input.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace simulator::input {
namespace {
#ifdef _WIN32
// Without text translation on Windows, the bytes counted against the limit are the file's own
// bytes.
constexpr int kBinary = O_BINARY;
#else
constexpr int kBinary = 0;
#endif
}  // namespace

bool readWholeFile(const std::string& path, std::size_t limit, std::string& text,
                   std::string& error) {
  text.clear();
  int fd = ::open(path.c_str(), O_RDONLY | kBinary);
  if (fd < 0) {
    error = "cannot read '" + path + "': " + std::strerror(errno);
    return false;
  }
  char chunk[1 << 16];
  bool ok = true;
  for (;;) {
    auto got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = "cannot read '" + path + "': " + std::strerror(errno);
      ok = false;
      break;
    }
    if (got == 0) break;
    // The check comes before the append, so text never grows past the limit. With a limit of
    // 100000 and reads of 65536, a second full chunk would make 131072 and is refused; a file of
    // exactly limit bytes passes.
    if (text.size() + static_cast<std::size_t>(got) > limit) {
      error = "'" + path + "' is larger than " + std::to_string(limit) + " bytes";
      ok = false;
      break;
    }
    text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (!ok) text.clear();
  return ok;
}

LineReader::LineReader(int fd, std::size_t lineLimit, long long totalLimit)
    : fd_(fd), lineLimit_(lineLimit), totalLimit_(totalLimit) {}

// Called once next() has used up the buffer, because the new bytes overwrite it from the start.
// The end and an error are both remembered, so later calls return false without reading again.
bool LineReader::fill() {
  if (atEnd_ || !error_.empty()) return false;
  begin_ = end_ = 0;
  for (;;) {
    auto got = ::read(fd_, buffer_, sizeof buffer_);
    if (got < 0) {
      if (errno == EINTR) continue;
      error_ = std::strerror(errno);
      return false;
    }
    if (got == 0) {
      atEnd_ = true;
      return false;
    }
    total_ += got;
    // The total counts bytes read, not lines handed out: the chunk that crosses it is dropped
    // whole, along with any complete lines in it.
    if (totalLimit_ >= 0 && total_ > totalLimit_) {
      error_ = "larger than " + std::to_string(totalLimit_) + " bytes";
      return false;
    }
    end_ = static_cast<std::size_t>(got);
    return true;
  }
}

LineReader::Result LineReader::next(std::string& line) {
  line.clear();
  bool tooLong = false, any = false;
  for (;;) {
    if (begin_ == end_ && !fill()) {
      if (!error_.empty()) return Result::Failed;
      // the end: a last line without its line end still counts
      if (!any) return Result::End;
      lastLineEnded_ = false;
      return tooLong ? Result::TooLong : Result::Line;
    }
    any = true;
    const char* start = buffer_ + begin_;
    const void* found = std::memchr(start, '\n', end_ - begin_);
    std::size_t take = found ? static_cast<std::size_t>(static_cast<const char*>(found) - start)
                             : end_ - begin_;
    if (!tooLong) {
      // A line may arrive in several pieces, so the sum is tested. The line end is not counted:
      // with a limit of 5, "abcde" passes and "abcdef" is too long. Scanning then goes on to the
      // line end without storing, so the next call starts on a new line.
      if (line.size() + take > lineLimit_) {
        tooLong = true;
        line.clear();
      } else {
        line.append(start, take);
      }
    }
    begin_ += take;
    if (found) {
      ++begin_;
      lastLineEnded_ = true;
      return tooLong ? Result::TooLong : Result::Line;
    }
  }
}

}  // namespace simulator::input

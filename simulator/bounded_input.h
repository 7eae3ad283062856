// What the tool reads, bounded: whole files up to a size, lines up to a length, each failure
// named rather than taken for the end of the input.
#pragma once

#include <cstddef>
#include <string>

namespace simulator::input {

// The largest --params or --load-state file, and the longest line of `step`'s input.
inline constexpr std::size_t kMaxJsonFileBytes = std::size_t{4} << 20;
inline constexpr std::size_t kMaxStepLineBytes = std::size_t{1} << 20;
// The longest line of a trajectory CSV, and its largest size.
inline constexpr std::size_t kMaxCsvLineBytes = std::size_t{1} << 16;
inline constexpr std::size_t kMaxCsvFileBytes = std::size_t{1} << 30;

// Reads the file `path` whole into `text` if it holds at most `limit` bytes (a device or pipe
// that never ends included). False with `error` ("cannot read 'P': REASON", "'P' is larger
// than N bytes") otherwise.
bool readWholeFile(const std::string& path, std::size_t limit, std::string& text,
                   std::string& error);

// The lines of a descriptor, each at most `lineLimit` bytes, the whole at most `totalLimit`.
class LineReader {
 public:
  enum class Result {
    Line,     // `line` holds the next line, without its line end
    TooLong,  // the next line is longer than the limit: skipped up to its end
    End,      // nothing more
    Failed,   // the input could not be read (error()), or went past its total limit
  };
  // Reads `fd` (not closed here).
  explicit LineReader(int fd, std::size_t lineLimit, long long totalLimit = -1);
  Result next(std::string& line);
  // Whether the last line read ended with a line end (a file cut short does not).
  bool lastLineEnded() const { return lastLineEnded_; }
  const std::string& error() const { return error_; }

 private:
  bool fill();
  int fd_;
  std::size_t lineLimit_;
  long long totalLimit_;
  long long total_ = 0;
  char buffer_[1 << 16];
  std::size_t begin_ = 0, end_ = 0;
  bool atEnd_ = false;
  bool lastLineEnded_ = true;
  std::string error_;
};

}  // namespace simulator::input

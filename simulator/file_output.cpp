// Whole files through synced temporary files, append-only rows, directory locks and the
// checked result stream, all through one door to the operating system that can fail on
// purpose.
#include "simulator/file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace simulator::files {
namespace {

// --- the door: each operation counts, and the injected fault or the full file system answers
// before the system is asked
long operationCount = 0;
long failAt = 0;
int failError = EIO;
long long spaceLeft = -1;

// Answers the injected errno for the next operation, or 0 to go ahead.
int injected() {
  ++operationCount;
  if (failAt > 0 && --failAt == 0) return failError;
  return 0;
}

#ifdef _WIN32
constexpr int kBinary = O_BINARY;
int processId() { return _getpid(); }
bool processAlive(long pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  bool alive = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return alive;
}
int systemSync(int fd) { return _commit(fd); }
int systemRename(const char* from, const char* to) {
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  errno = EACCES;
  return -1;
}
void syncDirectory(const std::string&) {}  // MOVEFILE_WRITE_THROUGH has flushed the rename
int truncateTo(int fd, long long size) { return _chsize_s(fd, size) == 0 ? 0 : -1; }
#else
constexpr int kBinary = 0;
int processId() { return static_cast<int>(::getpid()); }
bool processAlive(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }
int systemSync(int fd) { return ::fsync(fd); }
int systemRename(const char* from, const char* to) { return std::rename(from, to); }
int truncateTo(int fd, long long size) { return ::ftruncate(fd, static_cast<off_t>(size)); }
void syncDirectory(const std::string& directory) {
  // the rename is durable once the directory is synced; a directory that cannot be opened
  // for it (some file systems) leaves the rename as the system keeps it
  int fd = ::open(directory.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}
#endif

int doOpen(const char* path, int flags, int mode) {
  if (int e = injected()) return errno = e, -1;
  return ::open(path, flags | kBinary, mode);
}

// Writes all of `bytes` (a short write is continued); answers 0 or the errno. A file's writes
// take from the simulated file system's space; standard output's do not.
int doWriteAll(int fd, const char* bytes, std::size_t size, bool toFile = true) {
  while (size > 0) {
    if (int e = injected()) return e;
    std::size_t chunk = size;
    bool full = false;
    if (toFile && spaceLeft >= 0 && static_cast<long long>(chunk) > spaceLeft) {
      chunk = static_cast<std::size_t>(spaceLeft);
      full = true;
    }
    if (chunk == 0 && full) return ENOSPC;
    auto written = ::write(fd, bytes, static_cast<unsigned>(chunk));
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (toFile && spaceLeft >= 0) spaceLeft -= written;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

// Starts the system's write-back of `length` bytes from `offset` without waiting for it, so
// that the sync at the commit finds most of a large file already on its way to the disk. Only
// a hint: the commit's sync still makes the file durable, so it is no operation of the door and
// its failure is ignored.
void startWriteBack(int fd, long long offset, long long length) {
#ifdef __linux__
  ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
  (void)fd, (void)offset, (void)length;
#endif
}

int doSync(int fd) {
  if (int e = injected()) return e;
  return systemSync(fd) == 0 ? 0 : errno;
}

int doClose(int fd) {
  int e = injected();
  // the descriptor is released even when the close is made to fail
  int result = ::close(fd);
  if (e) return e;
  return result == 0 ? 0 : errno;
}

int doRename(const std::string& from, const std::string& to) {
  if (int e = injected()) return e;
  return systemRename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::string directoryOf(const std::string& path) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

std::string temporaryPrefix(const std::string& path) {
  return "." + std::filesystem::path(path).filename().string() + ".tmp-";
}

std::string randomSuffix() {
  static std::mt19937_64 generator(
      std::random_device{}() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  static const char* const kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  for (int k = 0; k < 8; ++k) out += kLetters[generator() % 36];
  return out;
}

std::string systemReason(int error) { return std::strerror(error); }

constexpr std::size_t kBufferSize = 1 << 16;
// the written bytes handed to the system's write-back in pieces of this size
constexpr long long kWriteBackPiece = 1 << 18;

}  // namespace

void failOperationAt(long n, int error) {
  failAt = n;
  failError = error;
}
long operationsSoFar() { return operationCount; }
void resetOperationCount() { operationCount = 0; }
void limitSpace(long long bytes) { spaceLeft = bytes; }

void removeStaleTemporaries(const std::string& path) {
  std::string prefix = temporaryPrefix(path);
  std::error_code ec;
  std::filesystem::directory_iterator entries(directoryOf(path), ec), end;
  for (; !ec && entries != end; entries.increment(ec)) {
    std::string name = entries->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    // .NAME.tmp-PID-RANDOM: removed once the process that made it is gone
    std::size_t dash = name.find('-', prefix.size());
    std::string digits = name.substr(prefix.size(), dash == std::string::npos ? 0 : dash - prefix.size());
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    long pid = std::stol(digits);
    if (pid == processId() || processAlive(pid)) continue;
    std::error_code ignored;
    std::filesystem::remove(entries->path(), ignored);
  }
}

// --- WholeFile

bool WholeFile::fail(const char* what, int error) {
  if (error_.empty()) error_ = "cannot " + std::string(what) + " '" + path_ + "': " + systemReason(error);
  return false;
}

bool WholeFile::open(const std::string& path) {
  abandon();
  path_ = path;
  error_.clear();
  buffer_.clear();
  // the rename would replace whatever is there: only a regular file (or nothing) may be
  std::error_code ec;
  std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (std::filesystem::is_directory(status)) return fail("write", EISDIR);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    error_ = "cannot write '" + path_ + "': not a regular file";
    return false;
  }
  written_ = writtenBack_ = 0;
  removeStaleTemporaries(path);
  std::string stem = (std::filesystem::path(directoryOf(path)) / temporaryPrefix(path)).string() +
                     std::to_string(processId()) + "-";
  for (int attempt = 0; attempt < 16; ++attempt) {
    temporary_ = stem + randomSuffix();
    fd_ = doOpen(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd_ >= 0) {
      buffer_.reserve(kBufferSize);
      return true;
    }
    if (errno != EEXIST) break;
  }
  int error = errno;
  temporary_.clear();
  return fail("write", error);
}

bool WholeFile::drain() {
  if (buffer_.empty()) return true;
  int error = doWriteAll(fd_, buffer_.data(), buffer_.size());
  if (!error) wrote(buffer_.size());
  buffer_.clear();
  return error == 0 || fail("write", error);
}

void WholeFile::wrote(std::size_t bytes) {
  written_ += static_cast<long long>(bytes);
  if (written_ - writtenBack_ < kWriteBackPiece) return;
  startWriteBack(fd_, writtenBack_, written_ - writtenBack_);
  writtenBack_ = written_;
}

bool WholeFile::write(std::string_view bytes) {
  if (fd_ < 0 || failed()) return false;
  if (buffer_.size() + bytes.size() > kBufferSize && !drain()) return false;
  if (bytes.size() >= kBufferSize) {
    int error = doWriteAll(fd_, bytes.data(), bytes.size());
    if (!error) wrote(bytes.size());
    return error == 0 || fail("write", error);
  }
  buffer_.append(bytes);
  return true;
}

bool WholeFile::commit() {
  if (fd_ < 0) return failed() ? false : fail("write", EBADF);
  if (!failed()) drain();
  if (!failed()) {
    if (int error = doSync(fd_)) fail("write", error);
  }
  int error = doClose(fd_);
  fd_ = -1;
  if (error) fail("write", error);
  if (!failed()) {
    if (int renameError = doRename(temporary_, path_)) fail("write", renameError);
  }
  if (failed()) {
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
    temporary_.clear();
    return false;
  }
  temporary_.clear();
  syncDirectory(directoryOf(path_));
  return true;
}

void WholeFile::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
  }
  temporary_.clear();
  buffer_.clear();
}

std::string writeWholeFile(const std::string& path, std::string_view bytes) {
  WholeFile file;
  if (file.open(path) && file.write(bytes) && file.commit()) return "";
  return file.error();
}

// --- AppendFile

bool AppendFile::fail(const char* what, int error) {
  if (error_.empty()) error_ = "cannot " + std::string(what) + " '" + path_ + "': " + systemReason(error);
  return false;
}

bool AppendFile::open(const std::string& path) {
  close();
  path_ = path;
  error_.clear();
  fd_ = doOpen(path.c_str(), O_RDWR | O_CREAT, 0644);
  if (fd_ < 0) return fail("open", errno);
  struct stat info;
  if (::fstat(fd_, &info) != 0) return fail("open", errno);
  size_ = static_cast<long long>(info.st_size);
  // a row cut by a killed run: back to the end of the last whole row
  long long end = size_;
  char c = '\n';
  while (end > 0) {
    if (::lseek(fd_, static_cast<off_t>(end - 1), SEEK_SET) < 0 || ::read(fd_, &c, 1) != 1)
      return fail("read", errno ? errno : EIO);
    if (c == '\n') break;
    --end;
  }
  if (end != size_) {
    if (truncateTo(fd_, end) != 0) return fail("repair", errno);
    size_ = end;
  }
  if (::lseek(fd_, static_cast<off_t>(size_), SEEK_SET) < 0) return fail("open", errno);
  return true;
}

bool AppendFile::appendRow(std::string_view row) {
  if (fd_ < 0) return fail("write", EBADF);
  int error = doWriteAll(fd_, row.data(), row.size());
  if (!error) error = doSync(fd_);
  if (error) {
    // the part of the row that got through is taken back; the file ends at a row again
    if (truncateTo(fd_, size_) == 0)
      ::lseek(fd_, static_cast<off_t>(size_), SEEK_SET);
    return fail("write", error);
  }
  size_ += static_cast<long long>(row.size());
  return true;
}

bool AppendFile::close() {
  if (fd_ < 0) return true;
  int error = doClose(fd_);
  fd_ = -1;
  return error == 0 || fail("write", error);
}

// --- DirectoryLock

bool DirectoryLock::acquire(const std::string& directory, const std::string& lockName) {
  release();
  error_.clear();
  std::string path = (std::filesystem::path(directory) / lockName).string();
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | kBinary, 0644);
  if (fd_ < 0) {
    error_ = "cannot make the lock file '" + path + "': " + systemReason(errno);
    return false;
  }
#ifdef _WIN32
  OVERLAPPED whole{};
  bool held = LockFileEx(reinterpret_cast<HANDLE>(_get_osfhandle(fd_)),
                         LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole);
  int error = held ? 0 : EWOULDBLOCK;
#else
  bool held = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  int error = held ? 0 : errno;
#endif
  if (held) return true;
  ::close(fd_);
  fd_ = -1;
  if (error == EWOULDBLOCK)
    error_ = "'" + directory + "' is in use by another run (its lock file " + path + " is held)";
  else
    error_ = "cannot lock '" + path + "': " + systemReason(error);
  return false;
}

void DirectoryLock::release() {
  // the lock goes with the descriptor; the lock file stays for the next run
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// --- standard output

namespace {
int resultFd = 1;
bool standardOutputClosed = false;
std::string resultFailure;
}  // namespace

void guardStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
#ifdef _WIN32
    bool open = _get_osfhandle(fd) != -1;
#else
    bool open = ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
#endif
    if (open) continue;
    if (fd == 1) standardOutputClosed = true;
#ifdef _WIN32
    int placeholder = ::open("NUL", fd == 0 ? O_RDONLY : O_WRONLY);
#else
    int placeholder = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
#endif
    if (placeholder >= 0 && placeholder != fd) {
      ::dup2(placeholder, fd);
      ::close(placeholder);
    }
  }
}

bool writeResults(std::string_view bytes) {
  if (!resultFailure.empty()) return false;
  if (resultFd == 1 && standardOutputClosed) {
    resultFailure = "standard output: " + systemReason(EBADF);
    return false;
  }
  int error = doWriteAll(resultFd, bytes.data(), bytes.size(), false);
  if (error) resultFailure = "standard output: " + systemReason(error);
  return error == 0;
}

std::string resultsError() { return resultFailure; }

void redirectResults(int fd) {
  resultFd = fd < 0 ? 1 : fd;
  resultFailure.clear();
}

}  // namespace simulator::files

// Every byte the tool writes: whole files through a synced temporary file renamed into place,
// append-only files of whole rows, a lock on an output directory, the checked result stream,
// and the one door to the operating system where write faults are injected for the tests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace simulator::files {

// --- fault injection: every open, write, flush, sync, close and rename below goes through one
// door, which can make the n-th of them fail (as SQLite's test VFS does)
// The n-th file operation from now (1-based) fails with `error` (an errno value); 0: off.
void failOperationAt(long n, int error);
// Counts every file operation since the last reset.
long operationsSoFar();
void resetOperationCount();
// A full file system: after `bytes` more bytes written (a write is cut where the space ends),
// every write fails with ENOSPC; negative: unlimited.
void limitSpace(long long bytes);

// A whole file written to `.NAME.tmp-PID-RANDOM` beside it and renamed over NAME only once it
// is complete and synced, so that NAME is either its old contents or all of the new ones.
// Writes are buffered; the first failure is kept and every later call is a no-op.
class WholeFile {
 public:
  WholeFile() = default;
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;
  ~WholeFile() { abandon(); }

  // Removes what killed runs left for `path`, then creates the temporary file. False (and
  // error()) when it cannot be created.
  bool open(const std::string& path);
  // Appends bytes (buffered); false once anything has failed.
  bool write(std::string_view bytes);
  // Writes what is buffered, syncs and closes the temporary file, renames it over the path and
  // syncs the directory. False (the temporary file removed, the old file untouched) when any
  // step failed.
  bool commit();
  // Closes and removes the temporary file; the old file stays as it was.
  void abandon();

  bool isOpen() const { return fd_ >= 0; }
  bool failed() const { return !error_.empty(); }
  // "cannot write 'PATH': REASON" for the first failure, "" while none.
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }
  const std::string& temporaryPath() const { return temporary_; }

 private:
  bool drain();
  // Counts bytes that reached the file; every 256 KiB of them is handed to the system's
  // write-back at once (Linux), so that the commit's sync has little left to wait for.
  void wrote(std::size_t bytes);
  bool fail(const char* what, int error);

  int fd_ = -1;
  long long written_ = 0, writtenBack_ = 0;
  std::string path_, temporary_, buffer_, error_;
};

// Writes `bytes` as the whole file `path` (through WholeFile); answers "" or the error.
std::string writeWholeFile(const std::string& path, std::string_view bytes);

// A file that grows by whole rows and is resumed: rows are appended with one write each and
// synced; a row that could not be written whole is cut off again, so that the file only ever
// ends at a row's end.
class AppendFile {
 public:
  AppendFile() = default;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile() { close(); }

  // Opens (creating) `path` for appending; a last row without its line end, left by a killed
  // run, is cut off. False (and error()) when it cannot be opened.
  bool open(const std::string& path);
  // Appends one row (`row` must end with '\n') and syncs; false (the row taken back) on a
  // failure.
  bool appendRow(std::string_view row);
  // Closes the file; false when the close failed.
  bool close();
  const std::string& error() const { return error_; }

 private:
  bool fail(const char* what, int error);
  int fd_ = -1;
  long long size_ = 0;
  std::string path_, error_;
};

// An exclusive lock on an output directory (the lock file `.quarvelin.lock` in it), held until
// the object goes. A second holder is refused at once, not kept waiting.
class DirectoryLock {
 public:
  DirectoryLock() = default;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock() { release(); }

  // Takes the lock (the lock file `lockName` in `directory`: runs that write different files
  // of one directory may lock them apart); false and error() ("'DIR' is in use by another run"
  // or why the lock file cannot be made) when it cannot.
  bool acquire(const std::string& directory, const std::string& lockName = ".quarvelin.lock");
  void release();
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

// Removes the temporary files `.NAME.tmp-PID-*` beside `path` whose process is gone.
void removeStaleTemporaries(const std::string& path);

// --- standard output: results are written through here and checked; the first failure is
// kept (a closed or full standard output, a broken pipe)
// Makes sure descriptors 0, 1 and 2 are open (on /dev/null) so that no file the tool opens
// takes their place; a closed standard output is remembered as a failure of it.
void guardStandardStreams();
// Writes `bytes` to standard output (or the descriptor given to redirectResults); false once
// a write has failed.
bool writeResults(std::string_view bytes);
// "" while every result was written, else why not ("standard output: No space left on device").
std::string resultsError();
// For the tests: results go to `fd` instead (-1: standard output again), the kept failure is
// cleared.
void redirectResults(int fd);

}  // namespace simulator::files

// Runs `quarvelin serve` as a child process for the tests: its URL, its workers, its stop.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace servertest {

class ServerProcess {
 public:
  // Starts `quarvelin serve ARGS` with TMPDIR set to a fresh directory of its own and reads
  // the first line of its standard output; started() says whether a URL came.
  explicit ServerProcess(const std::vector<std::string>& args);
  ~ServerProcess();

  bool started() const { return !url_.empty(); }
  const std::string& url() const { return url_; }
  const std::string& host() const { return host_; }  // as in the URL: "127.0.0.1", "[::1]"
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& temporaryDirectory() const { return tmp_; }

  // The processes whose parent is the server (its workers).
  std::vector<pid_t> workers() const;
  // Waits until a worker is running; 0 when none came within `limit`.
  pid_t waitForWorker(std::chrono::milliseconds limit) const;
  // Waits until no worker is left and the server's temporary directory is empty.
  bool waitUntilIdle(std::chrono::milliseconds limit) const;
  // Sends `signal` and waits for the exit; answers the exit status (-1: it did not exit).
  int stop(int signal);
  // What the server wrote on standard error so far.
  std::string standardError() const;

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string url_, host_, tmp_, errFile_;
  int port_ = 0;
};

// The entries of a directory.
std::vector<std::string> entriesOf(const std::string& directory);

}  // namespace servertest

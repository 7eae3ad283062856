// One run in a worker process started from the server's own binary: spawned without a shell,
// watched for its time bound, its client and the server's stop, always reaped.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "server/private_directory.h"

namespace server {

struct WorkerOutcome {
  enum class Kind {
    Exited,       // exitStatus holds its status
    Signalled,    // it died of signalNumber (a crash)
    TimedOut,     // killed at the time bound
    ClientGone,   // killed because the client closed its connection
    Stopping,     // killed because the server is stopping
    NotStarted,   // the process could not be started
    TooMuchOutput // killed because it wrote more than the bound
  };
  Kind kind = Kind::NotStarted;
  int exitStatus = -1;
  int signalNumber = 0;
  std::string standardOutput;
  std::string standardError;  // its last part, for the usage line
};

struct WorkerWatch {
  std::chrono::steady_clock::duration timeLimit;
  std::function<bool()> clientGone;          // polled while the worker runs
  const std::atomic<bool>* stopping = nullptr;
  std::size_t outputLimit = 16u << 20;       // bytes of standard output
};

// Runs `executable` with `arguments` (argv[1]...) in `directory` as its working directory,
// standard input from /dev/null, its output captured, no descriptor of the server inherited,
// in a process group of its own with default signal handling. Kills (SIGKILL) and reaps it
// when the watch says so; the outcome says why it ended.
WorkerOutcome runWorker(const std::string& executable, const std::vector<std::string>& arguments,
                        const PrivateDirectory& directory, const WorkerWatch& watch);

}  // namespace server

// Worker processes of the tool's binary for a study's runs, and the worker's loop.
#include "sweep/local_workers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "simulator/json.h"

extern char** environ;

namespace sweep {
namespace {

struct Worker {
  pid_t pid = -1;
  int toWorker = -1;    // its standard input
  int fromWorker = -1;  // its standard output
  std::string pending;  // bytes of an unfinished line
  std::vector<long long> outstanding;  // runs handed over, in order, not yet back
  bool exited = false;
};

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Starts one worker with its standard input and output on new pipes; false when it cannot.
bool spawnWorker(const WorkerCommand& command, Worker& worker) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return false;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return false;
  }
  std::vector<std::string> argv{"quarvelin"};
  argv.insert(argv.end(), command.arguments.begin(), command.arguments.end());
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // the other workers' pipes and the results file stay out of it
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int failed = posix_spawn(&pid, command.executable.c_str(), &actions, &attributes,
                           pointers.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (failed) {
    ::close(in[1]);
    ::close(out[0]);
    return false;
  }
  worker.pid = pid;
  worker.toWorker = in[1];
  worker.fromWorker = out[0];
  return true;
}

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// How a reaped worker ended, for the message.
std::string endOf(int status) {
  if (WIFSIGNALED(status)) return "died of signal " + std::to_string(WTERMSIG(status)) +
                                  " (" + strsignal(WTERMSIG(status)) + ")";
  if (WIFEXITED(status)) return "ended with exit status " + std::to_string(WEXITSTATUS(status));
  return "ended";
}

// Parses "RUN WALL ROW" (ROW without its line end); false for anything else.
bool parseResult(const std::string& line, RunResult& result) {
  const std::size_t first = line.find(' ');
  const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
  if (second == std::string::npos) return false;
  char* end = nullptr;
  result.run = std::strtoll(line.c_str(), &end, 10);
  if (end != line.c_str() + first) return false;
  auto wall = simulator::json::parseNumberToken(line.substr(first + 1, second - first - 1));
  if (!wall) return false;
  result.wallSeconds = *wall;
  result.row = line.substr(second + 1) + "\n";
  return true;
}

}  // namespace

std::string runOnWorkers(const WorkerCommand& command, long long first, long long end,
                         const std::function<bool(const RunResult&)>& onResult) {
  const long long total = end - first;
  if (total <= 0) return "";
  const int jobs = static_cast<int>(std::max<long long>(1, std::min<long long>(command.jobs, total)));
  // a batch small enough that the runs spread evenly, large enough to keep each worker busy
  const long long batch = std::clamp<long long>(total / (static_cast<long long>(jobs) * 16), 1, 8);

  // a worker that dies must not take the sweep with it through a write to its pipe
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &previous);

  std::vector<Worker> workers(static_cast<std::size_t>(jobs));
  std::string failure;
  long long next = first;
  long long received = 0;

  auto handOut = [&](Worker& w) {
    if (w.toWorker < 0) return true;
    std::string numbers;
    while (static_cast<long long>(w.outstanding.size()) < 2 * batch && next < end) {
      // top up in whole batches
      for (long long k = 0; k < batch && next < end; ++k) {
        numbers += std::to_string(next) + "\n";
        w.outstanding.push_back(next++);
      }
    }
    if (next >= end) {
      // nothing more to hand out: the end of its input ends the worker after its runs
      bool ok = numbers.empty() || writeAll(w.toWorker, numbers);
      closeFd(w.toWorker);
      return ok;
    }
    return numbers.empty() || writeAll(w.toWorker, numbers);
  };

  for (std::size_t i = 0; i < workers.size() && failure.empty(); ++i)
    if (!spawnWorker(command, workers[i]))
      failure = "cannot start worker " + std::to_string(i) + " (" + command.executable + "): " +
                std::strerror(errno);
  // a worker whose pipe is closed has ended (an executable that cannot run at all ends so
  // where the spawn itself cannot tell): it is reaped and its end named
  auto refused = [&](Worker& w, int index) {
    int status = 0;
    ::waitpid(w.pid, &status, 0);
    w.exited = true;
    closeFd(w.fromWorker);
    return "worker " + std::to_string(index) + " (pid " + std::to_string(w.pid) + ") " +
           endOf(status) + " before it took its runs";
  };
  for (std::size_t i = 0; i < workers.size() && failure.empty(); ++i)
    if (!handOut(workers[i])) failure = refused(workers[i], static_cast<int>(i));

  while (failure.empty() && received < total) {
    std::vector<pollfd> fds;
    std::vector<std::size_t> owners;
    for (std::size_t i = 0; i < workers.size(); ++i)
      if (workers[i].fromWorker >= 0) {
        fds.push_back({workers[i].fromWorker, POLLIN, 0});
        owners.push_back(i);
      }
    if (fds.empty()) {
      failure = "the workers ended with runs still to do";
      break;
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      failure = std::string("cannot wait for the workers: ") + std::strerror(errno);
      break;
    }
    for (std::size_t f = 0; f < fds.size() && failure.empty(); ++f) {
      if (!fds[f].revents) continue;
      const int index = static_cast<int>(owners[f]);
      Worker& w = workers[owners[f]];
      char buffer[65536];
      ssize_t n = ::read(w.fromWorker, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        // its output ended: it has exited (or closed it); runs still out are lost with it
        closeFd(w.fromWorker);
        int status = 0;
        ::waitpid(w.pid, &status, 0);
        w.exited = true;
        const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!w.outstanding.empty() || !clean)
          failure = "worker " + std::to_string(index) + " (pid " + std::to_string(w.pid) + ") " +
                    endOf(status) +
                    (w.outstanding.empty() ? std::string()
                                           : " while it had run " + std::to_string(w.outstanding.front()));
        continue;
      }
      w.pending.append(buffer, static_cast<std::size_t>(n));
      std::size_t start = 0;
      for (std::size_t nl; failure.empty() && (nl = w.pending.find('\n', start)) != std::string::npos;
           start = nl + 1) {
        RunResult result;
        result.worker = index;
        if (!parseResult(w.pending.substr(start, nl - start), result) || w.outstanding.empty() ||
            result.run != w.outstanding.front()) {
          failure = "worker " + std::to_string(index) + " (pid " + std::to_string(w.pid) +
                    ") answered something other than its next run's row";
          break;
        }
        w.outstanding.erase(w.outstanding.begin());
        ++received;
        if (!onResult(result)) {
          failure = "stopped";
          break;
        }
      }
      w.pending.erase(0, start);
      if (failure.empty() && static_cast<long long>(w.outstanding.size()) <= batch && !handOut(w))
        failure = refused(w, index);
    }
  }

  // every worker ends: at the end of its input when all went well, killed otherwise
  for (Worker& w : workers) {
    closeFd(w.toWorker);
    if (w.pid < 0 || w.exited) continue;
    if (!failure.empty()) ::kill(w.pid, SIGKILL);
    closeFd(w.fromWorker);
    int status = 0;
    while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (failure.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
      failure = "a worker (pid " + std::to_string(w.pid) + ") " + endOf(status) + " after its runs";
  }
  ::sigaction(SIGPIPE, &previous, nullptr);
  return failure == "stopped" ? "" : failure;
}

int serveRuns(int in, int out, const std::function<std::string(long long run, double& wall)>& runOne) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    std::size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      char* end = nullptr;
      errno = 0;
      const long long run = std::strtoll(line.c_str(), &end, 10);
      if (line.empty() || *end != '\0' || errno != 0 || run < 0) return 2;
      double wall = 0;
      std::string row = runOne(run, wall);
      std::string message = std::to_string(run) + " " + simulator::json::formatNumber(wall) + " " + row;
      if (!writeAll(out, message)) return 1;
    }
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 1;
    if (n == 0) return pending.empty() ? 0 : 2;
    pending.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace sweep

// Spawns a worker with posix_spawn (no fork in the server's threads, no shell), collects its
// output and ends it on a bound, a lost client or a stop.
#include "server/worker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

// Runs one child process to its end and reports how it ended and what it wrote. runWorker opens
// two pipes, spawn connects them to the child's output streams, and a loop then drains them while
// checking the limits. The child leads its own process group, so one signal ends it with its
// descendants. The loop is left only once waitpid has settled the child's fate, whether it ended
// by itself or was killed.
extern char** environ;

namespace server {
namespace {

constexpr std::size_t kErrorTail = 64u << 10;

// Owns both ends of a pipe. -1 marks an end as closed, so closing twice is harmless and the
// destructor closes only what is left.
struct Pipe {
  int read = -1, write = -1;
  bool open() {
    int fds[2];
    // O_CLOEXEC is set as the pipe is made, so a process spawned by another thread at that moment
    // does not inherit these ends.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  void closeRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
};

// Spawns the process; -1 when it cannot be started.
pid_t spawn(const std::string& executable, const std::vector<std::string>& arguments,
            const std::string& directory, const Pipe& out, const Pipe& err) {
  std::vector<std::string> argv{"quarvelin"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // The pointers refer to the strings in argv, which must not change or grow until posix_spawn
  // returns.
  std::vector<char*> pointers;
  for (auto& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The file actions run in the order added: both pipe ends must be duplicated to 1 and 2 before
  // the closefrom below closes the originals.
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  // the server's sockets and other runs' pipes stay out of the worker
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // A child inherits the blocked and ignored signals of its parent. Clearing the mask and
  // restoring the defaults lets SIGINT, SIGTERM and SIGPIPE act on the worker as usual.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Group 0 means a new group whose number is the child's pid, which the kill of -pid in runWorker
  // depends on.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  int failed = posix_spawn(&pid, executable.c_str(), &actions, &attributes, pointers.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

// Reads what is there; false at the end of the stream.
bool drain(int fd, std::string& into, std::size_t keepAtMost, bool keepTail) {
  char buffer[65536];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  // An interrupted read counts as a stream still open, to be tried again on the next pass; other
  // errors end it.
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  into.append(buffer, static_cast<std::size_t>(n));
  if (keepTail && into.size() > keepAtMost) into.erase(0, into.size() - keepAtMost);
  return true;
}

}  // namespace

WorkerOutcome runWorker(const std::string& executable, const std::vector<std::string>& arguments,
                        const PrivateDirectory& directory, const WorkerWatch& watch) {
  WorkerOutcome outcome;
  Pipe out, err;
  if (!out.open() || !err.open()) return outcome;
  pid_t pid = spawn(executable, arguments, directory.path(), out, err);
  // The parent must drop its write ends, or the reads would never see the end of the streams.
  out.closeWrite();
  err.closeWrite();
  if (pid < 0) return outcome;

  auto deadline = std::chrono::steady_clock::now() + watch.timeLimit;
  // Exited doubles as "not killed" during the loop.
  WorkerOutcome::Kind killedFor = WorkerOutcome::Kind::Exited;
  int status = 0;
  bool reaped = false;
  while (!reaped) {
    pollfd fds[2];
    int count = 0;
    if (out.read >= 0) fds[count++] = {out.read, POLLIN, 0};
    if (err.read >= 0) fds[count++] = {err.read, POLLIN, 0};
    // The 50 ms timeout bounds how long a silent worker delays the checks below.
    if (count > 0) {
      ::poll(fds, count, 50);
      for (int k = 0; k < count; ++k) {
        if (!fds[k].revents) continue;
        // Matched by descriptor, since standard error moves to slot 0 once standard output has
        // closed.
        bool isOut = fds[k].fd == out.read;
        bool more = isOut ? drain(out.read, outcome.standardOutput, watch.outputLimit, false)
                          : drain(err.read, outcome.standardError, kErrorTail, true);
        if (!more) (isOut ? out : err).closeRead();
      }
    } else {
      ::usleep(20000);
    }
    // The first reason found is kept and the kill is sent once. One pass reads at most 65536 bytes
    // of standard output, so the text can exceed outputLimit by no more than that.
    if (killedFor == WorkerOutcome::Kind::Exited) {
      if (outcome.standardOutput.size() > watch.outputLimit)
        killedFor = WorkerOutcome::Kind::TooMuchOutput;
      else if (watch.stopping && watch.stopping->load())
        killedFor = WorkerOutcome::Kind::Stopping;
      else if (std::chrono::steady_clock::now() > deadline)
        killedFor = WorkerOutcome::Kind::TimedOut;
      else if (watch.clientGone && watch.clientGone())
        killedFor = WorkerOutcome::Kind::ClientGone;
      if (killedFor != WorkerOutcome::Kind::Exited) {
        ::kill(-pid, SIGKILL);  // its process group: the worker and anything it started
        // Closing both ends gives up unread output and leads straight to the blocking wait below.
        out.closeRead();
        err.closeRead();
      }
    }
    if (out.read < 0 && err.read < 0) {
      // both streams ended: wait for the exit itself (a worker may close them early)
      pid_t done = ::waitpid(pid, &status, killedFor == WorkerOutcome::Kind::Exited ? WNOHANG : 0);
      reaped = done == pid || (done < 0 && errno != EINTR);
    }
  }
  // The recorded reason takes precedence, as the wait status would show only the SIGKILL sent
  // above.
  if (killedFor != WorkerOutcome::Kind::Exited) {
    outcome.kind = killedFor;
  } else if (WIFEXITED(status)) {
    outcome.kind = WorkerOutcome::Kind::Exited;
    outcome.exitStatus = WEXITSTATUS(status);
  } else {
    outcome.kind = WorkerOutcome::Kind::Signalled;
    outcome.signalNumber = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return outcome;
}

}  // namespace server

// Starts the built tool's server, finds its workers through /proc and stops it by a signal.
#include "tests/server/server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Spawns the tool with its own temporary directory, its standard output on a pipe and its standard
// error in a file, then reads the URL from the first output line to learn the host and port.
// Workers are found as the server's child processes in /proc, and a run counts as over when no
// child and no entry in the temporary directory is left. The waiting methods poll against a
// deadline, so a hung server fails a test instead of blocking it. stop reaps the process and
// resets pid_, after which a second stop does nothing.
extern char** environ;

namespace servertest {
namespace {

std::string freshDirectory() {
  static int counter = 0;
  std::filesystem::path base = std::filesystem::temp_directory_path() /
                               ("quarvelin-server-test-" + std::to_string(::getpid()) + "-" +
                                std::to_string(counter++));
  // Process ids are reused, so an earlier test program may have left a directory of the same name.
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  return base.string();
}

pid_t parentOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The stat line reads like "42 (a b) S 7 ...". The name in parentheses may itself hold spaces or
  // parentheses, so parsing starts after the last one: here "S 7", which gives parent 7. A process
  // that has gone leaves no text and gives -1.
  std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  char state;
  pid_t parent = -1;
  rest >> state >> parent;
  return parent;
}

}  // namespace

std::vector<std::string> entriesOf(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a directory that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(directory, ec))
    names.push_back(entry.path().filename().string());
  return names;
}

ServerProcess::ServerProcess(const std::vector<std::string>& args) {
  std::string root = freshDirectory();
  tmp_ = root + "/tmp";
  std::filesystem::create_directories(tmp_);
  errFile_ = root + "/stderr.txt";
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the spawned program; the copy made onto descriptor 1
  // below does not inherit the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  std::vector<std::string> argv{QUARVELIN_TOOL, "serve"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  // These point into the strings of argv, which must stay unchanged until the spawn. The list ends
  // with a null pointer, as exec requires.
  for (auto& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  // A private TMPDIR means that what appears there comes from this server, which waitUntilIdle
  // relies on. The inherited entry is dropped below so that the name does not occur twice.
  std::vector<std::string> environment{"TMPDIR=" + tmp_};
  // in a sanitizer build, a worker sent SIGSEGV dies of it, as a released build's would,
  // instead of the sanitizer's handler turning it into a report and exit status 1
  std::string sanitizer = "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0";
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    if (entry.rfind("TMPDIR=", 0) == 0) continue;
    if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
      // Options already set by the caller are kept, with these two added at the end.
      sanitizer = entry + ":handle_segv=0:handle_sigbus=0";
      continue;
    }
    environment.push_back(entry);
  }
  environment.push_back(sanitizer);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  // A file, unlike a pipe that nobody drains, cannot fill up and block the server while it logs.
  posix_spawn_file_actions_addopen(&actions, 2, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int failed = posix_spawn(&pid_, QUARVELIN_TOOL, &actions, nullptr, pointers.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // With the parent's write end closed, a read here meets end of file once the server exits.
  out_ = fds[0];
  if (failed) {
    pid_ = -1;
    return;
  }
  // the first line: the URL
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{out_, POLLIN, 0};
    // Waits at most 100 ms at a time, so the deadline is checked even when the server prints
    // nothing.
    if (::poll(&p, 1, 100) <= 0) continue;
    char c;
    // One byte at a time, to take nothing beyond the newline. End of file before a newline leaves
    // url_ empty.
    if (::read(out_, &c, 1) != 1) break;
    if (c == '\n') {
      url_ = line;
      break;
    }
    line += c;
  }
  std::size_t hostStart = url_.find("://");
  std::size_t portColon = url_.rfind(':');
  std::size_t pathStart = url_.find('/', hostStart == std::string::npos ? 0 : hostStart + 3);
  if (hostStart == std::string::npos || portColon == std::string::npos || pathStart == std::string::npos ||
      portColon < hostStart + 3) {
    url_.clear();
    return;
  }
  host_ = url_.substr(hostStart + 3, portColon - hostStart - 3);
  port_ = std::stoi(url_.substr(portColon + 1, pathStart - portColon - 1));
}

ServerProcess::~ServerProcess() {
  // SIGKILL cannot be handled or delayed, so a failed test does not wait for an orderly stop.
  if (pid_ > 0) stop(SIGKILL);
  if (out_ >= 0) ::close(out_);
}

std::vector<pid_t> ServerProcess::workers() const {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = std::stoi(name);
    // A dead child keeps its /proc entry until the server reaps it, so an empty result also means
    // that the workers were reaped.
    if (parentOf(pid) == pid_) found.push_back(pid);
  }
  return found;
}

pid_t ServerProcess::waitForWorker(std::chrono::milliseconds limit) const {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto list = workers();
    if (!list.empty()) return list.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // 0 is no worker's process id, so callers can test for it.
  return 0;
}

bool ServerProcess::waitUntilIdle(std::chrono::milliseconds limit) const {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Both are needed: the process can be gone while its run's directory is still there.
    if (workers().empty() && entriesOf(tmp_).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int ServerProcess::stop(int signal) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      // A death by signal is reported the way a shell does, so SIGKILL gives 128 + 9 = 137. The -1
      // at the end is kept for a server that had to be killed after 30 seconds.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return -1;
}

std::string ServerProcess::standardError() const {
  // Reads the file afresh at each call; while the server runs, this is what it has written so far.
  std::ifstream in(errFile_);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace servertest

// Runs the built tool as a subprocess through the shell, with its streams in files.
#include "tests/cli/tool_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace clitest {

namespace {
// Runs the built tool through std::system and gives the tests small file and directory helpers.
// Both runners end in runWithRedirections, which writes the input to a numbered file, builds one
// shell command and reads the output files back before deleting them. Paths and arguments go in
// single quotes, so that it's becomes 'it'\''s', while the environment prefix and a caller's
// redirection stay unquoted for the shell to interpret.
std::string shellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// Made on the first call and kept for the whole process; the process id keeps test programs
// running side by side apart. An empty TMPDIR counts as unset.
std::string scratchDirectory() {
  static std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::filesystem::path p = std::filesystem::path(base && *base ? base : "/tmp") /
                              ("quarvelin_cli_tests_" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p.string();
  }();
  return dir;
}
}  // namespace

// The final newline opens no further line, so "a\nb\n" gives two; empty lines in between are kept
// and counted.
std::vector<std::string> ToolRun::outLines() const {
  std::vector<std::string> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// A file that cannot be opened reads as empty, which is what leaves `out` empty when standard
// output was redirected elsewhere.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string freshDirectory(const std::string& name) {
  std::filesystem::path p = std::filesystem::path(scratchDirectory()) / name;
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p.string();
}

namespace {
ToolRun runWithRedirections(const std::vector<std::string>& args, const std::string& input,
                            const std::string& environment, const std::string* output) {
  static int counter = 0;
  std::string stem = scratchDirectory() + "/run" + std::to_string(++counter);
  writeFile(stem + ".in", input);
  std::string command = environment + " " + shellQuoted(QUARVELIN_TOOL);
  for (const auto& a : args) command += " " + shellQuoted(a);
  command += " <" + shellQuoted(stem + ".in") + " " +
             (output ? *output : ">" + shellQuoted(stem + ".out")) + " 2>" +
             shellQuoted(stem + ".err");
  ToolRun run;
  int raw = std::system(command.c_str());
  // std::system answers a wait status, not the exit code, so it has to be unpacked; -1 stands for
  // a shell that did not exit normally.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = readFile(stem + ".out");
  run.err = readFile(stem + ".err");
  for (const char* suffix : {".in", ".out", ".err"}) std::filesystem::remove(stem + suffix);
  return run;
}
}  // namespace

ToolRun runTool(const std::vector<std::string>& args, const std::string& input,
                const std::string& environment) {
  return runWithRedirections(args, input, environment, nullptr);
}

ToolRun runToolWithOutput(const std::vector<std::string>& args, const std::string& input,
                          const std::string& output) {
  return runWithRedirections(args, input, "", &output);
}

// These phrases must match the tool's own wording, or leaks would go unnoticed.
bool reportsLeak(const ToolRun& run) {
  return run.err.find("left alive") != std::string::npos ||
         run.err.find("to be reclaimed") != std::string::npos;
}

}  // namespace clitest

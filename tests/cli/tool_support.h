// Runs the built tool as a subprocess and reads back what it wrote.
#pragma once

#include <string>
#include <vector>

namespace clitest {

struct ToolRun {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
  std::vector<std::string> outLines() const;
};

// Runs `quarvelin ARGS...` with `input` on standard input (and `environment` prefixed to the
// command, "NAME=value ..."), waits for it and answers its exit status and streams.
ToolRun runTool(const std::vector<std::string>& args, const std::string& input = "",
                const std::string& environment = "");

// The same with standard output redirected as `output` says in the shell's words (">/dev/full",
// ">&-" to close it); `out` is then empty.
ToolRun runToolWithOutput(const std::vector<std::string>& args, const std::string& input,
                          const std::string& output);

// A fresh, empty directory under the test's temporary directory.
std::string freshDirectory(const std::string& name);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

// What the tool writes on standard error when an array or allocation was left alive.
bool reportsLeak(const ToolRun& run);

}  // namespace clitest

// The server as the tool's plug-in: a tool without its plug-in beside it answers `serve` with
// the reason, and runs every other command as before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// The output (standard output and error) and exit status of a shell command.
struct Shell {
  std::string output;
  int status = -1;
};
Shell runShell(const std::string& command) {
  Shell result;
  FILE* pipe = ::popen((command + " 2>&1; echo \"status=$?\"").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe)) result.output += buffer;
  ::pclose(pipe);
  const std::size_t at = result.output.rfind("status=");
  if (at != std::string::npos) {
    result.status = std::stoi(result.output.substr(at + 7));
    result.output.erase(at);
  }
  return result;
}

TEST(ServePlugin, WithoutItServeFailsWithTheReasonAndOtherCommandsRun) {
  namespace fs = std::filesystem;
  const fs::path folder =
      fs::temp_directory_path() / ("quarvelin-serve-plugin-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  fs::copy_file(QUARVELIN_TOOL, folder / "quarvelin", fs::copy_options::overwrite_existing);
  const std::string tool = "'" + (folder / "quarvelin").string() + "'";

  Shell serve = runShell(tool + " serve --port 0");
  EXPECT_EQ(serve.status, 1);
  EXPECT_NE(serve.output.find("quarvelin serve: cannot load the server's plug-in: "),
            std::string::npos)
      << serve.output;
  EXPECT_NE(serve.output.find("quarvelin_serve.so"), std::string::npos) << serve.output;
  EXPECT_EQ(serve.output.find("http://"), std::string::npos) << "it listened: " << serve.output;

  Shell simulate = runShell("cd '" + folder.string() + "' && " + tool +
                            " simulate --t-end 0.01 --no-plot --no-progress --out run");
  EXPECT_EQ(simulate.status, 0) << simulate.output;
  EXPECT_TRUE(fs::exists(folder / "run" / "trajectory.csv"));
  fs::remove_all(folder);
}

}  // namespace

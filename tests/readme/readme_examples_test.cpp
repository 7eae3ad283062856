// The README's marked examples run as written: each block in a folder of its own that holds
// the project's files and the build as `build/`, every command's exit status checked, nothing
// written into the tree; and the marked blocks hold no build, install, test, benchmark,
// server or cluster command.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/readme/readme_blocks.h"

namespace {

namespace fs = std::filesystem;
using readmetest::CodeBlock;

// A file that cannot be opened gives an empty string and no error. For README.md that means no
// blocks, which the fixture's first test turns into a failure.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary, so the file is flushed and closed when the statement ends. bash and
// octave-cli then find the whole text when they are started. An existing file is replaced.
void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Wraps the text in single quotes, inside which the shell expands nothing. A single quote in the
// text closes the quoting, is written escaped, and opens it again: it's becomes 'it'\''s'. An
// empty string still yields one (empty) argument.
std::string shellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

TEST(ReadmeBlocks, MarkedBlocksAndTheirCommandsAreReadAsWritten) {
  const std::string text =
      "intro\n"
      "```sh\nnot marked\n```\n"
      "<!-- runnable -->\n```sh\n"
      "a --x 1   # one\n"
      "\n"
      "# a comment line\n"
      "echo '{}' \\\n  | b --y\n"
      "```\n"
      "<!-- runnable -->\n"
      "```octave\ndisp(1)\n```\n"
      "<!-- runnable -->\nprose\n";
  std::vector<std::string> problems;
  auto blocks = readmetest::runnableBlocks(text, problems);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].language, "sh");
  EXPECT_EQ(blocks[0].line, 6);
  EXPECT_EQ(blocks[1].language, "octave");
  EXPECT_EQ(blocks[1].text, "disp(1)\n");
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0], "line 17: the marker is not followed directly by a code block");
  // The joined command has four spaces before the bar: the one before the backslash, one in place
  // of the backslash and line end, and the two that indent the next line.
  const std::vector<std::string> expected = {"a --x 1   # one", "echo '{}'    | b --y"};
  EXPECT_EQ(readmetest::shellCommands(blocks[0].text), expected);
}

TEST(ReadmeBlocks, BuildInstallTestBenchServeAndClusterCommandsAreFound) {
  // Each pair is a command and the part reported for it. Where several parts could match, as in
  // the sudo line, one is named. The last three must give "": forbidden words in a comment, in a
  // quoted argument to echo, or in file and option names do not count.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"cmake --preset default && cmake --build --preset default", "cmake"},
      {"ctest --preset default -L octave", "ctest"},
      {"scripts/main-job", "scripts/main-job"},
      {"sudo apt-get install octave", "sudo"},
      {"build/bench/quarvelin_bench --benchmark_filter=x", "build/bench/quarvelin_bench"},
      {"build/quarvelin serve --port 0", "quarvelin serve"},
      {"mpirun -n 4 build/quarvelin sweep s.json", "mpirun"},
      {"build/quarvelin simulate --t-end 5   # not cmake, not serve", ""},
      {"echo 'make' | build/quarvelin step --chart c2", ""},
      {"build/quarvelin simulate --params examples/payload.json --coverage", ""},
  };
  for (const auto& [command, part] : cases) EXPECT_EQ(readmetest::forbiddenPart(command), part) << command;
}

class ReadmeExamples : public ::testing::Test {
 protected:
  // Reads the blocks and prepares an empty scratch folder for each test. A problem in the README
  // is a non-fatal failure, so all of them are listed and the test still runs on the blocks that
  // were found.
  void SetUp() override {
    source_ = QUARVELIN_SOURCE_DIR;
    binary_ = QUARVELIN_BINARY_DIR;
    std::vector<std::string> problems;
    blocks_ = readmetest::runnableBlocks(readFile(source_ / "README.md"), problems);
    for (const std::string& problem : problems) ADD_FAILURE() << "README.md " << problem;
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. The process id keeps test processes that run at
    // the same time out of each other's folders.
    scratch_ = fs::path(base && *base ? base : "/tmp") /
               ("quarvelin_readme_tests_" + std::to_string(::getpid()));
    // Leftovers under the same process id must go first, because create_symlink throws when the
    // name already exists.
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
  }
  // remove_all deletes a symbolic link itself and does not follow it, so the project's files and
  // the build behind the links stay.
  void TearDown() override { fs::remove_all(scratch_); }

  // A folder in which the README's relative paths hold: the project's files and folders as
  // links, the build under test as `build`; what a block writes stays in the folder.
  fs::path workFolder(int index) const {
    const fs::path folder = scratch_ / ("block" + std::to_string(index));
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(source_)) {
      const std::string name = entry.path().filename().string();
      // rfind with position 0 is a prefix test, so build and build-debug are both left out. A link
      // to a build folder in the source tree would otherwise take the name that the build under
      // test needs below.
      if (name.rfind("build", 0) == 0 || name == ".git") continue;
      fs::create_symlink(entry.path(), folder / name);
    }
    fs::create_symlink(binary_, folder / "build");
    return folder;
  }

  // What octave-cli needs in the environment for this build's MEX files (the sanitizer
  // run-times it must preload), written by the Octave build; unset when there is none.
  bool octaveEnvironment(std::string& assignments) const {
    const fs::path file = binary_ / "mex" / "octave-environment";
    // Both files must exist: the MEX file that the examples call and the list of settings to run
    // it with.
    if (!fs::exists(binary_ / "mex" / "quarvelin_simulate.mex") || !fs::exists(file)) return false;
    if (std::system("command -v octave-cli >/dev/null 2>&1") != 0) return false;
    std::istringstream in(readFile(file));
    std::string line;
    assignments.clear();
    // Each non-empty line becomes one quoted argument for env, followed by a space, so a value
    // with blanks stays whole. An empty file leaves no assignments but still answers true, and the
    // script then gets no wrapper.
    while (std::getline(in, line))
      if (!line.empty()) assignments += shellQuoted(line) + " ";
    return true;
  }

  fs::path source_, binary_, scratch_;
  std::vector<CodeBlock> blocks_;
};

TEST_F(ReadmeExamples, MarkedBlocksHoldNoBuildInstallTestBenchServeOrClusterCommand) {
  // Without this check a README with no marker would pass, since the loop below would have nothing
  // to look at.
  ASSERT_FALSE(blocks_.empty()) << "README.md marks no example with " << readmetest::kRunnableMarker;
  int shell = 0;
  for (const CodeBlock& block : blocks_) {
    EXPECT_TRUE(block.language == "sh" || block.language == "octave")
        << "README.md line " << block.line << ": a runnable block is sh or octave, not '"
        << block.language << "'";
    // Octave text is not split into shell commands, so only its language is checked here.
    if (block.language != "sh") continue;
    ++shell;
    for (const std::string& command : readmetest::shellCommands(block.text))
      EXPECT_EQ(readmetest::forbiddenPart(command), "")
          << "README.md line " << block.line << ": " << command;
  }
  EXPECT_GT(shell, 0) << "no runnable shell block";
}

TEST_F(ReadmeExamples, RunAsWrittenWithEveryCommandSucceeding) {
  std::string octave;
  const bool haveOctave = octaveEnvironment(octave);
  std::set<std::string> treeBefore;
  // The names at the top of the tree before any block runs, to tell later which ones are new.
  for (const auto& entry : fs::directory_iterator(source_)) treeBefore.insert(entry.path().filename());
  std::vector<std::string> written;
  int skipped = 0;
  for (std::size_t index = 0; index < blocks_.size(); ++index) {
    const CodeBlock& block = blocks_[index];
    // A shell block that calls octave-cli needs the Octave build just as an octave block does.
    const bool usesOctave = block.language == "octave" || block.text.find("octave-cli") != std::string::npos;
    if (usesOctave && !haveOctave) {
      ++skipped;
      continue;
    }
    SCOPED_TRACE("README.md line " + std::to_string(block.line));
    const fs::path folder = workFolder(static_cast<int>(index));
    // The script lies beside the work folder, not in it, so it is not counted among the files that
    // the block wrote.
    const fs::path script = scratch_ / ("block" + std::to_string(index) + ".sh");
    // If the folder cannot be entered, no command runs elsewhere. Status 99 keeps this apart from
    // a failed command, which ends the script with 1.
    std::string text = "cd " + shellQuoted(folder.string()) + " || exit 99\n";
    // The function adds the environment to each plain octave-cli call in the block. It does not
    // call itself, because env starts the program found on the PATH and knows no shell functions.
    if (!octave.empty())
      text += "octave-cli() { env " + octave + "octave-cli \"$@\"; }\n";
    // The wording matters: the code after the run searches standard error for "command " and reads
    // the number behind it.
    text += "failed() { printf 'command %s exited with status %s\\n' \"$1\" \"$2\" >&2; exit 1; }\n";
    std::vector<std::string> commands;
    if (block.language == "octave") {
      writeFile(folder / "readme_example.m", block.text);
      commands.push_back("octave-cli --no-gui --norc --no-history readme_example.m");
    } else {
      commands = readmetest::shellCommands(block.text);
    }
    // The commands share one shell, so a variable or folder set by one holds for the next. The
    // check stands on its own line because a command may end in a comment, and it saves $? before
    // the bracket test overwrites it. If the second command exits with 3, the script calls failed
    // 2 "3".
    for (std::size_t k = 0; k < commands.size(); ++k) {
      text += commands[k] + "\n";
      text += "status=$?; [ \"$status\" -eq 0 ] || failed " + std::to_string(k + 1) + " \"$status\"\n";
    }
    writeFile(script, text);
    const fs::path out = scratch_ / "out", err = scratch_ / "err";
    const int raw = std::system(("timeout 900 bash " + shellQuoted(script.string()) + " >" +
                                 shellQuoted(out.string()) + " 2>" + shellQuoted(err.string()))
                                    .c_str());
    // system returns a wait status, not an exit code. A shell that a signal ended gives -1; a run
    // past 900 seconds gives the non-zero status of timeout.
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::string failing;
    const std::string errors = readFile(err);
    // The last match is taken, since a command's own messages may hold the same word earlier. The
    // 8 skips "command ", and atoi stops at the blank after the number. The range check guards the
    // index, as text that is no number reads as 0.
    const std::size_t at = errors.rfind("command ");
    if (status == 1 && at != std::string::npos) {
      const int k = std::atoi(errors.c_str() + at + 8);
      if (k >= 1 && k <= static_cast<int>(commands.size())) failing = commands[k - 1];
    }
    EXPECT_EQ(status, 0) << "failing: " << failing << "\nstandard error:\n" << errors;
    // symlink_status looks at the entry and not at its target, so the links made by workFolder are
    // passed over and the remaining entries are new. For an octave block this includes
    // readme_example.m.
    for (const auto& entry : fs::directory_iterator(folder))
      if (!fs::is_symlink(entry.symlink_status())) written.push_back(entry.path().filename());
  }
  // what the examples wrote went into their folders, none of it into the tree
  for (const std::string& name : written)
    EXPECT_TRUE(treeBefore.count(name) || !fs::exists(source_ / name))
        << name << " appeared in " << source_;
  // Skipped blocks do not fail the test, so their number is printed to keep them visible.
  if (skipped > 0)
    std::printf("%d README example(s) that use Octave not run: this build has no Octave MEX files\n",
                skipped);
}

}  // namespace

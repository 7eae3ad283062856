// Reads the README's marked code blocks and the commands of a shell block.
#include "tests/readme/readme_blocks.h"

#include <sstream>

namespace readmetest {

namespace {

// Picks the code blocks that follow a marker line out of markdown text, splits a shell block into
// commands, and names the part of a command that must not be run. runnableBlocks walks the text
// line by line with a small state: inside a marked block, inside another block, or just after a
// marker. Its faults go to the caller's problems list while the blocks found are still returned.
// shellCommands joins continued lines, and forbiddenPart checks the words of one such command.
std::string trimmed(const std::string& s) {
  const std::size_t begin = s.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  return s.substr(begin, s.find_last_not_of(" \t\r") + 1 - begin);
}

// The words of a command before its comment (a '#' that begins a word outside quotes).
std::vector<std::string> wordsBeforeComment(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  char quote = 0;
  for (char c : command) {
    // Inside quotes, spaces, operators and '#' are plain text, and the quotes stay in the word.
    // Outside them operators separate words: cd build && make -j4 # fast gives cd, build, make and
    // -j4.
    if (quote) {
      if (c == quote) quote = 0;
      word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      word += c;
    } else if (c == '#' && word.empty()) {
      break;
    } else if (c == ' ' || c == '\t' || c == '|' || c == ';' || c == '&' || c == '(' || c == ')') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

}  // namespace

std::vector<CodeBlock> runnableBlocks(const std::string& markdown, std::vector<std::string>& problems) {
  std::vector<CodeBlock> blocks;
  std::istringstream in(markdown);
  std::string line;
  int number = 0;
  bool marked = false;
  int markerLine = 0;
  CodeBlock* open = nullptr;
  bool inOther = false;  // inside a block that is not marked
  while (std::getline(in, line)) {
    ++number;
    const std::string bare = trimmed(line);
    // Open blocks are handled before markers and fences, so a marker shown inside a code block is
    // only text.
    if (open) {
      if (bare == "```") {
        open = nullptr;
      } else {
        open->text += line + "\n";
      }
      continue;
    }
    if (inOther) {
      if (bare == "```") inOther = false;
      continue;
    }
    const bool fence = bare.rfind("```", 0) == 0;
    if (marked) {
      // The marker holds for the very next line only, even a blank one. When that line is no fence
      // it is still examined below, as it may itself be a marker.
      marked = false;
      if (fence) {
        blocks.push_back(CodeBlock{number, trimmed(bare.substr(3)), ""});
        // The pointer into the vector stays valid because no block is added until this one is
        // closed.
        open = &blocks.back();
        continue;
      }
      problems.push_back("line " + std::to_string(markerLine) +
                         ": the marker is not followed directly by a code block");
    }
    if (bare == kRunnableMarker) {
      marked = true;
      markerLine = number;
    } else if (fence) {
      inOther = true;
    }
  }
  if (marked)
    problems.push_back("line " + std::to_string(markerLine) + ": the marker ends the text");
  if (open) problems.push_back("line " + std::to_string(open->line) + ": the block is not closed");
  return blocks;
}

std::vector<std::string> shellCommands(const std::string& text) {
  std::vector<std::string> commands;
  std::istringstream in(text);
  std::string line, command;
  while (std::getline(in, line)) {
    // Blank and comment lines are skipped only between commands; after a continuation they belong
    // to the command.
    if (command.empty() && (trimmed(line).empty() || trimmed(line)[0] == '#')) continue;
    const std::size_t last = line.find_last_not_of(" \t\r");
    if (last != std::string::npos && line[last] == '\\') {
      // The backslash is replaced by a space, so the words on both sides of the line break stay
      // apart.
      command += line.substr(0, last) + " ";
      continue;
    }
    command += line;
    commands.push_back(command);
    command.clear();
  }
  // A continuation on the last line still yields its command.
  if (!trimmed(command).empty()) commands.push_back(command);
  return commands;
}

std::string forbiddenPart(const std::string& command) {
  // programs that build, install, test, benchmark or run on a cluster
  static const char* const kPrograms[] = {"cmake", "ctest", "make", "ninja", "apt", "apt-get",
                                          "dpkg", "sudo", "npm", "npx", "pip", "valgrind",
                                          "mpirun", "mpiexec", "srun", "sbatch", "salloc"};
  const std::vector<std::string> words = wordsBeforeComment(command);
  // Every word is checked, not just the first, so a program after && or sudo is found, and so is
  // one named as a mere argument.
  for (std::size_t k = 0; k < words.size(); ++k) {
    const std::string& w = words[k];
    // Only the part after the last slash is compared: /usr/bin/make counts as make.
    const std::string base = w.substr(w.find_last_of('/') == std::string::npos ? 0 : w.find_last_of('/') + 1);
    for (const char* program : kPrograms)
      if (base == program) return program;
    if (w.rfind("scripts/", 0) == 0) return w;  // main-job, test-all, install-deps, ...
    if (base.find("bench") != std::string::npos) return w;
    if (base == "quarvelin" && k + 1 < words.size() && words[k + 1] == "serve") return "quarvelin serve";
    // Prefixes also catch forms with a value, such as --hosts=a,b.
    if (w.rfind("--mpi", 0) == 0 || w.rfind("--cluster", 0) == 0 || w.rfind("--hosts", 0) == 0)
      return w;
  }
  return "";
}

}  // namespace readmetest

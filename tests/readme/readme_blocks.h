// The README's runnable examples: the code blocks it marks, read as the commands they hold.
#pragma once

#include <string>
#include <vector>

namespace readmetest {

// The line that marks the code block after it as an example that runs as written.
inline constexpr const char* kRunnableMarker = "<!-- runnable -->";

struct CodeBlock {
  int line = 0;          // the line of its opening fence, from 1
  std::string language;  // the fence's info word: "sh", "octave", ...
  std::string text;      // its lines, each ending in '\n'
};

// The code blocks that follow a marker line directly, in the order of the text. A marker that
// no fenced block follows, or an unclosed block, is named in `problems`.
std::vector<CodeBlock> runnableBlocks(const std::string& markdown, std::vector<std::string>& problems);

// A shell block's commands: lines joined where they end in a backslash, without blank lines
// and comment lines (a comment after a command stays with it).
std::vector<std::string> shellCommands(const std::string& text);

// What a command holds that an example that runs as written must not: a build, install, test,
// benchmark, server or cluster command (its name), or "" when it holds none. Comments are not
// read.
std::string forbiddenPart(const std::string& command);

}  // namespace readmetest

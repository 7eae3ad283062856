// Turns a worker's summary, CSV and exit status into the JSON answer of POST /api/simulate.
#include "server/run_answer.h"

#include <vector>

#include "simulator/json.h"

namespace server {
namespace {

// Builds JSON answers from the text a worker left behind. runAnswer takes a run that wrote a
// summary and joins it with the trajectory, which appendTrajectoryColumns turns from CSV rows into
// one array per column; badInputAnswer reduces rejected input to a single message. Failures of
// either kind go through errorAnswer, so they share one shape. The split and trimmed pieces are
// views into the caller's text, which must outlive them.
std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma == std::string_view::npos ? line.npos : comma - start));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

// Text of nothing but blanks gives an empty view; " 1.5\r" gives "1.5".
std::string_view trimmed(std::string_view text) {
  std::size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  return text.substr(b, text.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

Answer errorAnswer(int status, std::string_view text) {
  Answer answer{status, "{\"error\":"};
  simulator::json::appendString(answer.body, text);
  answer.body += "}\n";
  return answer;
}

// Every check comes before the first append, so a false result leaves `out` as it was. A header
// without rows is accepted and gives empty arrays.
bool appendTrajectoryColumns(std::string& out, std::string_view csv) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < csv.size()) {
    std::size_t end = csv.find('\n', start);
    if (end == std::string_view::npos) end = csv.size();
    std::string_view line = csv.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  if (lines.empty()) return false;
  std::vector<std::string_view> names = splitFields(lines[0]);
  for (auto& name : names) name = trimmed(name);
  // each column is one member: a name twice would make an object that JSON readers refuse,
  // also two names that a reader sees as one (bytes that are not UTF-8 are read as U+FFFD)
  std::vector<std::string> members(names.size()), keys(names.size());
  for (std::size_t c = 0; c < names.size(); ++c) {
    simulator::json::appendString(members[c], names[c]);
    // Parsing the written name back gives the key as a reader will see it, and those keys are what
    // the duplicate check compares.
    auto key = simulator::json::parse(members[c]);
    if (!key || !key->isString()) return false;
    keys[c] = key->text;
  }
  for (std::size_t a = 0; a < keys.size(); ++a)
    for (std::size_t b = a + 1; b < keys.size(); ++b)
      if (keys[a] == keys[b]) return false;
  std::vector<std::vector<std::string_view>> rows;
  rows.reserve(lines.size() - 1);
  for (std::size_t r = 1; r < lines.size(); ++r) {
    rows.push_back(splitFields(lines[r]));
    // The rows are indexed by column below, so each must be as wide as the header. With the header
    // "t,x", the row "1,2,3" fails, while "1," passes with an empty second cell.
    if (rows.back().size() != names.size()) return false;
  }
  out += '{';
  // Transposes the table: the header "t,x" with rows "0,a" and "1,b" becomes t with the numbers 0
  // and 1, and x with the strings "a" and "b".
  for (std::size_t c = 0; c < names.size(); ++c) {
    if (c) out += ',';
    out += members[c];
    out += ":[";
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (r) out += ',';
      std::string_view cell = trimmed(rows[r][c]);
      if (auto number = simulator::json::parseNumberToken(cell))
        simulator::json::appendNumber(out, *number);
      else
        simulator::json::appendString(out, cell);
    }
    out += ']';
  }
  out += '}';
  return true;
}

Answer runAnswer(int exitStatus, std::string_view summary, std::string_view csv,
                 std::string_view standardError) {
  auto parsed = simulator::json::parse(summary);
  if (!parsed || !parsed->isObject()) {
    // what the worker said last tells why (a directory it could not lock, say)
    std::string_view line = trimmed(standardError);
    // The text is already trimmed, so a final newline does not leave an empty last line here.
    if (std::size_t nl = line.rfind('\n'); nl != std::string_view::npos) line = line.substr(nl + 1);
    std::string text = "the run's worker ended with exit status " + std::to_string(exitStatus) +
                       " and did not answer a summary";
    if (!line.empty()) text += ": " + std::string(line);
    return errorAnswer(500, text);
  }
  // Any nonzero exit status with a readable summary becomes 422, and the error member is then
  // written ahead of the summary.
  Answer answer{exitStatus == 0 ? 200 : 422, "{"};
  if (exitStatus != 0) {
    const simulator::json::Value* blockError = parsed->find("block_error");
    const simulator::json::Value* status = parsed->find("status");
    const simulator::json::Value* reason = parsed->find("stop_reason");
    // A block_error text wins and stands alone. Otherwise the status is used, and stop_reason
    // follows in parentheses: status "halted" with reason "limit" gives "the run stopped: halted
    // (limit)".
    std::string text = blockError && blockError->isString() ? blockError->text
                       : status && status->isString()       ? "the run stopped: " + status->text
                                                             : std::string("the run failed");
    if (!(blockError && blockError->isString()) && reason && reason->isString())
      text += " (" + reason->text + ")";
    answer.body += "\"error\":";
    simulator::json::appendString(answer.body, text);
    answer.body += ',';
  }
  answer.body += "\"summary\":";
  // The worker's own text is copied in, not written again from the parsed value; the parse above
  // has shown that it is one JSON object.
  answer.body += trimmed(summary);
  answer.body += ",\"trajectory\":";
  // The half-built body is dropped here. This holds for failed runs too: an empty CSV turns a 422
  // into a 500.
  if (!appendTrajectoryColumns(answer.body, csv))
    return errorAnswer(500, "the run's worker wrote no readable trajectory");
  answer.body += "}\n";
  return answer;
}

Answer badInputAnswer(std::string_view standardOutput, std::string_view standardError) {
  auto parsed = simulator::json::parse(trimmed(standardOutput));
  // `error` points into `parsed`, which must stay alive until the message has been copied.
  const simulator::json::Value* error = parsed && parsed->isObject() ? parsed->find("error") : nullptr;
  if (error && error->isString()) return errorAnswer(400, error->text);
  // the usage line: "quarvelin simulate: REASON (see 'quarvelin simulate --help')"
  std::string_view line = trimmed(standardError);
  if (std::size_t nl = line.rfind('\n'); nl != std::string_view::npos) line = line.substr(nl + 1);
  constexpr std::string_view prefix = "quarvelin simulate: ";
  constexpr std::string_view suffix = " (see 'quarvelin simulate --help')";
  // Prefix and suffix are removed independently, so a line with only one of them, or neither, is
  // still used as the message.
  if (line.starts_with(prefix)) line.remove_prefix(prefix.size());
  if (line.ends_with(suffix)) line.remove_suffix(suffix.size());
  return errorAnswer(400, line.empty() ? std::string_view("bad input") : line);
}

}  // namespace server

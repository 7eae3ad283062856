// POST /api/simulate against `quarvelin simulate --json` and its CSV: the same numbers, the
// command line's messages for bad input, 422 for a failed run; and what GET serves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "simulator/json.h"
#include "tests/server/http_client.h"
#include "tests/server/server_process.h"

namespace {

using simulator::json::Value;
using servertest::exchange;
using servertest::Reply;
using servertest::requestText;
using servertest::ServerProcess;
using servertest::simulateRequest;

// The port is part of the Host value because the server listens on a port that is only known once
// it runs.
std::string hostOf(const ServerProcess& server) {
  return server.host() + ":" + std::to_string(server.port());
}

// Sends the body as declared JSON. A Reply with status -1 means that no answer could be read.
Reply post(const ServerProcess& server, const std::string& body) {
  return exchange(server.host(), server.port(), simulateRequest(hostOf(server), body));
}

// Binary mode keeps line ends as they are, which the byte-for-byte comparison of pages relies on.
// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The command line's own run in a fresh directory: `files` written there first, `args` after
// `simulate --json --no-plot --no-progress --out run`; answers its standard output and exit.
struct CommandLineRun {
  // Stays -1 when the command did not exit by itself, for instance when a signal ended it.
  int status = -1;
  std::string out, directory;
};
// The directory outlives the call, so that the caller can read run/trajectory.csv from it; the
// caller removes it afterwards. The name becomes part of the path and must differ between runs
// whose directories are needed at the same time.
CommandLineRun commandLine(const std::string& name, const std::vector<std::string>& args,
                           const std::vector<std::pair<std::string, std::string>>& files = {}) {
  CommandLineRun run;
  // The process id keeps test programs that run side by side out of each other's directories.
  run.directory = (std::filesystem::temp_directory_path() /
                   ("quarvelin-server-api-" + std::to_string(::getpid()) + "-" + name))
                      .string();
  // Clears what an earlier run with the same name and process id may have left, so that old output
  // is not taken for new.
  std::filesystem::remove_all(run.directory);
  std::filesystem::create_directories(run.directory);
  // Each temporary stream is destroyed at the end of its statement, which flushes and closes the
  // file before the command starts.
  for (const auto& [file, text] : files) std::ofstream(run.directory + "/" + file) << text;
  // The cd makes the relative names work: params.json, demand.csv, the output directory run and
  // the two redirected files all lie in the fresh directory. Arguments are put in single quotes
  // for the shell, so they must not contain one themselves.
  std::string command = "cd '" + run.directory + "' && '" QUARVELIN_TOOL
                        "' simulate --json --no-plot --no-progress --out run";
  for (const auto& a : args) command += " '" + a + "'";
  // Standard error goes to its own file, so that warnings do not mix with the JSON on standard
  // output.
  command += " > summary.json 2> stderr.txt";
  int status = std::system(command.c_str());
  // system() returns a wait status, not an exit code: an exit with 2 has to be unpacked by
  // WEXITSTATUS before it can be compared with 2.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = readFile(run.directory + "/summary.json");
  return run;
}

// Equal JSON values, numbers by their doubles' bits; `skip` names a member left out of
// objects (the facts of the run that differ between runs).
::testing::AssertionResult sameValue(const Value& a, const Value& b, const std::string& where,
                                     const char* skip = nullptr) {
  // The path grows with the recursion, so a failure names the exact spot, such as
  // summary.final.x[0].
  auto fail = [&] { return ::testing::AssertionFailure() << "differ at " << where; };
  if (a.kind != b.kind) return fail();
  switch (a.kind) {
    case Value::Kind::Number: {
      double x = a.number, y = b.number;
      // Comparing bytes is stricter than ==: 0 and -0 differ here, and a NaN equals one with the
      // same bits.
      return std::memcmp(&x, &y, sizeof x) == 0 ? ::testing::AssertionSuccess() : fail();
    }
    case Value::Kind::Bool: return a.boolean == b.boolean ? ::testing::AssertionSuccess() : fail();
    case Value::Kind::String: return a.text == b.text ? ::testing::AssertionSuccess() : fail();
    case Value::Kind::Array:
      if (a.items.size() != b.items.size()) return fail();
      for (std::size_t k = 0; k < a.items.size(); ++k)
        if (auto r = sameValue(a.items[k], b.items[k], where + "[" + std::to_string(k) + "]"); !r)
          return r;
      return ::testing::AssertionSuccess();
    case Value::Kind::Object: {
      std::vector<std::string> names;
      // The skipped name is left out on both sides, so it may also be present in only one of them.
      for (const auto& [name, value] : a.members)
        if (!skip || name != skip) names.push_back(name);
      std::size_t others = 0;
      for (const auto& [name, value] : b.members) others += !skip || name != skip;
      // With equal counts and each name of a found in b, the two objects have the same members.
      // Their order does not matter.
      if (names.size() != others) return fail() << " (members)";
      for (const auto& name : names) {
        const Value* other = b.find(name);
        if (!other) return fail() << "." << name << " (missing)";
        // skip is not passed on, so it applies to the outermost object only; a member of the same
        // name deeper down is still compared.
        if (auto r = sameValue(*a.find(name), *other, where + "." + name); !r) return r;
      }
      return ::testing::AssertionSuccess();
    }
    // The kinds were found equal above, and null has no value to compare.
    case Value::Kind::Null: return ::testing::AssertionSuccess();
  }
  // Reached only if kind holds none of the listed values; it also gives each path a return value.
  return fail();
}

// The CSV file's columns against the answer's trajectory object, cell by cell.
void expectSameTrajectory(const std::string& csvPath, const Value& trajectory) {
  std::istringstream csv(readFile(csvPath));
  std::string line;
  // A failed ASSERT leaves this helper only. The calling test records the failure and goes on.
  ASSERT_TRUE(std::getline(csv, line));
  std::vector<std::string> names;
  std::stringstream header(line);
  // Column names are split at plain commas, with no handling of quoted fields, and so are the
  // cells below.
  for (std::string name; std::getline(header, name, ',');) names.push_back(name);
  ASSERT_TRUE(trajectory.isObject());
  ASSERT_EQ(trajectory.members.size(), names.size());
  std::size_t row = 0;
  while (std::getline(csv, line)) {
    std::stringstream cells(line);
    std::size_t column = 0;
    for (std::string cell; std::getline(cells, cell, ','); ++column) {
      ASSERT_LT(column, names.size());
      // Members are matched by position as well as by name, so this also checks that the answer
      // keeps the CSV's column order.
      ASSERT_EQ(trajectory.members[column].first, names[column]);
      const Value& values = trajectory.members[column].second;
      // Guards the indexing below and reports an answer with fewer rows than the file.
      ASSERT_LT(row, values.items.size()) << names[column];
      const Value& value = values.items[row];
      // A cell that parses as a number is compared by the bits of its double, so 0.5 and 5e-1
      // would agree while 0 and -0 would not. Other cells, such as a branch name, are compared as
      // text.
      auto number = simulator::json::parseNumberToken(cell);
      if (number) {
        auto answered = simulator::json::numberOf(value);
        ASSERT_TRUE(answered) << names[column] << " row " << row;
        EXPECT_EQ(std::memcmp(&*number, &*answered, sizeof(double)), 0)
            << names[column] << " row " << row << ": " << cell << " against " << value.text;
      } else {
        EXPECT_EQ(value.text, cell) << names[column] << " row " << row;
      }
    }
    ++row;
  }
  // row now holds the file's number of data lines, so a column with additional values fails here.
  // The check inside the loop could only notice missing ones.
  for (const auto& [name, values] : trajectory.members) EXPECT_EQ(values.items.size(), row) << name;
  // Without this, a file with only a header would pass with nothing compared.
  EXPECT_GT(row, 0u);
}

// The tests of this suite share one server process, started before the first and ended after the
// last. A request left running by one test would therefore be seen by the next, which is why most
// tests end by waiting until the server is idle.
class ServeApi : public ::testing::Test {
 protected:
  // Port 0 lets the system choose a free port, so a fixed number cannot clash with another
  // program. A failed start shows up in each test's started() check.
  static void SetUpTestSuite() { server_ = new ServerProcess({"--port", "0"}); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static ServerProcess* server_;
};
// A static data member that is not inline needs this one definition outside the class.
ServerProcess* ServeApi::server_ = nullptr;

TEST_F(ServeApi, ARunAnswersTheCommandLinesSummaryAndCsv) {
  ASSERT_TRUE(server_->started()) << server_->standardError();
  const std::string demand =
      "t,qd1,qd2,qdt1,qdt2,qdtt1,qdtt2\n0,0,0,0,0,0,0\n0.5,0.1,0.05,0.2,0.1,0,0\n1,0.1,0.05,0,0,0,0\n";
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> files;
  };
  // Each case states one run twice: as the request's body, and as the arguments and files of the
  // command line. An option changed in one form must be changed in the other too, or the
  // comparison fails.
  const std::vector<Case> cases = {
      {"defaults", "{}", {}, {}},
      {"options",
       R"({"t-end": 1.5, "step": 0.002, "solver": "heun", "trajectory": "rest-to-rest",)"
       R"( "x0": [0.01, -0.02, 0, 0.1], "params": {"m3": 0.75, "changes": [{"t": 1, "b": 0.25}]}})",
       {"--t-end=1.5", "--step=0.002", "--solver=heun", "--trajectory=rest-to-rest",
        "--x0=0.01,-0.02,0,0.1", "--params=params.json"},
       {{"params.json", R"({"m3": 0.75, "changes": [{"t": 1, "b": 0.25}]})"}}},
      {"between-the-blocks",
       R"({"t-end": 1, "f12-limit": 5, "m23-limit": 0.5, "noise": [1e-4, 2e-4, 0, 1e-3],)"
       R"( "noise-period": 0.02, "seed": 7, "params": {"plant": {"b": 0.8}}})",
       {"--t-end=1", "--f12-limit=5", "--m23-limit=0.5", "--noise=1e-4,2e-4,0,1e-3",
        "--noise-period=0.02", "--seed=7", "--params=params.json"},
       {{"params.json", R"({"plant": {"b": 0.8}})"}}},
      {"adaptive",
       R"({"t-end": 2, "solver": "dopri5", "rtol": 1e-7, "atol": [1e-9, 1e-9, 1e-8, 1e-8, 1e-6, 1e-6],)"
       R"( "max-step": 0.05, "initial-step": 1e-5, "zero-crossing": "on"})",
       {"--t-end=2", "--solver=dopri5", "--rtol=1e-7", "--atol=1e-9,1e-9,1e-8,1e-8,1e-6,1e-6",
        "--max-step=0.05", "--initial-step=1e-5", "--zero-crossing=on"},
       {}},
      {"adaptive-grid", R"({"t-end": 1, "solver": "bdf", "output-step": 0.01})",
       {"--t-end=1", "--solver=bdf", "--output-step=0.01"}, {}},
      {"csv-demand", R"({"t-end": 1, "trajectory": {"csv": )" + [&] {
         // The demand holds line breaks, which may not stand raw in a JSON string, so it is
         // escaped here. The surrounding pieces add no quotes, because appendString supplies them.
         std::string s;
         simulator::json::appendString(s, demand);
         return s;
       }() + "}}",
       {"--t-end=1", "--trajectory=demand.csv"}, {{"demand.csv", demand}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply reply = post(*server_, c.body);
    ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 400);
    EXPECT_NE(reply.headers.find("Content-Type: application/json"), std::string::npos);
    auto answer = simulator::json::parse(reply.body);
    ASSERT_TRUE(answer && answer->isObject()) << reply.body.substr(0, 400);
    // Exactly two members: a completed run has a summary and a trajectory, and no error member
    // beside them.
    ASSERT_EQ(answer->members.size(), 2u);
    const Value* summary = answer->find("summary");
    const Value* trajectory = answer->find("trajectory");
    ASSERT_TRUE(summary && trajectory);

    CommandLineRun run = commandLine(c.name, c.args, c.files);
    ASSERT_EQ(run.status, 0) << run.out;
    auto expected = simulator::json::parse(run.out);
    ASSERT_TRUE(expected) << run.out;
    // The member "run" holds facts that differ between two runs of the same input, so it is left
    // out; the other members must agree to the last bit.
    EXPECT_TRUE(sameValue(*summary, *expected, "summary", "run"));
    expectSameTrajectory(run.directory + "/run/trajectory.csv", *trajectory);
    // Removal comes after the CSV has been read. A failed ASSERT above leaves the loop first, and
    // the directory then stays on disk.
    std::filesystem::remove_all(run.directory);
  }
  // the default run's final x12, the command line's since the start
  Reply reply = post(*server_, "{}");
  auto answer = simulator::json::parse(reply.body);
  ASSERT_TRUE(answer);
  const Value* x = answer->find("summary")->find("final")->find("x");
  ASSERT_TRUE(x && x->isArray() && !x->items.empty());
  // An exact comparison, with no tolerance: a change in the last digit of the default run's result
  // fails here.
  EXPECT_EQ(simulator::json::numberOf(x->items[0]), 0.10079584296722088);
  EXPECT_TRUE(server_->waitUntilIdle(std::chrono::seconds(10)));
}

TEST_F(ServeApi, BadInputIs400WithTheCommandLinesMessage) {
  ASSERT_TRUE(server_->started()) << server_->standardError();
  struct Case {
    const char* name;
    const char* body;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> files;
  };
  // The names also become directory names, so they must be unique and fit for a path. Some cases
  // are wrong only in combination: an initial-step of 0.1 is fine until max-step is 0.01, rtol
  // needs an adaptive solver, and step needs a fixed-step one. The gravity and csv cases use the
  // file names the server gives, so a message that mentions the file reads the same on both sides.
  const std::vector<Case> cases = {
      {"step", R"({"step": -1})", {"--step=-1"}, {}},
      {"t-end", R"({"t-end": "NaN"})", {"--t-end=NaN"}, {}},
      {"solver", R"({"solver": "midpoint"})", {"--solver=midpoint"}, {}},
      {"x0", R"({"x0": [1, 2]})", {"--x0=1,2"}, {}},
      {"params", R"({"params": {"gravity": 9.81}})", {"--params=params.json"},
       {{"params.json", R"({"gravity":9.81})"}}},
      {"csv", R"({"trajectory": {"csv": "t,qd1\n0,zero\n"}})", {"--trajectory=demand.csv"},
       {{"demand.csv", "t,qd1\n0,zero\n"}}},
      {"rtol", R"({"solver": "dopri5", "rtol": 2})", {"--solver=dopri5", "--rtol=2"}, {}},
      {"atol", R"({"solver": "bdf", "atol": [1e-8, 1e-8]})", {"--solver=bdf", "--atol=1e-8,1e-8"}, {}},
      {"max-step", R"({"solver": "bs23", "max-step": 0})", {"--solver=bs23", "--max-step=0"}, {}},
      {"initial-step", R"({"solver": "dopri5", "initial-step": 0.1, "max-step": 0.01})",
       {"--solver=dopri5", "--initial-step=0.1", "--max-step=0.01"}, {}},
      {"output-step", R"({"solver": "dopri5", "output-step": "NaN"})",
       {"--solver=dopri5", "--output-step=NaN"}, {}},
      {"zero-crossing", R"({"solver": "dopri5", "zero-crossing": "maybe"})",
       {"--solver=dopri5", "--zero-crossing=maybe"}, {}},
      {"tolerance-of-a-fixed-step", R"({"rtol": 1e-3})", {"--rtol=1e-3"}, {}},
      {"step-of-an-adaptive", R"({"solver": "bdf", "step": 0.01})", {"--solver=bdf", "--step=0.01"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply reply = post(*server_, c.body);
    EXPECT_EQ(reply.status, 400) << reply.body;
    CommandLineRun run = commandLine(std::string("bad-") + c.name, c.args, c.files);
    // Bad input has its own exit status, 2, where a completed run exits with 0. The server turns
    // it into a 400.
    EXPECT_EQ(run.status, 2) << run.out;
    auto expected = simulator::json::parse(run.out);
    auto answered = simulator::json::parse(reply.body);
    ASSERT_TRUE(expected && expected->find("error")) << run.out;
    ASSERT_TRUE(answered && answered->find("error")) << reply.body;
    // The whole message must match, not a part of it, so the server may not reword or extend what
    // the command line says.
    EXPECT_EQ(answered->find("error")->text, expected->find("error")->text);
    std::filesystem::remove_all(run.directory);
  }
  EXPECT_TRUE(server_->waitUntilIdle(std::chrono::seconds(10)));
}

TEST_F(ServeApi, AFailedRunIs422WithItsSummaryAndTrajectory) {
  ASSERT_TRUE(server_->started()) << server_->standardError();
  // velocities so large that the states overflow in the first step
  Reply reply = post(*server_, R"({"t-end": 0.01, "x0": [0, 0, 1e200, 1e200]})");
  // 1e200 is itself a finite double and passes as input, but a product of two such values, 1e400,
  // is beyond the largest double of about 1.8e308. The run therefore starts and then fails, which
  // gives 422 and not 400.
  EXPECT_EQ(reply.status, 422) << reply.body.substr(0, 400);
  auto answer = simulator::json::parse(reply.body);
  ASSERT_TRUE(answer && answer->find("summary") && answer->find("error")) << reply.body.substr(0, 400);
  const Value* status = answer->find("summary")->find("status");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->text, "not_finite");
  // No block reported an error, so the reason in "error" has to come from the status.
  EXPECT_TRUE(answer->find("summary")->find("block_error")->isNull());
  EXPECT_NE(answer->find("error")->text.find("not_finite"), std::string::npos);
  // The failed run still carries its table, so the rows up to the stop can be shown.
  ASSERT_TRUE(answer->find("trajectory") && answer->find("trajectory")->find("t"));
  EXPECT_TRUE(server_->waitUntilIdle(std::chrono::seconds(10)));
}

// An adaptive solver answers its own statistics and rows at its accepted steps: fewer than the
// fixed step's, at times that are not a grid.
TEST_F(ServeApi, AnAdaptiveRunAnswersItsSolverAndFewerRows) {
  ASSERT_TRUE(server_->started()) << server_->standardError();
  Reply fixed = post(*server_, R"({"t-end": 2})");
  Reply adaptive = post(*server_, R"({"t-end": 2, "solver": "dopri5"})");
  ASSERT_EQ(fixed.status, 200) << fixed.body.substr(0, 400);
  ASSERT_EQ(adaptive.status, 200) << adaptive.body.substr(0, 400);
  auto fixedAnswer = simulator::json::parse(fixed.body);
  auto answer = simulator::json::parse(adaptive.body);
  ASSERT_TRUE(fixedAnswer && answer);
  const Value* solver = answer->find("summary")->find("solver");
  ASSERT_TRUE(solver && solver->isObject());
  EXPECT_EQ(solver->find("name")->text, "dopri5");
  EXPECT_EQ(solver->find("kind")->text, "adaptive");
  const Value* t = answer->find("trajectory")->find("t");
  const Value* fixedT = fixedAnswer->find("trajectory")->find("t");
  // More than two rows means at least two steps, which the comparison of step lengths below needs.
  ASSERT_TRUE(t && fixedT && t->items.size() > 2);
  // 2 s at the default 1 ms gives 2000 steps, and the row at t = 0 makes 2001.
  EXPECT_EQ(fixedT->items.size(), 2001u);
  EXPECT_LT(t->items.size(), fixedT->items.size() / 2);
  // a row per major step: the solver's accepted steps and its start
  EXPECT_EQ(static_cast<double>(t->items.size()), solver->find("major_calls")->number);
  // The last step is cut to end on t-end itself, so the time equals 2 exactly.
  EXPECT_EQ(t->items.back().number, 2);
  // The starting values lie outside any real step length, so the first step replaces both.
  double shortest = 1e300, longest = 0;
  for (std::size_t k = 1; k < t->items.size(); ++k) {
    const double h = t->items[k].number - t->items[k - 1].number;
    shortest = std::min(shortest, h);
    longest = std::max(longest, h);
  }
  // On an even grid the two would be nearly equal. A ratio above 10 shows that the step length was
  // chosen by the solver as it went.
  EXPECT_GT(longest, 10 * shortest) << "rows at the solver's own steps";
  EXPECT_TRUE(server_->waitUntilIdle(std::chrono::seconds(10)));
}

TEST_F(ServeApi, GetServesOnlyItsTableOfPages) {
  ASSERT_TRUE(server_->started()) << server_->standardError();
  struct Case {
    std::string method, path;
    int status;  // 0: refused as a malformed path (400) or not found (404)
  };
  // The first two try to climb out of the served directory, once plainly and once with
  // percent-encoded dots. The next ones name files or spellings that are not in the table.
  // /api/simulate exists for POST alone: GET on it is 405, while PUT is answered as not found.
  const Case cases[] = {
      {"GET", "/../../../../etc/passwd", 0},
      {"GET", "/%2e%2e/%2e%2e/etc/passwd", 0},
      {"GET", "/web/index.html", 404},
      {"GET", "/package.json", 404},
      {"GET", "/files.cmake", 404},
      {"GET", "/app.js/", 404},
      {"GET", "/api/simulate", 405},
      {"PUT", "/api/simulate", 404},
  };
  for (const Case& c : cases) {
    Reply reply = exchange(server_->host(), server_->port(), requestText(c.method, c.path, hostOf(*server_)));
    // Either status is accepted because the path may be refused while it is parsed or when it is
    // looked up. What matters is that no file is served.
    if (c.status == 0) {
      EXPECT_TRUE(reply.status == 400 || reply.status == 404) << c.path << " " << reply.status;
    } else {
      EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path;
    }
    // rfind from position 0 tests the prefix: each refusal has a JSON error object as its body,
    // whatever its status.
    EXPECT_EQ(reply.body.rfind("{\"error\":", 0), 0u) << reply.body;
  }
  // the page's files, each byte for byte as in web/ and with its type
  struct Page {
    const char* path;
    const char* file;
    const char* type;
  };
  // The root path and /index.html must give the same file.
  const Page pages[] = {
      {"/", "index.html", "text/html"},           {"/index.html", "index.html", "text/html"},
      {"/style.css", "style.css", "text/css"},    {"/plots.js", "plots.js", "text/javascript"},
      {"/mechanism.js", "mechanism.js", "text/javascript"},
      {"/app.js", "app.js", "text/javascript"},
  };
  for (const Page& p : pages) {
    SCOPED_TRACE(p.path);
    Reply page = exchange(server_->host(), server_->port(), requestText("GET", p.path, hostOf(*server_)));
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.headers.find(std::string("Content-Type: ") + p.type + "; charset=utf-8"),
              std::string::npos)
        << page.headers;
    // readFile opens in binary mode, so a changed line end or an added byte in the served page
    // fails here.
    EXPECT_EQ(page.body, readFile(std::string(QUARVELIN_SOURCE_DIR "/web/") + p.file));
  }
  // a body that is not declared JSON is refused before it is read as one
  Reply typed = exchange(server_->host(), server_->port(),
                         requestText("POST", "/api/simulate", hostOf(*server_),
                                     {{"Content-Type", "text/plain"}}, "{}"));
  // The body {} is a valid request when declared as JSON, so the 415 is due to the declared type
  // alone. The request is built with requestText because simulateRequest would put
  // application/json in front.
  EXPECT_EQ(typed.status, 415) << typed.body;
}

}  // namespace

// The bounds of `quarvelin serve`: request size, run length, concurrent runs and run time, each
// refused with its own answer while the server goes on serving.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "simulator/json.h"
#include "tests/server/http_client.h"
#include "tests/server/server_process.h"

namespace {

using namespace std::chrono_literals;
using servertest::exchange;
using servertest::Reply;
using servertest::ServerProcess;
using servertest::simulateRequest;
using servertest::entriesOf;

// A run long enough to be going on while the test acts (killed before its end).
const std::string kLongRun = R"({"t-end": 50000})";
// A short run that completes.
const std::string kShortRun = R"({"t-end": 0.05})";

Reply post(const ServerProcess& server, const std::string& body) {
  return exchange(server.host(), server.port(),
                  simulateRequest(server.host() + ":" + std::to_string(server.port()), body));
}

// The server serves a short run to its end.
void expectServing(const ServerProcess& server) {
  Reply reply = post(server, kShortRun);
  EXPECT_EQ(reply.status, 200) << reply.body.substr(0, 300);
  EXPECT_TRUE(server.waitUntilIdle(10s));
}

TEST(ServeBounds, ARequestLargerThanTheBoundIs413) {
  ServerProcess server({"--port", "0", "--max-body", "200"});
  ASSERT_TRUE(server.started()) << server.standardError();
  std::string padded = R"({"t-end": 0.05, "params": {"g": 9.81)" + std::string(200, ' ') + "}}";
  Reply reply = post(server, padded);
  EXPECT_EQ(reply.status, 413);
  EXPECT_NE(reply.body.find("larger than this server takes"), std::string::npos) << reply.body;
  EXPECT_TRUE(server.workers().empty());
  expectServing(server);
}

TEST(ServeBounds, ARunLongerThanTheStepBoundIs413BeforeAnyWorker) {
  ServerProcess server({"--port", "0", "--max-steps", "1000"});
  ASSERT_TRUE(server.started()) << server.standardError();
  for (const char* body : {R"({"t-end": 2})", R"({"t-end": 1, "step": 1e-4})", R"({})"}) {
    Reply reply = post(server, body);
    EXPECT_EQ(reply.status, 413) << body;
    EXPECT_NE(reply.body.find("this server runs at most 1000 in one run"), std::string::npos)
        << reply.body;
  }
  EXPECT_TRUE(entriesOf(server.temporaryDirectory()).empty());
  expectServing(server);  // 50 steps
}

TEST(ServeBounds, AnAdaptiveRunStopsAtTheStepBoundAndItsGridIsBounded) {
  ServerProcess server({"--port", "0", "--max-steps", "1000"});
  ASSERT_TRUE(server.started()) << server.standardError();
  // its steps are not known before it runs: the worker stops it at the server's bound
  Reply limited = post(server, R"({"solver": "dopri5", "rtol": 1e-9})");
  EXPECT_EQ(limited.status, 422) << limited.body.substr(0, 400);
  auto answer = simulator::json::parse(limited.body);
  ASSERT_TRUE(answer && answer->find("summary")) << limited.body.substr(0, 400);
  const simulator::json::Value* summary = answer->find("summary");
  EXPECT_EQ(summary->find("status")->text, "step_limit");
  EXPECT_LT(summary->find("time")->find("end")->number, 10);
  EXPECT_NE(answer->find("error")->text.find("step_limit"), std::string::npos);
  EXPECT_NE(summary->find("stop_reason")->text.find("1000"), std::string::npos);
  ASSERT_TRUE(answer->find("trajectory") && answer->find("trajectory")->find("t"));
  // rows on an output grid are known: more than the bound are refused before any worker
  for (const char* body : {R"({"solver": "bdf", "output-step": 0.001})",
                           R"({"solver": "dopri5", "t-end": 1, "output-step": 1e-3})"}) {
    Reply reply = post(server, body);
    EXPECT_EQ(reply.status, 413) << body;
    EXPECT_NE(reply.body.find("rows (t-end over output-step); this server writes at most 1000"),
              std::string::npos)
        << reply.body;
  }
  EXPECT_TRUE(server.waitUntilIdle(10s));
  EXPECT_TRUE(entriesOf(server.temporaryDirectory()).empty());
  // within the bound the same kinds of run complete
  Reply grid = post(server, R"({"solver": "bdf", "t-end": 1, "output-step": 0.002})");
  EXPECT_EQ(grid.status, 200) << grid.body.substr(0, 400);
  Reply loose = post(server, R"({"solver": "bs23", "t-end": 1, "rtol": 1e-3})");
  EXPECT_EQ(loose.status, 200) << loose.body.substr(0, 400);
  expectServing(server);
}

TEST(ServeBounds, MoreRunsAtOnceThanTheBoundAre429) {
  ServerProcess server({"--port", "0", "--max-runs", "1", "--max-steps", "1e8"});
  ASSERT_TRUE(server.started()) << server.standardError();
  Reply first;
  std::thread running([&] { first = post(server, kLongRun); });
  if (!server.waitForWorker(20s)) {
    server.stop(SIGKILL);
    running.join();
    FAIL() << "no worker started";
  }
  Reply second = post(server, kShortRun);
  EXPECT_EQ(second.status, 429) << second.body;
  EXPECT_NE(second.headers.find("Retry-After: 1"), std::string::npos) << second.headers;
  EXPECT_NE(second.body.find("1 runs are going on"), std::string::npos) << second.body;
  // the long run ends at the stop; the slot is free again afterwards
  EXPECT_EQ(server.stop(SIGTERM), 0);
  running.join();
  EXPECT_EQ(first.status, 503);
  EXPECT_NE(first.body.find("the server is stopping"), std::string::npos) << first.body;
}

TEST(ServeBounds, ARunOverItsTimeIsKilledAnd503) {
  ServerProcess server({"--port", "0", "--max-run-seconds", "1", "--max-steps", "1e8"});
  ASSERT_TRUE(server.started()) << server.standardError();
  auto start = std::chrono::steady_clock::now();
  Reply reply = post(server, kLongRun);
  EXPECT_EQ(reply.status, 503) << reply.body;
  EXPECT_NE(reply.body.find("the run took longer than 1 s"), std::string::npos) << reply.body;
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
  // the worker was reaped and the run's directory removed
  EXPECT_TRUE(server.waitUntilIdle(5s));
  expectServing(server);
}

}  // namespace

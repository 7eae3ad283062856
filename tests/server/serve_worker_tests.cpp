// The runs' worker processes: a client that leaves mid-run, a worker that crashes, a stop by
// SIGINT or SIGTERM mid-run, and a burst of requests at once.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "simulator/json.h"
#include "tests/server/http_client.h"
#include "tests/server/server_process.h"

namespace {

using namespace std::chrono_literals;
using servertest::DroppedConnection;
using servertest::exchange;
using servertest::Reply;
using servertest::ServerProcess;
using servertest::simulateRequest;

// Runs simulations on a real server and disturbs them midway by a dropped client, a signal to the
// worker or a signal to the server. Since post blocks until the answer comes, a test that must act
// during a run posts from a second thread, waits until a worker appears, acts, and joins the
// thread before it reads the reply. Afterwards the tests check that the worker is gone and, where
// the server lives on, that a short run still completes.
const std::string kLongRun = R"({"t-end": 50000})";
const std::string kShortRun = R"({"t-end": 0.05})";

std::string hostOf(const ServerProcess& server) {
  return server.host() + ":" + std::to_string(server.port());
}

Reply post(const ServerProcess& server, const std::string& body) {
  return exchange(server.host(), server.port(), simulateRequest(hostOf(server), body));
}

// Signal 0 delivers nothing and just tests whether the process exists. A dead process that nobody
// has reaped still exists, so false means reaped as well as dead.
bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

void expectServing(const ServerProcess& server) {
  Reply reply = post(server, kShortRun);
  EXPECT_EQ(reply.status, 200) << reply.body.substr(0, 300);
}

TEST(ServeWorkers, ARunWhoseClientHasGoneIsStopped) {
  // The long run needs a raised step bound: at the default step of 0.001, 50000 / 0.001 is 5e7
  // steps, which is under 1e8.
  ServerProcess server({"--port", "0", "--max-steps", "1e8"});
  ASSERT_TRUE(server.started()) << server.standardError();
  DroppedConnection client(server.host(), server.port(), simulateRequest(hostOf(server), kLongRun));
  ASSERT_TRUE(client.sent());
  // The connection may be closed only once a worker exists; closed earlier, it would not test a
  // client lost in mid-run.
  pid_t worker = server.waitForWorker(20s);
  ASSERT_NE(worker, 0);
  client.close();
  // killed, reaped and its directory removed long before the run could have ended
  EXPECT_TRUE(server.waitUntilIdle(10s)) << server.standardError();
  EXPECT_FALSE(alive(worker));
  EXPECT_NE(server.standardError().find("the client of a run has gone"), std::string::npos)
      << server.standardError();
  expectServing(server);
}

TEST(ServeWorkers, AWorkerThatCrashesLeavesTheServerServing) {
  ServerProcess server({"--port", "0", "--max-steps", "1e8"});
  ASSERT_TRUE(server.started()) << server.standardError();
  for (int signal : {SIGSEGV, SIGABRT}) {
    Reply reply;
    std::thread running([&] { reply = post(server, kLongRun); });
    pid_t worker = server.waitForWorker(20s);
    if (!worker) {
      // The kill ends the connection, so post returns and the thread can be joined; destroying a
      // thread that is still joinable would end the whole test program.
      server.stop(SIGKILL);
      running.join();
      FAIL() << "no worker started";
    }
    ::kill(worker, signal);  // as the worker itself would die of a fault
    // The thread writes reply, so it may be read only after the join.
    running.join();
    EXPECT_EQ(reply.status, 500);
    EXPECT_NE(reply.body.find("the run's worker process crashed (signal " + std::to_string(signal)),
              std::string::npos)
        << reply.body << "\n" << server.standardError();
    EXPECT_TRUE(server.waitUntilIdle(10s));
    expectServing(server);
  }
}

TEST(ServeWorkers, SigintAndSigtermStopTheServerAndItsRuns) {
  for (int signal : {SIGINT, SIGTERM}) {
    // A fresh server for each signal, since the stop ends it.
    ServerProcess server({"--port", "0", "--max-steps", "1e8"});
    ASSERT_TRUE(server.started()) << server.standardError();
    Reply reply;
    std::thread running([&] { reply = post(server, kLongRun); });
    pid_t worker = server.waitForWorker(20s);
    if (!worker) {
      server.stop(SIGKILL);
      running.join();
      FAIL() << "no worker started";
    }
    // 0 means the signal was handled; a server that died of SIGINT would give 128 + 2 = 130.
    EXPECT_EQ(server.stop(signal), 0) << server.standardError();
    running.join();
    EXPECT_EQ(reply.status, 503);
    EXPECT_FALSE(alive(worker));  // killed and reaped, not left behind
    EXPECT_TRUE(servertest::entriesOf(server.temporaryDirectory()).empty());
    EXPECT_NE(server.standardError().find(signal == SIGINT ? "stopping (SIGINT)" : "stopping (SIGTERM)"),
              std::string::npos);
  }
}

TEST(ServeWorkers, ABurstOfRequestsGetsRunsOrClearRefusals) {
  // With 16 requests for 3 places, the number refused depends on timing, so any mix of 200 and 429
  // passes as long as one run completes.
  ServerProcess server({"--port", "0", "--max-runs", "3"});
  ASSERT_TRUE(server.started()) << server.standardError();
  constexpr int kRequests = 16;
  // Sized before the threads start: each writes its own element, so no lock is needed and nothing
  // is moved under them.
  std::vector<Reply> replies(kRequests);
  std::vector<std::thread> clients;
  for (int k = 0; k < kRequests; ++k)
    clients.emplace_back([&, k] { replies[k] = post(server, R"({"t-end": 0.5})"); });
  for (auto& c : clients) c.join();
  int completed = 0;
  std::string firstSummary;
  for (const Reply& reply : replies) {
    ASSERT_TRUE(reply.status == 200 || reply.status == 429) << reply.status << " " << reply.body;
    if (reply.status != 200) continue;
    ++completed;
    // the same run gives the same results in every worker
    auto answer = simulator::json::parse(reply.body);
    ASSERT_TRUE(answer && answer->find("summary") && answer->find("summary")->find("final"));
    // The items' text is joined and compared exactly, with no tolerance; the first completed run
    // sets the reference for the rest.
    std::string final;
    const auto* x = answer->find("summary")->find("final")->find("x");
    ASSERT_TRUE(x && x->isArray());
    for (const auto& v : x->items) final += v.text + ",";
    if (firstSummary.empty()) firstSummary = final;
    EXPECT_EQ(final, firstSummary);
  }
  EXPECT_GE(completed, 1);
  EXPECT_TRUE(server.waitUntilIdle(10s));
  expectServing(server);
}

}  // namespace

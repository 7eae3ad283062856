// `quarvelin serve` safe by default: loopback and its Host/Origin checks, any other address
// only over TLS with the token, and the server serving on after each refusal.
#include <gtest/gtest.h>

#include <httplib.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/server/http_client.h"
#include "tests/server/server_process.h"

namespace {

using servertest::exchange;
using servertest::requestText;
using servertest::ServerProcess;
using servertest::simulateRequest;

// Starts the real server as a process, sends it requests over a socket and checks the status, the
// body and the logged text. Most requests are raw text, so a test can send a Host or Origin header
// that an ordinary client would not let it forge; the TLS test uses an httplib client instead.
// Port 0 lets the system choose a free port, and the tests read the chosen one from the URL the
// server printed. After refusals the tests ask for the page again, to show that the refusal did
// not stop the server. The log is checked after the stop, when the process has ended.
std::string hostOf(const ServerProcess& server) {
  return server.host() + ":" + std::to_string(server.port());
}

// The server still answers its page to a proper request.
void expectServing(const ServerProcess& server) {
  auto page = exchange(server.host(), server.port(), requestText("GET", "/", hostOf(server)));
  EXPECT_EQ(page.status, 200) << page.headers;
  EXPECT_NE(page.body.find("<html"), std::string::npos);
}

TEST(ServeSafety, ListensOnLoopbackAndPrintsTheUrlFirst) {
  ServerProcess server({"--port", "0"});
  ASSERT_TRUE(server.started()) << server.standardError();
  EXPECT_EQ(server.url(), "http://127.0.0.1:" + std::to_string(server.port()) + "/");
  EXPECT_GT(server.port(), 0);
  expectServing(server);
  // stop returns the exit status, so 0 means the server handled SIGTERM and ended normally; death
  // by the signal itself would give 128 + 15 = 143.
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST(ServeSafety, WithoutPortItTakesTheStatedDefault) {
  ServerProcess server({});
  // This port is fixed, so the outcome depends on what else runs on the machine, and both outcomes
  // are accepted.
  if (server.started()) {
    EXPECT_EQ(server.port(), 8470);
  } else {
    // another program has the port: the server says so and ends
    server.stop(SIGTERM);
    // Read after stop has waited for the process to end, so the message has been written in full.
    EXPECT_NE(server.standardError().find("cannot listen on 127.0.0.1 port 8470"), std::string::npos)
        << server.standardError();
  }
}

TEST(ServeSafety, RefusesAHostOrOriginOfAnotherSite) {
  ServerProcess server({"--port", "0"});
  ASSERT_TRUE(server.started()) << server.standardError();
  std::string port = std::to_string(server.port());
  // A valid port that is not the server's: 40000 gives 40001, while 65535 wraps to 1 because 65536
  // is no port.
  std::string other = std::to_string(server.port() == 65535 ? 1 : server.port() + 1);
  struct Case {
    std::string host;    // "" : no Host header
    std::string origin;  // "" : no Origin header
    bool accepted;
  };
  // An accepted Host names the loopback in either form, in any letter case, with the server's own
  // port. An Origin, when sent, must match that Host in scheme, name and port: the last row pairs
  // two names that are each accepted alone and is still refused.
  const Case cases[] = {
      {"127.0.0.1:" + port, "", true},
      {"localhost:" + port, "", true},
      {"LocalHost:" + port, "", true},
      {"127.0.0.1:" + port, "http://127.0.0.1:" + port, true},
      {"localhost:" + port, "http://localhost:" + port, true},
      {"evil.example:" + port, "", false},   // a name that another site resolves to 127.0.0.1
      {"evil.example", "", false},
      {"127.0.0.1", "", false},
      {"127.0.0.1:" + other, "", false},
      {"", "", false},
      {"127.0.0.1:" + port, "http://evil.example", false},
      {"127.0.0.1:" + port, "null", false},
      {"127.0.0.1:" + port, "https://127.0.0.1:" + port, false},
      {"127.0.0.1:" + port, "http://localhost:" + port, false},
  };
  for (const Case& c : cases) {
    servertest::HeaderList headers;
    // An empty Origin header is not the same as none, so the header is added just for the rows
    // that name one.
    if (!c.origin.empty()) headers.emplace_back("Origin", c.origin);
    // Both the page and the API are asked, so a check placed on one path alone would fail here.
    // The body carries an option the API refuses, which makes a request past the checks end in
    // 400, distinct from their 403.
    for (const char* path : {"/", "/api/simulate"}) {
      std::string request = std::string(path) == "/"
                                ? requestText("GET", "/", c.host, headers)
                                : simulateRequest(c.host, "{\"out\": \"x\"}", headers);
      auto reply = exchange(server.host(), server.port(), request);
      if (c.accepted) {
        // the page, or the API's own refusal of the option: past the checks either way
        EXPECT_EQ(reply.status, std::string(path) == "/" ? 200 : 400) << c.host << " " << c.origin;
      } else {
        EXPECT_EQ(reply.status, 403) << path << " Host '" << c.host << "' Origin '" << c.origin << "'";
        EXPECT_NE(reply.body.find("\"error\""), std::string::npos) << reply.body;
      }
    }
    // Asked after each row, so a refusal that harms the server shows up at the row that caused it.
    expectServing(server);
  }
}

TEST(ServeSafety, OnIpv6LoopbackTheHostIsTheBracketedAddress) {
  ServerProcess server({"--host", "::1", "--port", "0"});
  // A machine without IPv6 cannot listen on ::1, which says nothing about the server, so the test
  // is skipped there.
  if (!server.started()) GTEST_SKIP() << "no IPv6 loopback here: " << server.standardError();
  // host() is cut from the URL and keeps the brackets, whereas exchange below connects to the bare
  // address.
  EXPECT_EQ(server.host(), "[::1]");
  std::string port = std::to_string(server.port());
  EXPECT_EQ(exchange("::1", server.port(), requestText("GET", "/", "[::1]:" + port)).status, 200);
  EXPECT_EQ(exchange("::1", server.port(), requestText("GET", "/", "localhost:" + port)).status, 200);
  EXPECT_EQ(exchange("::1", server.port(), requestText("GET", "/", "127.0.0.1:" + port)).status, 403);
  EXPECT_EQ(exchange("::1", server.port(), requestText("GET", "/", "[::1]:" + port)).status, 200);
}

TEST(ServeSafety, OtherAddressesOnlyOverTlsAndBadOptionsAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--host", "127.0.0.2", "--port", "0"}, "is served only over TLS with an access token"},
      {{"--host", "0.0.0.0", "--port", "0"}, "is served only over TLS with an access token"},
      {{"--host", "localhost"}, "--host needs a numeric address"},
      {{"--tls-cert", "c.pem"}, "--tls-cert and --tls-key go together"},
      {{"--port", "70000"}, "--port needs a whole number from 0 to 65535"},
      {{"--max-runs", "0"}, "--max-runs needs a whole number from 1 to 256"},
      {{"--max-run-seconds", "-1"}, "--max-run-seconds needs a positive number"},
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
  };
  for (const Case& c : cases) {
    ServerProcess server(c.args);
    EXPECT_FALSE(server.started()) << server.url();
    // A signal does not change the status of a process that has exited and awaits its parent, so
    // stop returns the server's own status, 2 for a usage error.
    EXPECT_EQ(server.stop(SIGTERM), 2);
    EXPECT_NE(server.standardError().find(c.message), std::string::npos) << server.standardError();
  }
}

// A self-signed certificate for 127.0.0.2, made with openssl for the test.
struct Certificate {
  std::string directory, cert, key;
  // Stays false unless openssl exits with 0; a test must check it before it uses the two paths.
  bool made = false;
  Certificate() {
    // The process id keeps test programs that run at the same time out of each other's files.
    directory = (std::filesystem::temp_directory_path() /
                 ("quarvelin-server-cert-" + std::to_string(::getpid())))
                    .string();
    std::filesystem::create_directories(directory);
    cert = directory + "/cert.pem";
    key = directory + "/key.pem";
    // -nodes leaves the key without a passphrase, since nobody is there to type one when the
    // server loads it.
    std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.2"
                          " -addext subjectAltName=IP:127.0.0.2 -keyout '" +
                          key + "' -out '" + cert + "' 2>/dev/null";
    made = std::system(command.c_str()) == 0;
  }
  ~Certificate() { std::filesystem::remove_all(directory); }
};

TEST(ServeSafety, BeyondLoopbackOnlyTlsAndEveryApiRequestNeedsTheToken) {
  // Declared before the server and so destroyed after it: the files outlast the process that uses
  // them.
  Certificate certificate;
  ASSERT_TRUE(certificate.made) << "openssl could not make a certificate";
  ServerProcess server({"--host", "127.0.0.2", "--port", "0", "--tls-cert", certificate.cert,
                        "--tls-key", certificate.key});
  ASSERT_TRUE(server.started()) << server.standardError();
  const std::string prefix = "https://127.0.0.2:" + std::to_string(server.port()) + "/?token=";
  // rfind from position 0 tests for a prefix. It is an ASSERT because the token is cut out by the
  // prefix's length on the next line.
  ASSERT_EQ(server.url().rfind(prefix, 0), 0u) << server.url();
  std::string token = server.url().substr(prefix.size());
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);

  httplib::SSLClient client("127.0.0.2", server.port());
  // what is tested here is the token; the client's check of an IP address against the
  // certificate reads uninitialised memory in cpp-httplib 0.11 (valgrind), so it is left out
  client.enable_server_certificate_verification(false);
  client.set_read_timeout(60, 0);
  std::string wrong = token;
  // Changes the last digit alone and keeps it hexadecimal: a token ending in 0 now ends in 1, any
  // other now ends in 0. The length and the first 63 digits stay right, so just a comparison of
  // the whole token refuses it.
  wrong[wrong.size() - 1] = wrong.back() == '0' ? '1' : '0';
  struct Case {
    httplib::Headers headers;
    int status;
  };
  // The refused rows are no header, a wrong last digit, one digit too few, one too many, and the
  // right token without its scheme.
  const Case cases[] = {
      {{}, 401},
      {{{"Authorization", "Bearer " + wrong}}, 401},
      {{{"Authorization", "Bearer " + token.substr(0, 63)}}, 401},
      {{{"Authorization", "Bearer " + token + "0"}}, 401},
      {{{"Authorization", token}}, 401},
      {{{"Authorization", "Bearer " + token}}, 400},  // past the token: the body's "out" is refused
  };
  for (const Case& c : cases) {
    auto result = client.Post("/api/simulate", c.headers, "{\"out\": \"x\"}", "application/json");
    // The result is empty when no HTTP answer came, and must not be dereferenced then.
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, c.status) << result->body;
    if (c.status == 401) {
      EXPECT_EQ(result->get_header_value("WWW-Authenticate"), "Bearer");
    }
    // The page is fetched without a token and still served: the token guards the API.
    auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
  }
  // plain HTTP gets no answer on the TLS port
  EXPECT_EQ(exchange("127.0.0.2", server.port(), requestText("GET", "/", hostOf(server))).status, -1);
  EXPECT_EQ(server.stop(SIGTERM), 0);
  // the token never reaches the log
  EXPECT_EQ(server.standardError().find(token), std::string::npos) << server.standardError();
  // Shows that the refusals were logged, so the token's absence above is not that of an empty log.
  EXPECT_NE(server.standardError().find("POST /api/simulate 401"), std::string::npos);
}

}  // namespace

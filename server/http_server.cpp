// The server behind `quarvelin serve`: routes, request checks, bounds, the run of one request
// in a worker process, and a clean stop on SIGINT and SIGTERM.
#include "server/http_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <httplib.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "server/api_request.h"
#include "server/embedded_pages.h"
#include "server/private_directory.h"
#include "server/request_guard.h"
#include "server/run_answer.h"
#include "server/worker.h"
#include "simulator/json.h"
#include "simulator/simulate_settings.h"

namespace server {
namespace {

// The server's own JSON answers go out under this type, and simulate compares a request's media
// type with the same text.
constexpr const char* kJson = "application/json";
// On Linux this link names the binary of the running process, so a worker is this same program,
// started with simulate as its first argument.
constexpr const char* kWorkerExecutable = "/proc/self/exe";
// 2^30 bytes (1 GiB), the bound given to the directory when a run's trajectory.csv is read back
// into memory.
constexpr std::size_t kTrajectoryFileLimit = std::size_t{1} << 30;

// Once this has set a body, the error handler in serve leaves the response as it is. Callers add
// extra headers such as Retry-After afterwards.
void send(httplib::Response& res, const Answer& answer) {
  res.status = answer.status;
  res.set_content(answer.body, kJson);
}

// Writes a socket address as numeric text and its port as a number. The numeric flags avoid a name
// lookup, which could block, and make the text comparable with another numeric address. On failure
// the text is empty and port keeps the caller's value, which is why callers set it to -1 first.
std::string numericHost(const sockaddr* address, socklen_t length, int& port) {
  char text[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (::getnameinfo(address, length, text, sizeof text, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return {};
  port = std::atoi(service);
  return text;
}

// The descriptor of the request's own connection: TLS knows it; for plain HTTP it is the one
// socket of this process with the request's local port and peer.
int connectionSocket(const httplib::Request& req) {
  if (req.ssl) return SSL_get_fd(req.ssl);
  // Each entry here is named by the number of an open descriptor of this process, so the scan
  // tries them one after another.
  DIR* directory = ::opendir("/proc/self/fd");
  if (!directory) return -1;
  int found = -1;
  while (dirent* entry = ::readdir(directory)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", where strtol reads no digits, and a name with anything after its digits.
    if (end == entry->d_name || *end) continue;
    sockaddr_storage local{}, peer{};
    socklen_t localLength = sizeof local, peerLength = sizeof peer;
    // Files, pipes and the directory's own descriptor fail getsockname. A listening socket has a
    // local address but no peer and fails getpeername. Only connected sockets get past this test.
    if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        ::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
      continue;
    int localPort = -1, peerPort = -1;
    numericHost(reinterpret_cast<sockaddr*>(&local), localLength, localPort);
    std::string peerHost = numericHost(reinterpret_cast<sockaddr*>(&peer), peerLength, peerPort);
    // The local port alone is shared by all connections the server has accepted, so the peer's
    // port and address are needed to tell them apart.
    if (localPort == req.local_port && peerPort == req.remote_port && peerHost == req.remote_addr) {
      found = static_cast<int>(fd);
      break;
    }
  }
  ::closedir(directory);
  return found;
}

// Whether the peer has closed the connection (or it failed).
bool peerClosed(int fd) {
  // With no descriptor found the client counts as present: the run goes on and is still ended by
  // its time limit or by the server's stop.
  if (fd < 0) return false;
  // POLLRDHUP has to be asked for, while poll reports hang-up, error and invalid descriptor
  // unasked. It also fires when the peer has shut down only its sending side, so such a client
  // counts as gone. The zero timeout makes this a check that does not wait.
  pollfd p{fd, POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Number and system description together: 11 gives "signal 11, Segmentation fault" on Linux in the
// C locale. Without a description the number stands alone.
std::string signalName(int number) {
  const char* name = ::strsignal(number);
  return "signal " + std::to_string(number) + (name ? std::string(", ") + name : std::string());
}

// The handlers behind the routes, one object for the whole server. The thread pool calls them
// concurrently, so what changes while serving, the stop flag and the count of runs, is atomic. It
// keeps a reference to the options, which must therefore outlive it.
class Service {
 public:
  Service(const ServeOptions& options, GuardPolicy policy)
      : options_(options), policy_(std::move(policy)) {}

  // Public because serve sets it on a stop signal; each run hands its address to the worker watch,
  // which is how a run in progress learns of the stop.
  std::atomic<bool> stopping{false};

  // Host, Origin and token, before anything else of the request is read.
  httplib::Server::HandlerResponse screen(const httplib::Request& req, httplib::Response& res) {
    // A missing Host header and an empty one both read as an empty string, so presence is passed
    // separately.
    std::string refusal = refusalOf(policy_, req.get_header_value("Host"),
                                    req.get_header_value("Origin"), req.has_header("Host"));
    if (!refusal.empty()) {
      send(res, errorAnswer(403, refusal));
      return httplib::Server::HandlerResponse::Handled;
    }
    // Only paths that begin with "/api/" are asked for the token. The pages are answered without
    // it, so a browser can load them before any script sends an Authorization header.
    if (req.path.rfind("/api/", 0) == 0 &&
        !presentsToken(policy_, req.get_header_value("Authorization"))) {
      send(res, errorAnswer(401, "this server needs its access token: send \"Authorization: "
                                 "Bearer TOKEN\" with the token of the URL it printed"));
      res.set_header("WWW-Authenticate", "Bearer");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }

  void page(const httplib::Request& req, httplib::Response& res) {
    const EmbeddedPage* page = embeddedPage(req.path);
    if (!page) {
      send(res, errorAnswer(404, "nothing is served at this path"));
      return;
    }
    res.status = 200;
    // The size is passed along with the data, so a zero byte inside an embedded file does not cut
    // it short.
    res.set_content(reinterpret_cast<const char*>(page->data), page->size, page->contentType);
  }

  void simulate(const httplib::Request& req, httplib::Response& res) {
    std::string type = req.get_header_value("Content-Type");
    // Parameters after the first semicolon are dropped: "application/json; charset=utf-8" compares
    // as "application/json". Without a semicolon find answers npos and the whole value is
    // compared.
    if (type.substr(0, type.find(';')) != kJson) {
      send(res, errorAnswer(415, "the request must be JSON (Content-Type: application/json)"));
      return;
    }
    RequestReading reading = readRunRequest(req.body);
    if (!reading.ok) {
      send(res, errorAnswer(400, reading.error));
      return;
    }
    // a fixed-step run's length is known before it runs; an adaptive one is stopped by the
    // worker at the same bound, and its rows on an output grid are bounded alike
    if (!(reading.request.steps <= options_.maxSteps)) {
      send(res, errorAnswer(413, "the run asks for " + simulator::json::formatNumber(reading.request.steps) +
                                     " steps; this server runs at most " +
                                     simulator::json::formatNumber(options_.maxSteps) + " in one run"));
      return;
    }
    // Rows count both ends of the grid: t-end 10 with output-step 0.5 gives 20 + 1 = 21. A count
    // that was not worked out is 0 and passes. Written as a negated <=, the test refuses a NaN
    // too, which a plain > would let through.
    if (!(reading.request.rows <= options_.maxSteps)) {
      send(res, errorAnswer(413, "the run asks for " + simulator::json::formatNumber(reading.request.rows) +
                                     " rows (t-end over output-step); this server writes at most " +
                                     simulator::json::formatNumber(options_.maxSteps) + " in one run"));
      return;
    }
    // fetch_add answers the count before this request, so testing and taking a place are one step
    // and two requests cannot both take the last one. With maxRuns 2, requests that see 0 and 1 go
    // on; one that sees 2 gives its place back and is refused.
    if (active_.fetch_add(1) >= options_.maxRuns) {
      active_.fetch_sub(1);
      send(res, errorAnswer(429, std::to_string(options_.maxRuns) +
                                     " runs are going on, the most this server runs at once; "
                                     "try again when one has ended"));
      res.set_header("Retry-After", "1");
      return;
    }
    // Gives the place back on every way out, an exception from the run included. It is made only
    // after admission, since the refusal above has already undone its own count.
    struct Slot {
      std::atomic<int>& count;
      ~Slot() { count.fetch_sub(1); }
    } slot{active_};
    send(res, run(req, reading.request));
  }

 private:
  // Turns one checked request into an answer: its input files go into a private directory, the
  // worker runs there under a watch, and the way it ended picks the status. It blocks its pool
  // thread until the worker is done.
  Answer run(const httplib::Request& req, const RunRequest& request) {
    PrivateDirectory directory;
    if (!directory.valid()) return errorAnswer(500, "the server cannot make a directory for the run");
    for (const auto& [name, contents] : request.files)
      if (!directory.write(name, contents))
        return errorAnswer(500, "the server cannot write the run's input files");
    std::vector<std::string> arguments{"simulate", "--json", "--no-progress", "--no-plot",
                                       std::string("--out=") + kRunDirectoryName,
                                       "--max-steps=" + workerStepLimit()};
    // The request's options follow the server's own. They cannot repeat one of these, because
    // readRunRequest refuses the names the server sets.
    arguments.insert(arguments.end(), request.options.begin(), request.options.end());
    // Looked up once, before the worker starts; the connection stays open while its handler runs,
    // so the number stays valid for the watch.
    int socket = connectionSocket(req);
    WorkerWatch watch;
    watch.timeLimit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(options_.maxRunSeconds));
    watch.clientGone = [socket] { return peerClosed(socket); };
    watch.stopping = &stopping;
    WorkerOutcome outcome = runWorker(kWorkerExecutable, arguments, directory, watch);
    using Kind = WorkerOutcome::Kind;
    switch (outcome.kind) {
      case Kind::Exited:
        // Exit status 2 is the worker's word for bad input, so its own messages make the answer
        // rather than a server error.
        if (outcome.exitStatus == 2) return badInputAnswer(outcome.standardOutput, outcome.standardError);
        // Status 1 still carries a result and is answered like 0, with the status passed on. A
        // trajectory that cannot be read becomes an empty text and does not fail the request.
        if (outcome.exitStatus == 0 || outcome.exitStatus == 1) {
          auto csv = directory.read(std::string(kRunDirectoryName) + "/trajectory.csv",
                                    kTrajectoryFileLimit);
          return runAnswer(outcome.exitStatus, outcome.standardOutput, csv ? *csv : std::string(),
                           outcome.standardError);
        }
        return errorAnswer(500, "the run's worker ended with exit status " +
                                    std::to_string(outcome.exitStatus));
      case Kind::Signalled:
        return errorAnswer(500, "the run's worker process crashed (" +
                                    signalName(outcome.signalNumber) + "); the server goes on");
      case Kind::TimedOut:
        return errorAnswer(503, "the run took longer than " +
                                    simulator::json::formatNumber(options_.maxRunSeconds) +
                                    " s, the most this server allows, and was stopped");
      case Kind::ClientGone:
        // Nobody is left to read the answer returned below, so this line is the trace that the run
        // was cut short.
        std::fprintf(stderr, "quarvelin serve: the client of a run has gone; its run was stopped\n");
        return errorAnswer(503, "the client has gone");
      case Kind::Stopping: return errorAnswer(503, "the server is stopping");
      case Kind::TooMuchOutput: return errorAnswer(500, "the run's worker wrote more than expected");
      // Leaves the switch for the answer at the end, which also covers a kind with no case here.
      case Kind::NotStarted: break;
    }
    return errorAnswer(500, "the server cannot start a worker process");
  }

  // The server's bound as the worker's --max-steps: a whole number, at most the most steps
  // that simulate runs at all (a fixed-step run over that is the worker's bad input anyway).
  std::string workerStepLimit() const {
    // A bound of 2500.7 becomes 2500. Taking the minimum before the cast also turns an infinite
    // bound, which optionsProblem lets through, into simulate's own limit. The cast to an integer
    // matters for the text: to_string of a double would give "2500.000000".
    const double limit = std::min(std::floor(options_.maxSteps), simulator::kMaxSteps);
    return std::to_string(static_cast<long long>(limit));
  }

  const ServeOptions& options_;
  GuardPolicy policy_;
  std::atomic<int> active_{0};
};

// An IPv6 address needs brackets in a URL, or its colons would run into the port's: ::1 on port
// 8080 becomes [::1]:8080.
std::string urlHost(const std::string& address) {
  return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

}  // namespace

// Answers the first problem found, or an empty string when the options can be served. serve relies
// on it having been asked: it looks at the certificate alone to decide on TLS and uses the numeric
// bounds unchecked.
std::string optionsProblem(const ServeOptions& options) {
  bool tls = !options.tlsCert.empty() || !options.tlsKey.empty();
  if (tls && (options.tlsCert.empty() || options.tlsKey.empty()))
    return "--tls-cert and --tls-key go together";
  // Large enough for either family; only inet_pton's verdict is used, not the bytes. A name such
  // as localhost is not numeric and is refused.
  in6_addr buffer;
  if (::inet_pton(AF_INET, options.host.c_str(), &buffer) != 1 &&
      ::inet_pton(AF_INET6, options.host.c_str(), &buffer) != 1)
    return "--host needs a numeric address (127.0.0.1, ::1, 0.0.0.0, ...), not '" + options.host + "'";
  if (!isPlainLoopback(options.host) && !tls)
    return "--host " + options.host +
           " is served only over TLS with an access token: give --tls-cert and --tls-key";
  if (options.port < 0 || options.port > 65535) return "--port needs a port number from 0 to 65535";
  if (options.maxRuns < 1) return "--max-runs needs a positive number";
  // The negated comparisons here and below are also true for NaN, which a test for "less than"
  // would accept.
  if (!(options.maxSteps >= 1)) return "--max-steps needs a positive number";
  if (!(options.maxRunSeconds > 0) || !std::isfinite(options.maxRunSeconds))
    return "--max-run-seconds needs a positive number";
  if (options.maxBodyBytes < 1) return "--max-body needs a positive number of bytes";
  return {};
}

// Binds, prints the URL, then serves on a second thread while this one waits for a stop signal.
// Answers 0 after a signal and 1 when the server could not start or stopped listening by itself.
int serve(const ServeOptions& options) {
  bool tls = !options.tlsCert.empty();
  // SIGINT and SIGTERM are taken by sigwait below; every thread made from here on blocks them
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a connection its client has closed would otherwise end the whole process; ignored,
  // the write just fails.
  std::signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<httplib::Server> http;
  if (tls) {
    auto secure = std::make_unique<httplib::SSLServer>(options.tlsCert.c_str(), options.tlsKey.c_str());
    if (!secure->is_valid()) {
      std::fprintf(stderr, "quarvelin serve: cannot load the certificate '%s' with the key '%s'\n",
                   options.tlsCert.c_str(), options.tlsKey.c_str());
      return 1;
    }
    // Done before the move below, because the base class pointer no longer offers the TLS context.
    SSL_CTX_set_min_proto_version(secure->ssl_context(), TLS1_2_VERSION);
    http = std::move(secure);
  } else {
    http = std::make_unique<httplib::Server>();
  }
  int port = options.port;
  // For port 0 the system picks a free port, and port then holds the real one. Binding has to come
  // before the policy and the URL, since both are built from that number.
  bool bound = port == 0 ? (port = http->bind_to_any_port(options.host)) > 0
                         : http->bind_to_port(options.host, port);
  if (!bound) {
    std::fprintf(stderr, "quarvelin serve: cannot listen on %s port %d\n", options.host.c_str(),
                 options.port);
    return 1;
  }
  std::string token = tls ? randomToken() : std::string();
  Service service(options, policyFor(options.host, port, tls, token));

  // A run holds its thread until it ends, so the pool is larger than the number of runs: with 4
  // runs there are 12 threads, leaving 8 for pages, refusals and idle connections.
  std::size_t threads = static_cast<std::size_t>(options.maxRuns) + 8;
  http->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  http->set_payload_max_length(options.maxBodyBytes);
  http->set_read_timeout(10, 0);
  http->set_write_timeout(10, 0);
  http->set_keep_alive_timeout(2);
  http->set_default_headers({{"X-Content-Type-Options", "nosniff"},
                             {"X-Frame-Options", "DENY"},
                             {"Cache-Control", "no-store"}});
  http->set_pre_routing_handler(
      [&](const httplib::Request& req, httplib::Response& res) { return service.screen(req, res); });
  http->Post("/api/simulate", [&](const httplib::Request& req, httplib::Response& res) {
    service.simulate(req, res);
  });
  // Registered ahead of the catch-all below because httplib takes the first pattern that matches;
  // otherwise this path would be looked up as a page and answered 404.
  http->Get("/api/simulate", [](const httplib::Request&, httplib::Response& res) {
    send(res, errorAnswer(405, "POST a JSON object of simulate's options to /api/simulate"));
    res.set_header("Allow", "POST");
  });
  http->Get("/.*", [&](const httplib::Request& req, httplib::Response& res) { service.page(req, res); });
  http->set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // httplib calls this for every error status, including those the handlers set themselves. An
    // answer that already has a body keeps its own message; the rest, such as a body over the size
    // limit, get one here.
    if (!res.body.empty()) return;
    const char* reason = res.status == 413   ? "the request is larger than this server takes"
                         : res.status == 404 ? "nothing is served at this path"
                         : res.status == 400 ? "the request is not valid HTTP"
                                             : "the request cannot be served";
    send(res, errorAnswer(res.status, reason));
  });
  // one line per request: method, path (never its query, which may carry the token) and status
  http->set_logger([](const httplib::Request& req, const httplib::Response& res) {
    std::fprintf(stderr, "quarvelin serve: %s %s %d\n", req.method.c_str(), req.path.c_str(),
                 res.status);
  });

  std::string url = std::string(tls ? "https" : "http") + "://" + urlHost(options.host) + ":" +
                    std::to_string(port) + "/";
  if (tls) url += "?token=" + token;
  std::printf("%s\n", url.c_str());
  // Standard output is buffered when it goes to a pipe, so without the flush a program waiting for
  // the URL might not see it.
  std::fflush(stdout);

  std::atomic<bool> listening{true};
  bool signalled = false;
  std::thread listener([&] {
    http->listen_after_bind();
    listening = false;
  });
  while (listening) {
    // 200 ms at a time, so that the loop also notices when the listener has ended without a
    // signal; a wait without limit would then hang.
    timespec wait{0, 200 * 1000 * 1000};
    int signal = ::sigtimedwait(&stopSignals, nullptr, &wait);
    if (signal == SIGINT || signal == SIGTERM) {
      std::fprintf(stderr, "quarvelin serve: stopping (%s)\n", signal == SIGINT ? "SIGINT" : "SIGTERM");
      signalled = true;
      break;
    }
  }
  // the runs see the flag, kill and reap their workers and remove their directories; stop()
  // closes the listening socket and the pool joins its threads once their requests are done
  service.stopping = true;
  http->stop();
  // No handler may still be running when service and http are destroyed, and a thread object that
  // is still joinable ends the process in its destructor.
  listener.join();
  return signalled ? 0 : 1;
}

}  // namespace server

// `quarvelin serve`: the HTTP server that runs simulations on request, with its bounds.
#pragma once

#include <cstddef>
#include <string>

namespace server {

// The port served when none is given.
inline constexpr int kDefaultPort = 8470;

struct ServeOptions {
  std::string host = "127.0.0.1";  // a numeric address
  int port = kDefaultPort;         // 0: a free port
  std::string tlsCert, tlsKey;     // PEM files; both or neither
  std::size_t maxBodyBytes = 1u << 20;
  double maxSteps = 200000;        // major steps of one run
  double maxRunSeconds = 60;       // wall time of one run
  int maxRuns = 4;                 // runs at the same time
};

// Nothing when the options can be served, else the reason: an address other than 127.0.0.1
// and ::1 only over TLS; certificate and key together; bounds that are positive.
std::string optionsProblem(const ServeOptions& options);

// Listens, prints the URL to open as the first line of standard output, and serves until
// SIGINT or SIGTERM; then stops the runs, reaps their workers, removes their directories and
// returns 0. Answers 1 when it cannot listen or load its certificate. Each run is one worker
// process of this binary (/proc/self/exe) running `simulate`.
int serve(const ServeOptions& options);

}  // namespace server

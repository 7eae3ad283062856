// `quarvelin serve`: reads the server's options; the server itself is server/, loaded as a
// plug-in.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#ifdef QUARVELIN_HAS_SERVER
#include "tools/quarvelin/serve_plugin_loader.h"
#endif
#include "simulator/json.h"
#include "tools/quarvelin/cli_common.h"
#include "tools/quarvelin/commands.h"

namespace cli {

using namespace simulator;

// Checks the options of `quarvelin serve`, stores them in a ServeOptions, then loads the server
// plug-in and hands control to its entry function. Number options pass through wholeNumber or
// positiveNumber, while the host and the TLS files are handed on as text. The defaults named in
// this help are written by hand; runServe sets a field only for an option that was given, so the
// text must be kept in step with ServeOptions. In a build without the server, options are still
// parsed and --help still works, but a run ends in a usage error.
const char* const kServeHelp =
    "Usage: quarvelin serve [options]\n"
    "\n"
    "Serves the simulator over HTTP: POST /api/simulate takes a JSON object of simulate's\n"
    "options by their long names (\"t-end\", \"step\", \"solver\", \"trajectory\" as a built-in\n"
    "name or {\"csv\": TEXT}, \"x0\" as an array, \"params\" as the object --params reads,\n"
    "\"coverage\") and answers {\"summary\": <simulate --json>, \"trajectory\": {column: [values]}};\n"
    "GET / serves the browser page. Each run is a worker process of this binary running\n"
    "`quarvelin simulate --json` in a private temporary directory, removed after the request.\n"
    "The first line on standard output is the URL to open. SIGINT or SIGTERM stops the server:\n"
    "the runs are stopped and their workers reaped.\n"
    "\n"
    "Options:\n"
    "  --port P              the port (default 8470; 0: a free port, shown in the URL)\n"
    "  --host ADDR           the numeric address to listen on (default 127.0.0.1). On 127.0.0.1\n"
    "                        and ::1 a request must name that address and port, or localhost\n"
    "                        with the port, as its Host, and an Origin must be this server's.\n"
    "                        Any other address is served only over TLS, and every API request\n"
    "                        must then carry \"Authorization: Bearer TOKEN\" with the random\n"
    "                        token of the printed URL\n"
    "  --tls-cert FILE       the server's certificate (PEM), with --tls-key: serve over TLS\n"
    "  --tls-key FILE        its private key (PEM)\n"
    "  --max-body BYTES      the largest request body (default 1048576; larger: 413)\n"
    "  --max-steps N         the most major steps of one run (default 200000), given to every\n"
    "                        run as simulate's --max-steps: a fixed-step run whose t-end and\n"
    "                        step ask for more is refused with 413 before it runs, an adaptive\n"
    "                        run that takes them all stops there (422, status step_limit); also\n"
    "                        the most rows of an adaptive run's output-step grid (more: 413)\n"
    "  --max-run-seconds S   the longest wall time of one run (default 60; then its worker is\n"
    "                        killed and the answer is 503)\n"
    "  --max-runs N          the most runs at the same time (default 4; more: 429)\n"
    "  --help                this text\n"
    "\n"
    "Answers: 200 a completed run; 400 bad input, {\"error\": the command line's message};\n"
    "401 no token or a wrong one; 403 a Host or Origin refused; 413, 429, 503 a bound; 422 a\n"
    "run that failed (a block error) or stopped early (step_limit), with the summary and the\n"
    "trajectory up to the stop; 500 a worker that crashed.\n"
    "\n"
    "Exit status: 0 stopped by a signal; 1 it cannot listen or load its certificate; 2 bad\n"
    "options, or a build without the server.\n";

namespace {

// Accepts fractions such as 0.5. Infinity reads as a number, so it needs the isfinite test; 0 and
// negative values fail the last one.
double positiveNumber(const std::string& option, const std::string& text) {
  auto value = json::parseNumberToken(text);
  if (!value || !std::isfinite(*value) || !(*value > 0))
    throw UsageError{option + " needs a positive number, not '" + text + "'"};
  return *value;
}

// Both limits are inclusive. The value is read and compared as a double, which is exact for whole
// numbers up to 2^53, so limits should stay below that.
long long wholeNumber(const std::string& option, const std::string& text, long long low,
                      long long high) {
  auto value = json::parseNumberToken(text);
  // A fraction such as 80.5 differs from its truncation, and NaN differs from everything, so both
  // are refused here. Infinity equals its own truncation and is caught by the range test instead.
  if (!value || *value != std::trunc(*value) || *value < static_cast<double>(low) ||
      *value > static_cast<double>(high))
    throw UsageError{option + " needs a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not '" + text + "'"};
  // Converted only after the range test, because casting a double that does not fit is undefined
  // behaviour.
  return static_cast<long long>(*value);
}

}  // namespace

int runServe(const std::vector<std::string>& args) {
  ParsedArguments parsed = parseArguments(
      args, {{"--port", true}, {"--host", true}, {"--tls-cert", true}, {"--tls-key", true},
             {"--max-body", true}, {"--max-steps", true}, {"--max-run-seconds", true},
             {"--max-runs", true}});
  // Help comes before the check for stray arguments and before the plug-in is loaded, so it works
  // even where the server cannot start.
  if (parsed.help) {
    std::fputs(kServeHelp, stdout);
    return kExitSuccess;
  }
  if (!parsed.positionals.empty())
    throw UsageError{"unexpected argument '" + parsed.positionals.front() + "'"};
#ifdef QUARVELIN_HAS_SERVER
  server::ServeOptions options;
  // The upper limit of 65535 also makes the cast to int lossless. 0 is let through, as it asks for
  // a free port.
  if (const std::string* v = parsed.option("--port"))
    options.port = static_cast<int>(wholeNumber("--port", *v, 0, 65535));
  if (const std::string* v = parsed.option("--host")) options.host = *v;
  if (const std::string* v = parsed.option("--tls-cert")) options.tlsCert = *v;
  if (const std::string* v = parsed.option("--tls-key")) options.tlsKey = *v;
  if (const std::string* v = parsed.option("--max-body"))
    options.maxBodyBytes = static_cast<std::size_t>(wholeNumber("--max-body", *v, 1, 1ll << 32));
  if (const std::string* v = parsed.option("--max-steps"))
    options.maxSteps = positiveNumber("--max-steps", *v);
  if (const std::string* v = parsed.option("--max-run-seconds"))
    options.maxRunSeconds = positiveNumber("--max-run-seconds", *v);
  if (const std::string* v = parsed.option("--max-runs"))
    options.maxRuns = static_cast<int>(wholeNumber("--max-runs", *v, 1, 256));
  // Shared by the loader and the server. The loader writes to it only when it fails, so after a
  // successful load it is still empty, and any text found after the call comes from the server.
  std::string problem;
  server::ServeEntry serve = loadServePlugin(problem);
  if (serve == nullptr) {
    std::fprintf(stderr, "quarvelin serve: %s\n", problem.c_str());
    return kExitFailed;
  }
  int status = serve(options, problem);
  // A reported problem takes precedence over the returned status: it is thrown as a UsageError,
  // which main prints with a hint at --help and answers with 2.
  if (!problem.empty()) throw UsageError{problem};
  return status;
#else
  (void)positiveNumber;
  (void)wholeNumber;
  // The two void casts above count as uses of the number helpers, which nothing else calls in this
  // build.
  throw UsageError{"this build does not have the HTTP server (it is built only where cpp-httplib "
                   "and OpenSSL are found)"};
#endif
}

}  // namespace cli

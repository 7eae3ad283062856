// The tool's sub-commands: each takes the arguments after its name and answers the exit status.
#pragma once

#include <string>
#include <vector>

namespace cli {

// `quarvelin call [--nlhs N] [--json] ARG...`: one MATLAB-level call of mexFunction.
int runCall(const std::vector<std::string>& args);
// `quarvelin step --chart c2|c3`: one output step of a chart block per line of standard input.
int runStep(const std::vector<std::string>& args);
// `quarvelin simulate [options]`: the model's closed loop.
int runSimulate(const std::vector<std::string>& args);
// `quarvelin sweep [options] STUDY.json`: a study's runs on every core, one row each in sweep.csv.
int runSweep(const std::vector<std::string>& args);
// `quarvelin sweep-worker HASH STUDY.json`: a sweep's worker (started by the sweep itself, not
// listed): runs the run numbers of standard input, one row line each on standard output.
int runSweepWorker(const std::vector<std::string>& args);
// `quarvelin serve [--port P] [--host ADDR]`: the simulator behind a local HTTP API.
int runServe(const std::vector<std::string>& args);

extern const char* const kCallHelp;
extern const char* const kStepHelp;
extern const char* const kSimulateHelp;
extern const char* const kServeHelp;
extern const char* const kSweepHelp;

}  // namespace cli

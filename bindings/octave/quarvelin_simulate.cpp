// quarvelin_simulate: the model's closed loop run inside GNU Octave. The blocks and the
// debugger run-time are the reference host's; every MATLAB array and every function that the
// module calls by name is Octave's, and the charts' parameters are the caller's Octave values.
//
//   [trajectory, columns] = quarvelin_simulate (parameters, options)
//   answer = quarvelin_simulate (command, ...)
//
// `parameters` is a struct of dialog values by parameter name (g, l3, lS, m2, m3, I3S3, mii,
// b; any Octave value, the others keep the simulator's defaults) for both blocks, whose fields
// "plant" and "controller" may hold such structs for one block each, as the simulator's
// --params reads them; `options` a struct with t_end, step, solver, trajectory, x0, f12_limit,
// m23_limit, noise, noise_period and seed, and for the adaptive solvers (dopri5, bs23, bdf)
// rtol, atol, max_step, initial_step, output_step and zero_crossing: the simulator's options
// by their names, "_" for "-". `trajectory` holds one row per major step with the columns
// of the simulator's CSV (the branches as +1 for N >= 0, -1 for N < 0, 0 when not seen);
// `columns` names them. A block error ends the run as an Octave error with the block's text;
// states that stop being finite end it early with an Octave warning, as the simulator's run.
// A call whose first argument is text is a machine command for the module this file holds,
// as Quarvelin_sfun answers it; text that names a parameter, a block or an option is answered
// with the call's form instead. Octave's "help quarvelin_simulate" shows quarvelin_simulate.m,
// copied beside the MEX file.
//
// Written on the seam's services (bound to Octave by bindings/octave/); the module inside is
// compiled with its entry renamed, so that this file's entry is the one Octave calls.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bindings/octave/octave_errors.h"
#include "host/matrix.h"
#include "simhost/reference_block.h"
#include "simulator/adaptive_loop.h"
#include "simulator/chart_blocks.h"
#include "simulator/closed_loop.h"
#include "simulator/input_error.h"
#include "simulator/json.h"
#include "simulator/run_options.h"
#include "simulator/solvers.h"
#include "simulator/trajectories.h"

// The module's own entry, renamed in this MEX file.
extern "C" void quarvelin_module_mexFunction(int nlhs, host::mxArray* plhs[], int nrhs,
                                              const host::mxArray* prhs[]);

namespace {

using simulator::StateVector;

constexpr const char* kArgumentError = "quarvelin_simulate:argument";

[[noreturn]] void failArgument(const std::string& text) {
  host::octave::raiseError(kArgumentError, ("quarvelin_simulate: " + text).c_str());
}

// What the caller asked for.
struct RunRequest {
  double endTime = 10;
  double step = 1e-3;
  const simulator::Solver* solver = simulator::solverNamed("rk4");  // null with `adaptive`
  std::optional<simulator::AdaptiveOptions> adaptive;
  std::unique_ptr<simulator::Trajectory> trajectory;
  StateVector y0{};
  // the caller's dialog values by block and parameter index (null: the default double)
  std::vector<const host::mxArray*> values[2] = {
      std::vector<const host::mxArray*>(simulator::kParameterCount),
      std::vector<const host::mxArray*>(simulator::kParameterCount)};
  simulator::BetweenOptions between;
};

std::string textOf(const host::mxArray* value, const char* what) {
  if (value == nullptr || !host::mxIsChar(value)) failArgument(std::string(what) + " must be text");
  char* text = host::mxArrayToString(value);
  std::string result = text != nullptr ? text : "";
  host::mxFree(text);
  return result;
}

double scalarOf(const host::mxArray* value, const char* what) {
  if (value == nullptr || !host::mxIsNumeric(value) || host::mxIsComplex(value) ||
      host::mxGetNumberOfElements(value) != 1)
    failArgument(std::string(what) + " must be a real number");
  return host::mxGetScalar(value);
}

// Values by name for the blocks in `blocks` (0 the controller, 1 the plant); the fields
// "controller" and "plant" of the top level for one block each, after the names for both.
void readParameters(const host::mxArray* parameters, RunRequest& request, bool topLevel,
                    std::initializer_list<int> blocks) {
  if (host::mxIsEmpty(parameters) && !host::mxIsStruct(parameters)) return;  // [] : defaults
  if (!host::mxIsStruct(parameters) || host::mxGetNumberOfElements(parameters) != 1)
    failArgument("the parameters must be a 1-by-1 struct of values by parameter name");
  for (int f = 0; f < host::mxGetNumberOfFields(parameters); ++f) {
    const std::string name = host::mxGetFieldNameByNumber(parameters, f);
    if (topLevel && (name == "controller" || name == "plant")) continue;
    const int index = simulator::Parameters::indexOf(name);
    if (index < 0) failArgument("'" + name + "' is not a parameter of the model");
    for (int block : blocks) request.values[block][index] = host::mxGetFieldByNumber(parameters, 0, f);
  }
  if (!topLevel) return;
  for (int block : {0, 1}) {
    const host::mxArray* own =
        host::mxGetField(parameters, 0, block == 0 ? "controller" : "plant");
    if (own != nullptr) readParameters(own, request, false, {block});
  }
}

// An option's field name: the simulator's long name with "_" for "-".
std::string fieldName(const char* option) {
  std::string name = option;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

double nonNegativeOf(const host::mxArray* value, const char* option) {
  const std::string name = fieldName(option);
  const double v = scalarOf(value, name.c_str());
  if (!std::isfinite(v) || v < 0) failArgument(name + " must be a finite number from 0 on");
  return v;
}

// The options of the adaptive solvers, by the simulator's names rtol, atol, max-step,
// initial-step, output-step and zero-crossing ("_" for "-").
bool isAdaptiveOption(const std::string& name) {
  namespace o = simulator::run_option;
  for (const char* option : {o::kRtol, o::kAtol, o::kMaxStep, o::kInitialStep, o::kOutputStep,
                             o::kZeroCrossing})
    if (name == fieldName(option)) return true;
  return false;
}

double positiveOf(const host::mxArray* value, const std::string& what) {
  const double v = scalarOf(value, what.c_str());
  if (!(v > 0) || !std::isfinite(v)) failArgument(what + " must be positive");
  return v;
}

// The solver by name and the options that go with it; like the simulator, an adaptive option
// with a fixed-step solver and a step with an adaptive one are refused.
void readSolver(const std::string& solver, bool stepGiven,
                const std::vector<std::pair<std::string, const host::mxArray*>>& values,
                RunRequest& request) {
  namespace o = simulator::run_option;
  if (!simulator::isAdaptiveSolver(solver)) {
    request.solver = simulator::solverNamed(solver);
    if (request.solver == nullptr) failArgument("unknown solver '" + solver + "'");
    if (!values.empty())
      failArgument(values.front().first + " is an option of the adaptive solvers (dopri5, bs23, "
                   "bdf), not of the fixed-step " + solver);
    return;
  }
  if (const std::string missing = simulator::adaptiveSolversMissing(); !missing.empty())
    failArgument("solver " + solver + ": " + missing);
  if (stepGiven)
    failArgument("step is the fixed step of rk4, heun and euler; the adaptive " + solver +
                 " takes rtol, atol, max_step and initial_step");
  request.solver = nullptr;
  simulator::AdaptiveOptions options;
  options.solver = solver;
  for (const auto& [name, value] : values) {
    if (name == fieldName(o::kRtol)) {
      options.rtol = positiveOf(value, name);
      if (!(options.rtol < 1)) failArgument("rtol must be below 1");
    } else if (name == fieldName(o::kAtol)) {
      if (value == nullptr || host::mxGetClassID(value) != host::mxDOUBLE_CLASS ||
          host::mxIsComplex(value) ||
          (host::mxGetNumberOfElements(value) != 1 && host::mxGetNumberOfElements(value) != 6))
        failArgument("atol must be one real double or six (x12, fi23, x12t, fi23t, epsil1, epsil2)");
      const double* a = host::mxGetPr(value);
      options.atol.assign(a, a + host::mxGetNumberOfElements(value));
      for (double v : options.atol)
        if (!(v >= 0) || !std::isfinite(v)) failArgument("each atol must be a finite number >= 0");
    } else if (name == fieldName(o::kMaxStep)) {
      options.maxStep = positiveOf(value, name);
    } else if (name == fieldName(o::kInitialStep)) {
      options.initialStep = positiveOf(value, name);
    } else if (name == fieldName(o::kOutputStep)) {
      options.outputStep = positiveOf(value, name);
    } else {
      const std::string onOff = textOf(value, "zero_crossing");
      if (onOff != "on" && onOff != "off") failArgument("zero_crossing must be 'on' or 'off'");
      options.locateFrictionSwitch = onOff == "on";
    }
  }
  if (options.maxStep > 0 && options.initialStep > options.maxStep)
    failArgument("initial_step is larger than max_step");
  request.adaptive = options;
}

void readOptions(const host::mxArray* options, RunRequest& request) {
  std::string trajectory = "sine";
  std::string solver = "rk4";
  bool stepGiven = false;
  std::vector<std::pair<std::string, const host::mxArray*>> adaptiveValues;
  if (options != nullptr && !(host::mxIsEmpty(options) && !host::mxIsStruct(options))) {
    if (!host::mxIsStruct(options) || host::mxGetNumberOfElements(options) != 1)
      failArgument("the options must be a 1-by-1 struct");
    for (int f = 0; f < host::mxGetNumberOfFields(options); ++f) {
      const std::string name = host::mxGetFieldNameByNumber(options, f);
      const host::mxArray* value = host::mxGetFieldByNumber(options, 0, f);
      if (name == "t_end") {
        request.endTime = scalarOf(value, "t_end");
      } else if (name == "step") {
        request.step = scalarOf(value, "step");
        stepGiven = true;
        if (!(request.step > 0) || !std::isfinite(request.step))
          failArgument("step must be positive");
      } else if (name == "solver") {
        solver = textOf(value, "solver");
      } else if (isAdaptiveOption(name)) {
        adaptiveValues.emplace_back(name, value);
      } else if (name == "trajectory") {
        trajectory = textOf(value, "trajectory");
      } else if (name == "x0") {
        if (value == nullptr || host::mxGetClassID(value) != host::mxDOUBLE_CLASS ||
            host::mxIsComplex(value) || host::mxGetNumberOfElements(value) != 4)
          failArgument("x0 must be four real doubles");
        std::copy_n(host::mxGetPr(value), 4, request.y0.begin());
      } else if (name == fieldName(simulator::run_option::kF12Limit)) {
        request.between.f12Limit = nonNegativeOf(value, simulator::run_option::kF12Limit);
      } else if (name == fieldName(simulator::run_option::kM23Limit)) {
        request.between.m23Limit = nonNegativeOf(value, simulator::run_option::kM23Limit);
      } else if (name == fieldName(simulator::run_option::kNoise)) {
        if (value == nullptr || host::mxGetClassID(value) != host::mxDOUBLE_CLASS ||
            host::mxIsComplex(value) || host::mxGetNumberOfElements(value) != 4 ||
            !std::all_of(host::mxGetPr(value), host::mxGetPr(value) + 4,
                         [](double d) { return std::isfinite(d) && d >= 0; }))
          failArgument("noise must be four standard deviations of 0 or more");
        std::array<double, 4> deviations;
        std::copy_n(host::mxGetPr(value), 4, deviations.begin());
        request.between.noise = deviations;
      } else if (name == fieldName(simulator::run_option::kNoisePeriod)) {
        request.between.noisePeriod = scalarOf(value, "noise_period");
        if (!(request.between.noisePeriod > 0) || !std::isfinite(request.between.noisePeriod))
          failArgument("noise_period must be positive");
      } else if (name == fieldName(simulator::run_option::kSeed)) {
        const double seed = scalarOf(value, "seed");
        if (!(seed >= 0) || seed > simulator::kLargestSeed || seed != std::trunc(seed))
          failArgument("seed must be a whole number from 0 to 9007199254740992");
        request.between.seed = static_cast<std::uint64_t>(seed);
      } else {
        failArgument("'" + name + "' is not an option");
      }
    }
  }
  if (!std::isfinite(request.endTime) || request.endTime < 0)
    failArgument("t_end must be a finite time from 0 on");
  readSolver(solver, stepGiven, adaptiveValues, request);
  if (!request.adaptive && request.endTime / request.step > 1e8)
    failArgument("t_end and step ask for more than 100000000 steps");
  if (request.adaptive && request.adaptive->outputStep > 0 &&
      request.endTime / request.adaptive->outputStep > 1e8)
    failArgument("t_end and output_step ask for more than 100000000 rows");
  if (!request.adaptive && request.endTime > 0 && request.step > request.endTime)
    failArgument("step " + simulator::json::formatNumber(request.step) +
                 " s is longer than the run, which ends at t_end " +
                 simulator::json::formatNumber(request.endTime) + " s");
  try {
    request.trajectory = simulator::makeTrajectory(trajectory);
  } catch (const simulator::InputError& error) {
    failArgument(error.reason);
  }
}

// One major step as the simulator's CSV records it.
struct Row {
  double values[19];
};
constexpr int kColumnCount = 19;

bool allFinite(const StateVector& y) {
  return std::all_of(y.begin(), y.end(), [](double v) { return std::isfinite(v); });
}

// The look-ups of Octave's "sfprivate" for one block: registered before the run, removed after.
void registerBlock(double handle, const simulator::ChartDescription& chart, bool registering) {
  std::vector<host::mxArray*> arguments;
  arguments.push_back(host::mxCreateString(registering ? "quarvelin_register_block"
                                                       : "quarvelin_unregister_block"));
  arguments.push_back(host::mxCreateDoubleScalar(handle));
  if (registering) {
    arguments.push_back(host::mxCreateString("Quarvelin"));
    arguments.push_back(host::mxCreateDoubleScalar(chart.chartFileNumber));
    arguments.push_back(host::mxCreateString(chart.specialization));
  }
  host::mexCallMATLAB(0, nullptr, static_cast<int>(arguments.size()), arguments.data(), "sfprivate");
  for (host::mxArray* argument : arguments) host::mxDestroyArray(argument);
}

// Disables (after a whole run) and terminates both blocks; answers the first error.
std::string endRun(simulator::ClosedLoop& loop, std::string error, bool stopped) {
  const bool stoppedEarly = !error.empty() || stopped;
  if (loop.started()) {
    std::string late;
    if (!stoppedEarly) late = loop.disable();
    const std::string ended = loop.terminate();
    if (late.empty()) late = ended;
    if (error.empty()) error = late;
  }
  return error;
}

Row rowOf(double t, const StateVector& y, const simulator::Demand& demand,
          const simulator::LoopSignals& s, int plantBranch, int controllerBranch) {
  Row row;
  double* v = row.values;
  *v++ = t;
  for (double value : y) *v++ = value;
  for (double value : demand.qd) *v++ = value;
  for (double value : demand.qdt) *v++ = value;
  for (double value : demand.qdtt) *v++ = value;
  *v++ = s.F12;
  *v++ = s.M23;
  *v++ = s.epsilt[0];
  *v++ = s.epsilt[1];
  *v++ = plantBranch;
  *v++ = controllerBranch;
  return row;
}

// The run under an adaptive solver, as `quarvelin simulate --solver NAME` makes it.
std::string runAdaptive(simulator::ClosedLoop& loop, const RunRequest& request,
                        std::vector<Row>& rows, std::string& stopReason) {
  simulator::AdaptiveLoop adaptive(loop, *request.trajectory, *request.adaptive);
  if (request.between.noise) adaptive.setPeriodicStopTimes(request.between.noisePeriod);
  adaptive.onRow = [&rows](const simulator::LoopSample& s) {
    rows.push_back(rowOf(s.t, s.y, s.demand, s.signals, s.plantBranch, s.controllerBranch));
    return true;
  };
  const simulator::AdaptiveLoop::Result result = adaptive.run(0, request.y0, request.endTime);
  stopReason = result.stopReason;
  return result.blockError;
}

// The run, step by step as `quarvelin simulate` makes it. Answers "" or the error that stopped
// it (a block's, prefixed with its path); the rows up to there are in `rows`, and `stopReason`
// says why a run without an error ended before its end time.
std::string run(const RunRequest& request, std::vector<Row>& rows, std::string& stopReason) {
  const RunRequest* r = &request;
  simulator::ParameterValueMaker makeValue = [r](simulator::BlockRole block, const std::string& name,
                                            double value) {
    const host::mxArray* given =
        r->values[block == simulator::BlockRole::controller ? 0 : 1][simulator::Parameters::indexOf(name)];
    return given != nullptr ? host::mxDuplicateArray(given) : host::mxCreateDoubleScalar(value);
  };
  simulator::ClosedLoop loop(simulator::BlockParameters{}, makeValue, request.between.connection(0));
  refhost::setDebugCoverage(false);
  std::string error = loop.start();
  if (error.empty()) error = loop.enable();

  if (request.adaptive) {
    if (error.empty()) error = runAdaptive(loop, request, rows, stopReason);
    return endRun(loop, error, !stopReason.empty());
  }

  const double h = request.step;
  long long k = 0;
  StateVector y = request.y0;
  const long long lastStep = std::max(k, std::llround(request.endTime / h));
  double stepStart = 0;
  simulator::LoopSignals major;
  simulator::Derivative derivative = [&](int stage, double t, const StateVector& ys, StateVector& dy) {
    simulator::LoopSignals s;
    if (stage == 0) {
      s = major;  // the major step's output call already made
    } else {
      error = loop.evaluate(t, stepStart, false, request.trajectory->at(t), ys, s);
      if (!error.empty()) return false;
    }
    for (int i = 0; i < 4; ++i) dy[i] = s.xt[i];
    dy[4] = s.epsilt[0];
    dy[5] = s.epsilt[1];
    return true;
  };

  bool stopped = false;
  for (; error.empty(); ++k) {
    const double t = static_cast<double>(k) * h;
    // the major step: both blocks' outputs at the step's start, recorded with each block's
    // friction branch
    const simulator::Demand demand = request.trajectory->at(t);
    stepStart = t;
    error = loop.evaluate(t, t, true, demand, y, major);
    if (!error.empty()) break;
    rows.push_back(rowOf(t, y, demand, major, major.plantBranch, major.controllerBranch));
    if (k >= lastStep) break;

    // the minor steps of the solver's later stages, then the new states
    if (!simulator::takeStep(*request.solver, t, h, y, derivative)) break;
    if (!allFinite(y)) {
      stopped = true;
      stopReason = "the states are no longer finite after t = " + simulator::json::formatNumber(t) + " s";
      break;
    }
  }

  return endRun(loop, error, stopped);
}

// The trajectory as an N-by-19 double matrix.
host::mxArray* trajectoryMatrix(const std::vector<Row>& rows) {
  host::mxArray* matrix = host::mxCreateDoubleMatrix(static_cast<host::mwSize>(rows.size()),
                                                     kColumnCount, host::mxREAL);
  double* data = host::mxGetPr(matrix);
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (int c = 0; c < kColumnCount; ++c) data[c * rows.size() + i] = rows[i].values[c];
  return matrix;
}

host::mxArray* columnNames() {
  static const char* const names[kColumnCount] = {
      "t",   "x12", "fi23", "x12t", "fi23t", "epsil1", "epsil2", "qd1",          "qd2",
      "qdt1", "qdt2", "qdtt1", "qdtt2", "F12", "M23",   "e1",     "e2", "plant_branch",
      "controller_branch"};
  host::mxArray* cells = host::mxCreateCellMatrix(1, kColumnCount);
  for (int c = 0; c < kColumnCount; ++c) host::mxSetCell(cells, c, host::mxCreateString(names[c]));
  return cells;
}

// Octave's warning that the run stopped early; the rows up to there are answered.
void warnStopped(const std::string& reason) {
  const std::string text = "quarvelin_simulate: " + reason;
  host::mxArray* arguments[3] = {host::mxCreateString("quarvelin_simulate:stopped"),
                                 host::mxCreateString("%s"), host::mxCreateString(text.c_str())};
  host::mexCallMATLAB(0, nullptr, 3, arguments, "warning");
  for (host::mxArray* argument : arguments) host::mxDestroyArray(argument);
}

// The call's form, for the messages of a call that has another.
constexpr const char* kCallForm =
    "the parameters go in a struct and the options in a second one, e.g. "
    "quarvelin_simulate (struct ('m3', 2), struct ('t_end', 5)); see 'help quarvelin_simulate'";

// The names that the options struct takes.
constexpr const char* kOptionNames[] = {
    "t_end", "step", "solver", "trajectory", "x0", "f12_limit", "m23_limit", "noise",
    "noise_period", "seed"};

// What a text first argument that names a parameter, a block or an option is meant for (the
// machine commands have names of their own); empty for any other text.
std::string misplacedName(const std::string& text) {
  if (simulator::Parameters::indexOf(text) >= 0) return "a parameter";
  if (text == "plant" || text == "controller") return "a block's field of the parameters";
  for (const char* option : kOptionNames)
    if (text == option) return "an option";
  return "";
}

void simulate(int nlhs, host::mxArray* plhs[], int nrhs, const host::mxArray* prhs[]) {
  if (nrhs > 2)
    failArgument("takes the parameters and the options, two arguments at most: " +
                 std::string(kCallForm));
  RunRequest request;
  if (nrhs >= 1) readParameters(prhs[0], request, true, {0, 1});
  readOptions(nrhs >= 2 ? prhs[1] : nullptr, request);

  const double handles[2] = {simulator::ClosedLoop::kControllerHandle, simulator::ClosedLoop::kPlantHandle};
  const simulator::ChartDescription* charts[2] = {&simulator::controllerChart(), &simulator::plantChart()};
  for (int b = 0; b < 2; ++b) registerBlock(handles[b], *charts[b], true);
  std::vector<Row> rows;
  std::string stopReason;
  const std::string error = run(request, rows, stopReason);
  for (int b = 0; b < 2; ++b) registerBlock(handles[b], *charts[b], false);
  refhost::resetDebugger();
  if (!error.empty()) host::octave::raiseError(nullptr, error.c_str());
  if (!stopReason.empty()) warnStopped(stopReason);

  plhs[0] = trajectoryMatrix(rows);
  if (nlhs >= 2) plhs[1] = columnNames();
}

}  // namespace

extern "C" void mexFunction(int nlhs, host::mxArray* plhs[], int nrhs, const host::mxArray* prhs[]) {
  if (nrhs >= 1 && host::mxIsChar(prhs[0])) {
    const std::string text = textOf(prhs[0], "a command");
    const std::string meant = misplacedName(text);
    if (!meant.empty())
      failArgument("'" + text + "' is " + meant + ", not a command: " + kCallForm);
    quarvelin_module_mexFunction(nlhs, plhs, nrhs, prhs);
    return;
  }
  simulate(nlhs, plhs, nrhs, prhs);
}

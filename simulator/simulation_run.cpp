// One run of the closed loop: set-up, start (or restore of a saved operating point), the steps
// of a fixed-step or an adaptive solver with the parameter changes on their times, the rows to
// the recorders, the operating point at the end, terminate.
#include "simulator/simulation_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include "bindings/reference/reference_host.h"
#include "simhost/reference_block.h"
#include "simulator/adaptive_loop.h"
#include "simulator/closed_loop.h"
#include "simulator/json.h"
#include "simulator/mx_json.h"

namespace simulator {

namespace {

using Clock = std::chrono::steady_clock;

bool allFinite(const StateVector& y) {
  for (double v : y)
    if (!std::isfinite(v)) return false;
  return true;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A block's SimState rebuilt from its JSON form (a new array owned by the caller) inside a
// host call, so that anything the host refuses (exhausted memory) ends that call with its
// message instead of the program; null and `error` when it cannot be.
host::mxArray* rebuildSimState(const json::Value& state, std::string& error) {
  host::mxArray* rebuilt = nullptr;
  std::string why;
  refhost::CallOutcome outcome = refhost::runMexCall([&] {
    rebuilt = arrayFromJson(state, why);
    if (rebuilt) refhost::handToCaller(rebuilt);
  });
  if (outcome.failed) {
    error = outcome.error;
    return nullptr;
  }
  if (!rebuilt) error = why;
  return rebuilt;
}

// The options between the blocks that are on, for a person and as JSON members.
void describeBetween(const SimulateSettings& settings, RunReport& report) {
  const BetweenOptions& b = settings.between;
  std::string& json = report.betweenJson;
  auto member = [&](const char* name, double value) {
    json += ",";
    json::appendString(json, name);
    json += ":";
    json::appendNumber(json, value);
  };
  if (b.f12Limit) {
    report.between.push_back("|F12| <= " + json::formatNumber(*b.f12Limit) + " N");
    member(run_option::kF12Limit, *b.f12Limit);
  }
  if (b.m23Limit) {
    report.between.push_back("|M23| <= " + json::formatNumber(*b.m23Limit) + " N m");
    member(run_option::kM23Limit, *b.m23Limit);
  }
  if (b.noise) {
    const auto& d = *b.noise;
    report.between.push_back("noise on x (standard deviations " + json::formatNumber(d[0]) + " " +
                             json::formatNumber(d[1]) + " " + json::formatNumber(d[2]) + " " +
                             json::formatNumber(d[3]) + ") held for " +
                             json::formatNumber(b.noisePeriod) + " s, generator " +
                             NormalGenerator::kName + ", seed " + std::to_string(b.seed));
    json += ",\"noise\":[";
    for (int k = 0; k < 4; ++k) {
      if (k) json += ',';
      json::appendNumber(json, d[k]);
    }
    json += "]";
    member(run_option::kNoisePeriod, b.noisePeriod);
    json += ",\"seed\":" + std::to_string(b.seed);
    json += ",\"generator\":";
    json::appendString(json, NormalGenerator::kName);
  }
}

// What both kinds of run fill in.
struct RunOutputs {
  CsvWriter* csv;  // null where no trajectory is written
  TrajectoryPicture* picture;  // null where nothing is drawn
  RunReport& report;
  ProgressBar& progress;
  long long maxSteps;  // 0: no bound
  bool& stepLimited;
};

// The run under an adaptive solver from (startTime, y) to --t-end: the parameter changes, the
// demand's breakpoints and the noise's sample times are stop times; `y` ends as the last major
// step's states and `parameters` as the parameters that hold there.
std::string runAdaptive(ClosedLoop& loop, const SimulateSettings& settings, double startTime,
                        std::size_t nextChange, BlockParameters& parameters, StateVector& y,
                        RunOutputs out) {
  AdaptiveOptions options = settings.adaptiveOptions;
  AdaptiveLoop adaptive(loop, *settings.trajectory, options);
  std::vector<double> changeTimes;
  for (const ParameterChange& change : settings.changes) changeTimes.push_back(change.time);
  adaptive.addStopTimes(changeTimes);
  // a held noise sample changes at each k * period (drawn at the major step there)
  if (settings.between.noise) adaptive.setPeriodicStopTimes(settings.between.noisePeriod);
  adaptive.atStopTime = [&](double t) {
    std::string error;
    while (error.empty() && nextChange < settings.changes.size() &&
           settings.changes[nextChange].time <= t) {
      const BlockParameters& next = settings.changes[nextChange++].parameters;
      if (out.picture) out.picture->addParameterChange(t, parameters, next);
      parameters = next;
      error = loop.changeParameters(parameters);
    }
    return error;
  };
  TrajectoryRow row;
  std::string unwritten;
  long long accepted = 0;  // steps so far
  adaptive.onRow = [&](const LoopSample& sample) {
    row.t = sample.t;
    row.y = sample.y;
    row.demand = sample.demand;
    row.F12 = sample.signals.F12;
    row.M23 = sample.signals.M23;
    row.e = sample.signals.epsilt;
    row.plantBranch = sample.plantBranch;
    row.controllerBranch = sample.controllerBranch;
    if (out.picture) out.picture->add(row);
    out.report.metrics->add(row.t, row.y, row.e, row.F12, row.M23, sample.signals.F12AtLimit,
                            sample.signals.M23AtLimit);
    if (!out.csv || out.csv->write(row)) return true;
    // nothing more can be recorded: the run ends here, and the file is not kept
    unwritten = "the trajectory could not be written after t = " + json::formatNumber(row.t) + " s";
    return false;
  };
  const double span = settings.endTime - startTime;
  adaptive.onStep = [&](double t) {
    ++accepted;
    refhost::clearWarnings();
    out.progress.update(span > 0 ? std::llround(1000 * (t - startTime) / span) : 1000, t);
    // the bound on the steps ends the run at the last step it allows, short of the end
    if (out.maxSteps > 0 && accepted >= out.maxSteps && t < settings.endTime) {
      out.stepLimited = true;
      return false;
    }
    return true;
  };
  AdaptiveLoop::Result result = adaptive.run(startTime, y, settings.endTime);
  RunReport& report = out.report;
  const AdaptiveStatistics& st = adaptive.statistics();
  report.adaptiveStatistics = st;
  report.steps = st.steps;
  report.outputCalls = st.majorCalls + st.derivativeEvaluations + st.gridCalls;
  if (result.reachedStart) {
    report.endTime = result.endTime;
    report.finalState = result.y;
    report.haveFinal = true;
  }
  y = result.y;
  report.stopReason = !unwritten.empty() ? unwritten
                      : out.stepLimited  ? "the run took the most steps --max-steps allows, " +
                                              std::to_string(out.maxSteps) + ", by t = " +
                                              json::formatNumber(report.endTime) + " s"
                                         : result.stopReason;
  report.solverFailed = result.solverFailed;
  if (result.notFinite) report.endTime = result.endTime;
  return result.blockError;
}

}  // namespace

double plannedEndTime(const SimulateSettings& settings) {
  if (settings.adaptive()) return settings.endTime;
  return settings.plan.base + static_cast<double>(settings.plan.lastStep) * settings.step;
}

RunEnd runSimulation(const SimulateSettings& settings, RunReport& report,
                     const RunRecorders& recorders) {
  RunEnd end;
  report.notes = settings.notes;
  report.changes = settings.changesGiven;
  describeBetween(settings, report);
  report.trajectory = settings.trajectory->describe();
  report.solver = settings.solver;
  report.step = settings.step;
  if (settings.adaptive()) report.adaptive = settings.adaptiveOptions;
  report.requestedEnd = settings.endTime;
  report.coverage = settings.coverage;
  report.maxSteps = settings.maxSteps;

  // warnings are shown once per text and counted for the summary
  std::map<std::string, long>& warnings = report.warnings;
  const auto& show = recorders.show;
  refhost::setEcho([&warnings, &show](const std::string& kind, const std::string& text) {
    if (kind == "warning") {
      if (warnings[text]++ == 0 && show) show(kind, text);
    } else if (show) {
      show(kind, text);
    }
  });
  // --coverage: the debugger collects the charts' coverage in every output call (the friction
  // branches come from each major step's own decision, see ClosedLoop::evaluate)
  refhost::setDebugCoverage(settings.coverage);

  // the steps as the settings planned and checked them
  const double h = settings.step;
  const double base = settings.plan.base;
  long long k = settings.plan.firstStep;
  const long long lastStep = settings.plan.lastStep;
  StateVector y{};
  if (settings.x0) std::copy(settings.x0->begin(), settings.x0->end(), y.begin());
  if (settings.loaded) {
    y = settings.loaded->states;
    if (!sameBits(settings.loaded->step, h) && !settings.adaptive())
      report.notes.push_back("the step differs from the saved one, so the times count on from " +
                             json::formatNumber(settings.loaded->time) + " s");
  }
  const double startTime = settings.startTime();
  const bool adaptive = settings.adaptive();
  const double lastTime = plannedEndTime(settings);
  if (std::fabs(lastTime - settings.endTime) > 1e-9 * std::max(1.0, std::fabs(settings.endTime)))
    report.notes.push_back("the run ends at the step nearest to --t-end, " +
                           json::formatNumber(lastTime) + " s");
  const long long firstStep = k;
  report.startTime = startTime;
  report.endTime = startTime;  // until a step is recorded: a run stopped before it ran none
  report.metrics.emplace(startTime, lastTime, settings.trajectory->move());

  // parameter changes up to the start hold from the start
  BlockParameters parameters = settings.parameters;
  std::size_t nextChange = 0;
  while (nextChange < settings.changes.size() && settings.changes[nextChange].time <= startTime)
    parameters = settings.changes[nextChange++].parameters;
  report.parameters = parameters;
  if (show)
    for (const auto& note : report.notes) show("note", note);

  TrajectoryPicture* picture = recorders.picture;
  CsvWriter* csv = recorders.csv;
  std::string error;
  std::string& refusedState = end.refusedState;
  bool stepLimited = false;
  auto began = Clock::now();
  {
    ClosedLoop loop(parameters, nullptr, settings.between.connection(startTime));
    if (settings.loaded && settings.loaded->noise) {
      // the saved generator and held samples go on with the noise's own settings
      MeasurementNoise noise = loop.noise();
      noise.generator = settings.loaded->noise->generator;
      noise.nextSample = settings.loaded->noise->nextSample;
      noise.held_ = settings.loaded->noise->held_;
      loop.setNoise(noise);
    }
    error = loop.start();
    if (error.empty() && settings.loaded) {
      std::string why;
      // both were rebuilt once when the file was read, so both rebuild again
      host::mxArray* c = rebuildSimState(settings.loaded->controllerState, why);
      host::mxArray* p = c ? rebuildSimState(settings.loaded->plantState, why) : nullptr;
      if (c && p) {
        refusedState = loop.restore(c, p);
      } else {
        if (c) host::mxDestroyArray(c);
        refusedState = "the saved SimState cannot be rebuilt: " + why;
      }
      error = refusedState;
    }
    if (error.empty()) error = loop.enable();

    ProgressBar progress(recorders.progress && refusedState.empty(),
                         adaptive ? 1000 : lastStep - firstStep);
    if (adaptive && error.empty()) {
      // an adaptive run starts its integrator afresh, also from a loaded operating point
      error = runAdaptive(loop, settings, startTime, nextChange, parameters, y,
                          {csv, picture, report, progress, settings.maxSteps, stepLimited});
    }
    LoopSignals major, minor;
    TrajectoryRow row;
    auto derivative = [&](int stage, double t, const StateVector& ys, StateVector& dy) {
      const LoopSignals* s = &major;  // stage 0: the major step's output call already made
      if (stage != 0) {
        error = loop.evaluate(t, row.t, false, settings.trajectory->at(t), ys, minor);
        if (!error.empty()) return false;
        s = &minor;
      }
      for (int i = 0; i < 4; ++i) dy[i] = s->xt[i];
      dy[4] = s->epsilt[0];
      dy[5] = s->epsilt[1];
      return true;
    };

    for (; error.empty() && !adaptive; ++k) {
      const double t = base + static_cast<double>(k) * h;
      while (nextChange < settings.changes.size() && settings.changes[nextChange].time <= t) {
        const BlockParameters& next = settings.changes[nextChange++].parameters;
        if (picture) picture->addParameterChange(t, parameters, next);
        parameters = next;
        error = loop.changeParameters(parameters);
        if (!error.empty()) break;
      }
      if (!error.empty()) break;

      // the major step: both blocks' outputs at the step's start, recorded
      row.t = t;
      row.y = y;
      row.demand = settings.trajectory->at(t);
      error = loop.evaluate(t, t, true, row.demand, y, major);
      if (!error.empty()) break;
      report.outputCalls += 1;
      row.F12 = major.F12;
      row.M23 = major.M23;
      row.e = major.epsilt;
      row.plantBranch = major.plantBranch;
      row.controllerBranch = major.controllerBranch;
      if (picture) picture->add(row);
      report.metrics->add(t, y, row.e, major.F12, major.M23, major.F12AtLimit, major.M23AtLimit);
      report.endTime = t;
      report.finalState = y;
      report.haveFinal = true;
      if (csv && !csv->write(row)) {
        // nothing more can be recorded: the run ends here, and the file is not kept
        report.stopReason = "the trajectory could not be written after t = " + json::formatNumber(t) + " s";
        break;
      }
      if (k >= lastStep) break;
      if (settings.maxSteps > 0 && report.steps >= settings.maxSteps) {
        stepLimited = true;
        report.stopReason = "the run took the most steps --max-steps allows, " +
                            std::to_string(settings.maxSteps) + ", by t = " +
                            json::formatNumber(t) + " s";
        break;
      }

      // the minor steps of the solver's later stages, then the new states
      if (!takeStep(*settings.solver, t, h, y, derivative)) break;
      report.outputCalls += settings.solver->stages - 1;
      ++report.steps;
      refhost::clearWarnings();
      progress.update(k + 1 - firstStep, t + h);
      if (!allFinite(y)) {
        report.stopReason = "the states are no longer finite after t = " + json::formatNumber(t) + " s";
        report.endTime = base + static_cast<double>(k + 1) * h;
        report.finalState = y;
        break;
      }
    }
    progress.finish();
    report.wallSeconds = std::chrono::duration<double>(Clock::now() - began).count();
    report.stepLimited = stepLimited;

    if (!error.empty() && refusedState.empty()) report.blockError = error;
    bool stoppedEarly = !error.empty() || !report.stopReason.empty();
    if (loop.started()) {
      std::string late;
      if (!stoppedEarly) late = loop.disable();
      if (late.empty() && !stoppedEarly && recorders.wantOperatingPoint) {
        std::string controllerState, plantState;
        late = loop.saveStates(controllerState, plantState);
        if (late.empty()) {
          OperatingPoint point;
          point.time = report.endTime;
          point.step = h;
          point.timeBase = base;
          point.stepIndex = k;
          if (adaptive) {
            // a fixed-step run loaded from here counts its steps from this time
            point.timeBase = report.endTime;
            point.stepIndex = 0;
          }
          point.states = y;
          if (loop.noise().on()) point.noise = loop.noise();
          std::string folder = std::filesystem::path(settings.saveStateFile).parent_path().string();
          std::string options = runOptionsText(settings, parameters, report.endTime, folder);
          end.operatingPoint = operatingPointText(point, options, controllerState, plantState);
        }
      }
      std::string ended = loop.terminate();
      if (late.empty()) late = ended;
      if (!late.empty() && report.blockError.empty() && refusedState.empty())
        report.blockError = late;
    }
    report.controllerBranches = loop.controllerBranches();
    report.plantBranches = loop.plantBranches();
    if (settings.coverage) {
      report.controllerCoverage = loop.controllerCoverage();
      report.plantCoverage = loop.plantCoverage();
    }
    end.reclaimedArrays = loop.reclaimedArrays();
    end.reclaimedAllocations = loop.reclaimedAllocations();
  }
  if (!report.blockError.empty() || !refusedState.empty()) end.operatingPoint.clear();
  refhost::setDebugCoverage(false);
  refhost::resetDebugger();
  refhost::setEcho(nullptr);
  return end;
}

}  // namespace simulator

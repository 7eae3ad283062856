// The summary of `quarvelin simulate --json`: one JSON object, results apart from the facts
// that differ from run to run.
#include <string>

#include "simulator/json.h"
#include "simulator/simulate_output.h"
#include "simulator/simulate_settings.h"

namespace simulator {
namespace {

// Starts the next member of the open object. Whether a comma is needed is read from the last
// character written: just after '{' there is none, after any finished value there is one. So `out`
// must not be empty, and every object has to be opened with a bare '{' before its first member. A
// text value ends in its closing quote, so a '{' inside it cannot mislead the test.
void member(std::string& out, const char* key) {
  if (out.back() != '{') out += ',';
  json::appendString(out, key);
  out += ':';
}

void number(std::string& out, const char* key, double value) {
  member(out, key);
  json::appendNumber(out, value);
}

// Writes an empty figure as null, so the key stays in the object even when there is no value to
// give.
void figure(std::string& out, const char* key, const Figure& value) {
  member(out, key);
  if (value) json::appendNumber(out, *value);
  else out += "null";
}

void text(std::string& out, const char* key, const std::string& value) {
  member(out, key);
  json::appendString(out, value);
}

void branches(std::string& out, const char* key, const BranchCounts& counts) {
  member(out, key);
  out += "{\"pos\":" + std::to_string(counts.nonNegative) +
         ",\"neg\":" + std::to_string(counts.negative) + "}";
}

}  // namespace

std::string summaryJson(const RunReport& r) {
  // Worked out once and used twice: as the "status" member and, further down, to tell the metrics
  // whether the run completed.
  const std::string status = statusOf(r);
  std::string out = "{";
  text(out, "status", status);
  member(out, "block_error");
  // An empty reason means there was none and is written as null, not as "". The stop reason below
  // follows the same rule.
  if (r.blockError.empty()) out += "null";
  else json::appendString(out, r.blockError);
  member(out, "stop_reason");
  if (r.stopReason.empty()) out += "null";
  else json::appendString(out, r.stopReason);
  member(out, "singular_systems");
  out += std::to_string(singularWarnings(r));
  text(out, "trajectory", r.trajectory);
  member(out, "time");
  out += '{';
  number(out, "start", r.startTime);
  number(out, "end", r.endTime);
  number(out, "requested_end", r.requestedEnd);
  out += '}';
  member(out, "steps");
  out += std::to_string(r.steps);
  member(out, "output_calls");
  out += "{\"controller\":" + std::to_string(r.outputCalls) +
         ",\"plant\":" + std::to_string(r.outputCalls) + "}";
  member(out, "params");
  out += "{\"controller\":";
  appendBlockParameters(out, r.parameters.controller, BlockRole::controller);
  out += ",\"plant\":";
  appendBlockParameters(out, r.parameters.plant, BlockRole::plant);
  out += '}';
  member(out, "changes");
  // A null value becomes an empty array, so a run without changes still has a list here.
  if (r.changes.isNull()) out += "[]";
  else json::appendValue(out, r.changes);
  member(out, "between");
  // The fragment's first character is dropped, so `betweenJson` must hold a separator there:
  // ",\"a\":1" becomes {"a":1}. The test for empty is needed because substr(1) of an empty string
  // throws std::out_of_range.
  out += "{" + (r.betweenJson.empty() ? std::string() : r.betweenJson.substr(1)) + "}";

  member(out, "final");
  // The final state is one array of six values: the first four go to "x", the last two to "epsil".
  // Without a final state the whole member is null.
  if (r.haveFinal) {
    out += "{\"t\":";
    json::appendNumber(out, r.endTime);
    out += ",\"x\":[";
    for (int k = 0; k < 4; ++k) {
      if (k) out += ',';
      json::appendNumber(out, r.finalState[k]);
    }
    out += "],\"epsil\":[";
    json::appendNumber(out, r.finalState[4]);
    out += ',';
    json::appendNumber(out, r.finalState[5]);
    out += "]}";
  } else {
    out += "null";
  }

  member(out, "metrics");
  out += '{';
  MetricsResult m;
  // Without metrics `m` keeps its default values, and the members below are written from those.
  if (r.metrics) m = r.metrics->result(status == "completed");
  const char* coordinates[2] = {"x12", "fi23"};
  for (int i = 0; i < 2; ++i) {
    const CoordinateMetrics& c = m.coordinates[i];
    member(out, coordinates[i]);
    out += '{';
    figure(out, "rms", c.rms);
    figure(out, "max_abs", c.maxAbs);
    figure(out, "rms_first_tenth", c.rmsFirstTenth);
    figure(out, "rms_last_tenth", c.rmsLastTenth);
    // These three keys appear only for a rest-to-rest demand. For other demands they are left out
    // altogether, not written as null.
    if (m.restToRest) {
      figure(out, "settling_time", c.settling);
      figure(out, "overshoot", c.overshoot);
      figure(out, "final_error", c.finalError);
    }
    out += '}';
  }
  const char* drives[2] = {"F12", "M23"};
  for (int i = 0; i < 2; ++i) {
    member(out, drives[i]);
    out += '{';
    figure(out, "peak_abs", m.drives[i].peakAbs);
    figure(out, "time_at_limit", m.drives[i].timeAtLimit);
    out += '}';
  }
  figure(out, "work", m.work);
  figure(out, "absolute_energy", m.absoluteEnergy);
  number(out, "first_tenth_end", m.firstTenthEnd);
  number(out, "last_tenth_start", m.lastTenthStart);
  out += '}';

  member(out, "branches");
  out += '{';
  branches(out, "controller", r.controllerBranches);
  branches(out, "plant", r.plantBranches);
  text(out, "counted", "major_steps");
  out += '}';
  member(out, "warnings");
  out += '[';
  // The warnings are walked without an index, so a flag keeps the comma off the first one. The
  // last-character test in member() does not serve here, as it looks for '{' and not '['.
  bool first = true;
  for (const auto& [warning, count] : r.warnings) {
    if (!first) out += ',';
    first = false;
    out += "{\"text\":";
    json::appendString(out, warning);
    out += ",\"count\":" + std::to_string(count) + "}";
  }
  out += ']';
  member(out, "solver");
  out += '{';
  // Chooses between two shapes of the "solver" object. The other branch dereferences `r.solver`,
  // so a run without adaptive options must have it set.
  if (r.adaptive) {
    // the adaptive solver's options and statistics
    const AdaptiveOptions& a = *r.adaptive;
    const AdaptiveStatistics& st = r.adaptiveStatistics;
    // An option that is zero or negative counts as not set and is written as null.
    auto optional = [&](const char* key, double value) {
      member(out, key);
      if (value > 0) json::appendNumber(out, value);
      else out += "null";
    };
    auto count = [&](const char* key, long long value) {
      member(out, key);
      out += std::to_string(value);
    };
    text(out, "name", a.solver);
    text(out, "kind", "adaptive");
    number(out, "rtol", a.rtol);
    member(out, "atol");
    out += '[';
    for (std::size_t k = 0; k < a.atol.size(); ++k) {
      if (k) out += ',';
      json::appendNumber(out, a.atol[k]);
    }
    out += ']';
    optional("max_step", a.maxStep);
    optional("initial_step", a.initialStep);
    optional("output_step", a.outputStep);
    member(out, "zero_crossing");
    out += a.locateFrictionSwitch ? "true" : "false";
    count("steps", st.steps);
    count("rejected", st.rejected);
    count("derivative_evaluations", st.derivativeEvaluations);
    count("major_calls", st.majorCalls);
    count("grid_calls", st.gridCalls);
    count("newton_failures", st.convergenceFailures);
    count("jacobians", st.jacobians);
    count("restarts", st.restarts);
    count("friction_switches_located", st.frictionSwitches);
    count("friction_switch_chatter", st.chatter);
    // The step sizes mean something only once a step was taken. With none, an empty Figure gives
    // null instead of the field's initial value.
    figure(out, "smallest_step", st.steps > 0 ? Figure(st.smallestStep) : Figure());
    figure(out, "largest_step", st.steps > 0 ? Figure(st.largestStep) : Figure());
  } else {
    text(out, "name", r.solver->name);
    member(out, "stages");
    out += std::to_string(r.solver->stages);
    number(out, "step", r.step);
  }
  out += '}';
  member(out, "notes");
  out += '[';
  for (std::size_t k = 0; k < r.notes.size(); ++k) {
    if (k) out += ',';
    json::appendString(out, r.notes[k]);
  }
  out += ']';

  member(out, "run");
  out += '{';
  number(out, "wall_s", r.wallSeconds);
  member(out, "files");
  out += '[';
  for (std::size_t k = 0; k < r.files.size(); ++k) {
    if (k) out += ',';
    json::appendString(out, r.files[k]);
  }
  // Closes the file list and "run"; the next brace closes the summary itself.
  out += "]}";
  out += '}';
  return out;
}

// A failure gives an object with the single member "error" and no "status", which is how a reader
// can tell it from a summary.
std::string errorJson(const std::string& reason) {
  std::string out = "{\"error\":";
  json::appendString(out, reason);
  out += '}';
  return out;
}

}  // namespace simulator

// The simulator's outputs: trajectory CSV, progress bar, error statistics and the summary's lines.
#include "simulator/simulate_output.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>

#include "simulator/json.h"

namespace simulator {

// Turns trajectory rows, a step counter and a run's report into text. Opening the CSV writer puts
// down a header made from the column list; each later write formats one row into a fixed buffer in
// that same order, so the list and the row code must change together. The progress bar is
// independent of both and redraws standard error when the whole percentage moves. The summary is
// built line by line from the report: the run's status decides which metrics are asked for, and
// figures that are empty print as n/a.
const std::vector<std::string>& trajectoryColumns() {
  static const std::vector<std::string> columns = {
      "t",    "x12",  "fi23",  "x12t",  "fi23t", "epsil1", "epsil2",       "qd1",
      "qd2",  "qdt1", "qdt2",  "qdtt1", "qdtt2", "F12",    "M23",          "e1",
      "e2",   "plant_branch", "controller_branch"};
  return columns;
}

bool CsvWriter::open(const std::string& path) {
  if (!file_.open(path)) return false;
  std::string header;
  for (const auto& c : trajectoryColumns()) header += (header.empty() ? "" : ",") + c;
  header += '\n';
  return file_.write(header);
}

namespace {
// Writes `v` at `at` followed by a comma, in the JSON number form without quotes: the shortest
// that parses back to the same double, -0.0 for a negative zero, NaN, Inf and -Inf; answers
// the end.
char* appendCsvNumber(char* at, char* end, double v) {
  // `put` holds `at` by reference, so each copy also moves the write position on.
  auto put = [&at](const char* text, std::size_t n) {
    std::memcpy(at, text, n);
    at += n;
  };
  // std::to_chars would spell these values nan, inf and -0, so they are written by hand before it
  // is reached.
  if (std::isnan(v)) put("NaN", 3);
  else if (std::isinf(v)) v > 0 ? put("Inf", 3) : put("-Inf", 4);
  else if (v == 0 && std::signbit(v)) put("-0.0", 4);
  else at = std::to_chars(at, end, v).ptr;
  *at++ = ',';
  return at;
}

// A branch of 0 leaves the field empty but still writes the separator, so the column count stays
// the same. The room for both branch fields is reserved in kRowMost.
char* appendBranch(char* at, int branch, char after) {
  if (branch != 0) {
    std::memcpy(at, branch > 0 ? "pos" : "neg", 3);
    at += 3;
  }
  *at++ = after;
  return at;
}
}  // namespace

bool CsvWriter::write(const TrajectoryRow& row) {
  // The row holds 17 numbers: the time, 6 states, 6 demand values, 2 drives and 2 errors. With two
  // branch fields of 3 letters and a separator that makes the 17 * 25 + 8 bytes of kRowMost, so a
  // new column needs a larger buffer as well as a new header name.
  char* at = line_;
  char* const end = line_ + sizeof line_;
  at = appendCsvNumber(at, end, row.t);
  for (double v : row.y) at = appendCsvNumber(at, end, v);
  for (double v : row.demand.qd) at = appendCsvNumber(at, end, v);
  for (double v : row.demand.qdt) at = appendCsvNumber(at, end, v);
  for (double v : row.demand.qdtt) at = appendCsvNumber(at, end, v);
  at = appendCsvNumber(at, end, row.F12);
  at = appendCsvNumber(at, end, row.M23);
  at = appendCsvNumber(at, end, row.e[0]);
  at = appendCsvNumber(at, end, row.e[1]);
  at = appendBranch(at, row.plantBranch, ',');
  at = appendBranch(at, row.controllerBranch, '\n');
  return file_.write(std::string_view(line_, static_cast<std::size_t>(at - line_)));
}

// A total of zero or less hides the bar, which also keeps update() from dividing by zero.
ProgressBar::ProgressBar(bool wanted, long long total)
    : shown_(wanted && total > 0 && ::isatty(STDERR_FILENO)), total_(total) {}

void ProgressBar::update(long long done, double t) {
  if (!shown_) return;
  // The integer division rounds down, so 299 of 300 steps shows 99 % and 100 % appears only when
  // the last step is done.
  int percent = static_cast<int>(100 * done / total_);
  // Redrawing only when the percentage changes keeps the terminal output small however many steps
  // there are; lastPercent_ starts at -1 so that 0 % is drawn too.
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  constexpr int width = 40;
  // At 25 % this gives 25 * 40 / 100 = 10 filled cells and 30 dots.
  int filled = percent * width / 100;
  std::fprintf(stderr, "\r  [%s%s] %3d%%  t = %.2f s", std::string(filled, '#').c_str(),
               std::string(width - filled, '.').c_str(), percent, t);
  std::fflush(stderr);
}

void ProgressBar::finish() {
  if (!shown_) return;
  // The drawn line takes 57 characters besides the time's own, so 70 blanks cover a time of up to
  // 13 characters; the second carriage return leaves the cursor at the start for whatever is
  // printed next.
  std::fprintf(stderr, "\r%s\r", std::string(70, ' ').c_str());
  std::fflush(stderr);
}

namespace {

std::string fixed(double v, const char* format = "%.3e") {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}

// A text as wide as the column or wider still gets one space after it, so neighbouring columns do
// not run together.
std::string pad(const std::string& s, std::size_t width) {
  return s.size() >= width ? s + " " : s + std::string(width - s.size(), ' ');
}

// The script lines of each chart's function, for the lines that never ran.
const std::vector<int>& scriptLines(bool controller) {
  static const std::vector<int> plant = {4,  5,  6,  7,  8,  13, 19, 20, 22, 27,
                                         28, 29, 32, 33, 34, 35, 36, 38, 39};
  static const std::vector<int> control = {4,  5,  6,  9,  10, 12, 13, 15, 17, 19,
                                           20, 21, 22, 23, 24, 28, 29, 36, 42, 43,
                                           45, 50, 51, 52, 55, 56, 57, 59, 60};
  return controller ? control : plant;
}

void appendCoverage(std::vector<std::string>& lines, const char* title, bool controller,
                    const refhost::Coverage& coverage) {
  lines.push_back(std::string("coverage of ") + title);
  std::string ran = "  script lines run (line:count):";
  std::set<int> seen;
  std::string returns;
  for (const auto& [line, count] : coverage.lines) {
    // A negative key marks returns from the script rather than a line that ran, so it is kept out
    // of `seen` and printed after the two lists.
    if (line < 0) {
      returns = "  returns from the script (line " + std::to_string(line) + "): " + std::to_string(count);
      continue;
    }
    seen.insert(line);
    ran += " " + std::to_string(line) + ":" + std::to_string(count);
  }
  lines.push_back(ran);
  std::string missing;
  for (int line : scriptLines(controller))
    if (!seen.count(line)) missing += " " + std::to_string(line);
  lines.push_back("  script lines never run:" + (missing.empty() ? std::string(" none") : missing));
  if (!returns.empty()) lines.push_back(returns);
  // In each outcome `first` counts false and `second` counts true; for decision 0 their sum is the
  // number of entries.
  for (const auto& [decision, outcome] : coverage.decisions) {
    if (decision == 0)
      lines.push_back("  decision 0 (function entry): " + std::to_string(outcome.first + outcome.second) + " entries");
    else
      lines.push_back("  decision " + std::to_string(decision) +
                      (decision == 1 ? " (|Npos| == Npos)" : "") + ": true " +
                      std::to_string(outcome.second) + ", false " + std::to_string(outcome.first));
  }
}

}  // namespace

// The order decides the answer when several fields are set. A failed adaptive solver leaves its
// reason in stopReason too, so solverFailed has to be tested first, or the run would be reported
// as not_finite.
const char* statusOf(const RunReport& r) {
  if (!r.blockError.empty()) return "block_error";
  if (r.solverFailed) return "solver_failed";
  if (r.stepLimited) return "step_limit";
  if (!r.stopReason.empty()) return "not_finite";
  return "completed";
}

// Adds up how often the matching warnings came, not the number of different texts: two texts seen
// 3 and 4 times give 7.
long singularWarnings(const RunReport& r) {
  long count = 0;
  for (const auto& [text, n] : r.warnings)
    if (text.find("singular") != std::string::npos) count += n;
  return count;
}

namespace {
std::string figure(const Figure& f, const char* format = "%.3e") {
  return f ? fixed(*f, format) : std::string("n/a");
}

// The values of one block's parameters, the names its chart reads.
std::string parameterText(const Parameters& p, BlockRole role) {
  const ChartDescription& chart = role == BlockRole::controller ? controllerChart() : plantChart();
  std::string out;
  // Names that the chart does not read are left out, so the plant's line has no l3.
  for (const char* name : kParameterNames)
    if (chart.dialogIndexOf(name) >= 0)
      out += (out.empty() ? "" : " ") + std::string(name) + " " + json::formatNumber(p[name]);
  return out;
}
}  // namespace

std::vector<std::string> summaryLines(const RunReport& r) {
  std::vector<std::string> lines;
  auto n = [](double v) { return json::formatNumber(v); };
  // The solver pointer is null in an adaptive run; the text made here is then replaced by one with
  // the tolerances.
  std::string solverText = std::string(", solver ") + (r.solver ? r.solver->name : "");
  if (r.adaptive) {
    std::string atol;
    for (double v : r.adaptive->atol) atol += (atol.empty() ? "" : ",") + n(v);
    solverText = ", solver " + r.adaptive->solver + ", rtol " + n(r.adaptive->rtol) + ", atol " + atol;
  } else {
    solverText += ", step " + n(r.step) + " s";
  }
  lines.push_back("quarvelin simulate: trajectory " + r.trajectory + solverText);
  if (long singular = singularWarnings(r); singular > 0)
    lines.push_back(pad("  singular systems", 20) + std::to_string(singular) +
                    " solves met a singular system: the results after them are what the "
                    "arithmetic yields");
  if (r.adaptive) {
    const AdaptiveOptions& a = *r.adaptive;
    const AdaptiveStatistics& st = r.adaptiveStatistics;
    lines.push_back(pad("  steps", 20) + std::to_string(r.steps) + " (" +
                    std::to_string(r.outputCalls) + " output calls per block: " +
                    std::to_string(st.majorCalls) + " major, " +
                    std::to_string(st.derivativeEvaluations) + " derivative evaluations, " +
                    std::to_string(st.gridCalls) + " grid rows)");
    std::string solver = "rejected " + std::to_string(st.rejected);
    if (a.solver == "bdf")
      solver += ", Newton failures " + std::to_string(st.convergenceFailures) + ", Jacobians " +
                std::to_string(st.jacobians);
    // Without a step there is no smallest or largest one to show.
    if (st.steps > 0)
      solver += ", smallest step " + n(st.smallestStep) + " s, largest step " + n(st.largestStep) + " s";
    solver += ", restarts " + std::to_string(st.restarts);
    if (a.locateFrictionSwitch)
      solver += ", friction switches located " + std::to_string(st.frictionSwitches) +
                ", chattering " + std::to_string(st.chatter);
    lines.push_back(pad("  solver", 20) + solver);
  } else {
    lines.push_back(pad("  steps", 20) + std::to_string(r.steps) + " (" +
                    std::to_string(r.outputCalls) + " output calls per block)");
  }
  lines.push_back(pad("  simulated time", 20) + n(r.endTime - r.startTime) + " s (from " +
                  n(r.startTime) + " s to " + n(r.endTime) + " s)");
  lines.push_back(pad("  wall time", 20) + fixed(r.wallSeconds, "%.3f") + " s");
  // the plant has no l3: the sets differ where a name both read differs
  bool same = true;
  // The values are compared as they would be printed. Only the plant's names take part, so a
  // controller l3 does not split the line, and the shared line prints the controller's set because
  // that one includes l3.
  for (const char* name : plantChart().parameters)
    same = same && json::formatNumber(r.parameters.controller[name]) ==
                       json::formatNumber(r.parameters.plant[name]);
  if (same) {
    lines.push_back(pad("  parameters", 20) + parameterText(r.parameters.controller, BlockRole::controller) +
                    " (both blocks)");
  } else {
    lines.push_back(pad("  parameters (controller)", 26) +
                    parameterText(r.parameters.controller, BlockRole::controller));
    lines.push_back(pad("  parameters (plant)", 26) + parameterText(r.parameters.plant, BlockRole::plant));
  }
  if (!r.changes.isNull()) lines.push_back(pad("  changes", 20) + json::write(r.changes));
  if (!r.between.empty()) {
    std::string between;
    for (const auto& b : r.between) between += (between.empty() ? "" : ", ") + b;
    lines.push_back(pad("  between blocks", 20) + between);
  }
  if (r.metrics) {
    // The conversion to std::string makes this a comparison of text rather than of pointers. A run
    // that did not complete gets empty figures where its end is needed.
    const MetricsResult m = r.metrics->result(std::string(statusOf(r)) == "completed");
    lines.push_back(pad("  tracking error", 20) + pad("RMS", 12) + pad("max |e|", 12) +
                    pad("RMS to " + fixed(m.firstTenthEnd, "%.4g") + " s", 16) + "RMS from " +
                    fixed(m.lastTenthStart, "%.4g") + " s");
    const char* names[2] = {"    x12 [m]", "    fi23 [rad]"};
    for (int i = 0; i < 2; ++i) {
      const CoordinateMetrics& c = m.coordinates[i];
      lines.push_back(pad(names[i], 20) + pad(figure(c.rms), 12) + pad(figure(c.maxAbs), 12) +
                      pad(figure(c.rmsFirstTenth), 16) + figure(c.rmsLastTenth));
    }
    if (m.restToRest) {
      const char* coordinate[2] = {"  settling x12", "  settling fi23"};
      const char* band[2] = {"2 % of the move", "0.01 rad"};
      const char* unit[2] = {" m", " rad"};
      for (int i = 0; i < 2; ++i) {
        const CoordinateMetrics& c = m.coordinates[i];
        // A final error is present only for a completed run, so it tells a coordinate with no
        // settling time (not settled) from a run that stopped early (n/a).
        std::string settled = c.settling ? fixed(*c.settling, "%.4g") + " s after the move's end"
                              : c.finalError ? std::string("not settled")
                                             : std::string("n/a");
        lines.push_back(pad(coordinate[i], 20) + settled + " (band " + band[i] + "), overshoot " +
                        figure(c.overshoot) + unit[i] + ", final error " + figure(c.finalError) +
                        unit[i]);
      }
    }
    lines.push_back(pad("  drive", 20) + "peak |F12| " + figure(m.drives[0].peakAbs) +
                    " N, peak |M23| " + figure(m.drives[1].peakAbs) + " N m, work " +
                    figure(m.work) + " J, absolute energy " + figure(m.absoluteEnergy) + " J");
    // betweenJson holds the option names, so "limit" is found when f12-limit or m23-limit is on;
    // without a limit the line is left out.
    if (!r.betweenJson.empty() && r.betweenJson.find("limit") != std::string::npos)
      lines.push_back(pad("  time at limit", 20) + "F12 " + figure(m.drives[0].timeAtLimit, "%.4g") +
                      " s, M23 " + figure(m.drives[1].timeAtLimit, "%.4g") + " s");
  }
  if (r.haveFinal) {
    const StateVector& y = r.finalState;
    lines.push_back(pad("  final state", 20) + "t " + n(r.endTime) + " x12 " + n(y[0]) +
                    " fi23 " + n(y[1]) + " x12t " + n(y[2]) + " fi23t " + n(y[3]) + " epsil " +
                    n(y[4]) + " " + n(y[5]));
  }
  lines.push_back(pad("  friction branch", 20) + pad("N >= 0", 12) +
                  "N < 0   (major steps)");
  lines.push_back(pad("    controller", 20) + pad(std::to_string(r.controllerBranches.nonNegative), 12) +
                  std::to_string(r.controllerBranches.negative));
  lines.push_back(pad("    plant", 20) + pad(std::to_string(r.plantBranches.nonNegative), 12) +
                  std::to_string(r.plantBranches.negative));
  if (r.warnings.empty()) {
    lines.push_back(pad("  warnings", 20) + "none");
  } else {
    // The total counts repeats; the distinct texts then follow with their own counts.
    long total = 0;
    for (const auto& [text, count] : r.warnings) total += count;
    lines.push_back(pad("  warnings", 20) + std::to_string(total));
    for (const auto& [text, count] : r.warnings) {
      std::string shown = text;
      // A line break inside a warning would split one entry of the summary into two lines.
      std::replace(shown.begin(), shown.end(), '\n', ' ');
      lines.push_back("    " + std::to_string(count) + " x " + shown);
    }
  }
  std::string failure = r.blockError;
  std::replace(failure.begin(), failure.end(), '\n', ' ');
  lines.push_back(pad("  block error", 20) + (failure.empty() ? "none" : failure));
  if (!r.stopReason.empty()) lines.push_back(pad("  run stopped", 20) + r.stopReason);
  for (const auto& note : r.notes) lines.push_back(pad("  note", 20) + note);
  std::string files;
  for (const auto& f : r.files) files += (files.empty() ? "" : ", ") + f;
  lines.push_back(pad("  files", 20) + (files.empty() ? "none" : files));
  for (const auto& why : r.fileErrors) lines.push_back(pad("  not written", 20) + why);
  if (r.coverage) {
    appendCoverage(lines, "c3_Quarvelin (Quarvelin/Controller)", true, r.controllerCoverage);
    appendCoverage(lines, "c2_Quarvelin (Quarvelin/Plant)", false, r.plantCoverage);
  }
  return lines;
}

}  // namespace simulator

// A run's row of sweep.csv.
#include "sweep/run_row.h"

#include <chrono>

#include "bindings/reference/reference_host.h"
#include "simulator/json.h"
#include "simulator/run_metrics.h"
#include "simulator/simulation_run.h"

namespace sweep {
namespace {

// The shortest text that parses back to the same double; NaN and the infinities bare.
void appendCell(std::string& row, double value) {
  // The comma goes in front of the value, so the row must already hold its run number, and no cell
  // leaves a trailing comma for the next step to remove.
  row += ',';
  std::string text = simulator::json::formatNumber(value);
  // Text that comes back in quotes loses its first and last character, so the cell holds bare
  // text. The call to front() relies on the text not being empty.
  if (text.front() == '"') text = text.substr(1, text.size() - 2);
  row += text;
}

// An absent figure still writes its comma. Without it the later cells would slide one column to
// the left, and checkShard, which compares comma counts, would refuse the row.
void appendFigure(std::string& row, const simulator::Figure& figure) {
  if (figure) appendCell(row, *figure);
  else row += ',';
}

}  // namespace

// The order here is a contract with rowText, which writes its cells by position and not by name.
// The list has 2 x 4 + 2 x 2 + 2 = 14 names, or 20 when restToRest adds three for each coordinate.
// A change here needs the same change there.
std::vector<std::string> metricColumns(const Study& study) {
  std::vector<std::string> columns;
  for (const char* coordinate : {"x12", "fi23"}) {
    for (const char* name : {"rms", "max_abs", "rms_first_tenth", "rms_last_tenth"})
      columns.push_back(std::string(coordinate) + "." + name);
    if (study.restToRest)
      for (const char* name : {"settling_time", "overshoot", "final_error"})
        columns.push_back(std::string(coordinate) + "." + name);
  }
  for (const char* drive : {"F12", "M23"})
    for (const char* name : {"peak_abs", "time_at_limit"})
      columns.push_back(std::string(drive) + "." + name);
  columns.push_back("work");
  columns.push_back("absolute_energy");
  return columns;
}

std::vector<std::string> resultColumns(const Study& study) {
  std::vector<std::string> columns{"run"};
  for (const VariedParameter& v : study.varied) columns.push_back(v.column());
  for (const char* name : {"status", "steps", "end_time"}) columns.push_back(name);
  for (std::string& name : metricColumns(study)) columns.push_back(std::move(name));
  columns.push_back("singular_warnings");
  return columns;
}

std::string rowText(const Study& study, long long run, const std::vector<double>& values,
                    const simulator::RunReport& report) {
  const std::string status = simulator::statusOf(report);
  std::string row = std::to_string(run);
  for (double value : values) appendCell(row, value);
  row += ',' + status + ',' + std::to_string(report.steps);
  appendCell(row, report.endTime);
  simulator::MetricsResult m;
  // Without metrics, m keeps its default state and the loops below run over whatever coordinates
  // and drives that state holds. The flag tells result() whether the run reached its end.
  if (report.metrics) m = report.metrics->result(status == "completed");
  for (const simulator::CoordinateMetrics& c : m.coordinates) {
    appendFigure(row, c.rms);
    appendFigure(row, c.maxAbs);
    appendFigure(row, c.rmsFirstTenth);
    appendFigure(row, c.rmsLastTenth);
    if (study.restToRest) {
      appendFigure(row, c.settling);
      appendFigure(row, c.overshoot);
      appendFigure(row, c.finalError);
    }
  }
  for (const simulator::DriveMetrics& d : m.drives) {
    appendFigure(row, d.peakAbs);
    appendFigure(row, d.timeAtLimit);
  }
  appendFigure(row, m.work);
  appendFigure(row, m.absoluteEnergy);
  // The newline marks the row as whole: a reader takes a last line without one as torn.
  row += ',' + std::to_string(simulator::singularWarnings(report)) + '\n';
  return row;
}

RunOutcome runRow(const Study& study, long long run) {
  const auto began = std::chrono::steady_clock::now();
  simulator::SimulateSettings settings;
  settingsOfRun(study, run, settings);
  simulator::RunReport report;
  const simulator::RunEnd end = simulator::runSimulation(settings, report, {});
  RunOutcome outcome;
  outcome.reclaimedArrays = end.reclaimedArrays;
  outcome.reclaimedAllocations = end.reclaimedAllocations;
  outcome.status = simulator::statusOf(report);
  outcome.row = rowText(study, run, valuesOfRun(study, run), report);
  // the next run starts with the module as a new process loads it
  refhost::reloadModule();
  // The live counts are taken after the reload, so they show what survived it, while the reclaimed
  // counts above come from the run's own end.
  outcome.leakedArrays = refhost::liveArrays();
  outcome.leakedAllocations = refhost::liveAllocations();
  // The time covers reading the settings, the simulation, building the row and the reload, not the
  // simulation alone.
  outcome.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return outcome;
}

}  // namespace sweep

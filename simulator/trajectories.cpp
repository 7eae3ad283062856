// The demanded trajectories: a smooth periodic motion, a rest-to-rest move of the slide, and a
// user's table read from CSV.
#include "simulator/trajectories.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

#include "simulator/bounded_input.h"
#include "simulator/input_error.h"
#include "simulator/json.h"

namespace simulator {
namespace {

// "sine": both coordinates swing smoothly; the slide about 0.1 m, so a run from rest starts
// with a position and a velocity error that the controller removes.
class SineTrajectory : public Trajectory {
 public:
  // The velocities and accelerations are the exact derivatives of the positions, one factor of the
  // rate for each differentiation, so a changed constant keeps all three consistent. The slide
  // repeats every 4 s and the angle every 2 s. At t = 0 the slide is asked for 0.1 m at about
  // 0.314 m/s.
  Demand at(double t) const override {
    constexpr double slideAmplitude = 0.2, slideOffset = 0.1, slideRate = std::numbers::pi / 2;
    constexpr double angleAmplitude = 0.4, angleRate = std::numbers::pi;
    Demand d;
    d.qd[0] = slideOffset + slideAmplitude * std::sin(slideRate * t);
    d.qdt[0] = slideAmplitude * slideRate * std::cos(slideRate * t);
    d.qdtt[0] = -slideAmplitude * slideRate * slideRate * std::sin(slideRate * t);
    d.qd[1] = angleAmplitude * std::sin(angleRate * t);
    d.qdt[1] = angleAmplitude * angleRate * std::cos(angleRate * t);
    d.qdtt[1] = -angleAmplitude * angleRate * angleRate * std::sin(angleRate * t);
    return d;
  }
  std::string describe() const override { return "sine"; }
};

// "rest-to-rest": the slide moves 0.5 m from 1 s to 4 s on a quintic (zero velocity and
// acceleration at both ends); the pendulum is held hanging still.
class RestToRestTrajectory : public Trajectory {
 public:
  Demand at(double t) const override {
    constexpr double distance = 0.5, start = 1.0, duration = 3.0;
    // The clamp does the holding: before 1 s tau stays 0 and after 4 s it stays 1, where the
    // polynomials below give exactly 0 m and 0.5 m with no velocity or acceleration.
    double tau = std::clamp((t - start) / duration, 0.0, 1.0);
    double tau2 = tau * tau, tau3 = tau2 * tau;
    Demand d;
    // Halfway, at t = 2.5, tau is 0.5 and the bracket is 1.25 - 0.9375 + 0.1875 = 0.5, so the
    // slide is at 0.25 m. The velocity there is 0.5 / 3 * 1.875 = 0.3125 m/s and the acceleration
    // is 0. Each derivative divides by the duration once more, since tau is time over duration.
    d.qd[0] = distance * (10 * tau3 - 15 * tau3 * tau + 6 * tau3 * tau2);
    d.qdt[0] = distance / duration * (30 * tau2 - 60 * tau3 + 30 * tau3 * tau);
    d.qdtt[0] = distance / (duration * duration) * (60 * tau - 180 * tau2 + 120 * tau3);
    return d;
  }
  std::string describe() const override { return "rest-to-rest"; }
  std::optional<RestToRestMove> move() const override {
    // Repeats the constants of at(): 4.0 is start plus duration and 0.5 is the distance. A change
    // there must be made here and in breakpoints() too.
    return RestToRestMove{1.0, 4.0, {0, 0}, {0.5, 0}};
  }
  // the move's ends: the jerk jumps there
  std::vector<double> breakpoints() const override { return {1.0, 4.0}; }
};

// The order of the values within a stored row, whatever order the file has: time, two positions,
// two velocities, two accelerations. TableTrajectory::at() picks them out by these indices.
constexpr const char* kColumns[7] = {"t", "qd1", "qd2", "qdt1", "qdt2", "qdtt1", "qdtt2"};

// Relies on at least one row and on strictly increasing times, both checked by trajectoryFromTable
// before it builds one. An empty table would break front() and back(), and equal times would
// divide by zero.
class TableTrajectory : public Trajectory {
 public:
  TableTrajectory(std::string file, std::vector<std::array<double, 7>> rows)
      : file_(std::move(file)), rows_(std::move(rows)) {}

  Demand at(double t) const override {
    auto pack = [](const std::array<double, 7>& r) {
      Demand d;
      d.qd = {r[1], r[2]};
      d.qdt = {r[3], r[4]};
      d.qdtt = {r[5], r[6]};
      return d;
    };
    // Beyond the ends the whole row is held, its velocities and accelerations included.
    if (t <= rows_.front()[0]) return pack(rows_.front());
    if (t >= rows_.back()[0]) return pack(rows_.back());
    // Here t lies strictly between the first and last times, so the row found is neither the first
    // nor past the end, and the one before it exists. When t equals a row's time, that row becomes
    // `a` and w is 0.
    auto after = std::upper_bound(rows_.begin(), rows_.end(), t,
                                  [](double value, const auto& row) { return value < row[0]; });
    const auto& b = *after;
    const auto& a = *(after - 1);
    double w = (t - a[0]) / (b[0] - a[0]);
    std::array<double, 7> r;
    // Between rows at 1 s and 3 s, t = 1.5 gives w = 0.25, so a position going from 2 to 4 is 2.5.
    // Each column is interpolated by itself: the velocity comes from its own columns, not from the
    // slope of the positions.
    for (int c = 0; c < 7; ++c) r[c] = a[c] + w * (b[c] - a[c]);
    return pack(r);
  }
  std::string describe() const override { return file_; }
  // every row: the interpolation's slope changes there
  std::vector<double> breakpoints() const override {
    std::vector<double> times;
    for (const auto& row : rows_)
      if (times.empty() || row[0] > times.back()) times.push_back(row[0]);
    return times;
  }

 private:
  std::string file_;
  std::vector<std::array<double, 7>> rows_;
};

// Dropping '\r' lets files with Windows line ends read like any other. A text of nothing but
// blanks gives an empty string.
std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  std::size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, ',')) fields.push_back(trim(field));
  // getline yields no field after a trailing comma, so it is added here: "1,2," has three fields,
  // the last one empty. Without this, a row whose last column is empty would fail the field count.
  if (!line.empty() && line.back() == ',') fields.push_back("");
  return fields;
}

}  // namespace

bool readTableFile(const std::string& path, std::string& text, std::string& error) {
  return input::readWholeFile(path, input::kMaxCsvFileBytes, text, error);
}

namespace {

std::unique_ptr<Trajectory> readTable(const std::string& file) {
  std::string text, error;
  if (!readTableFile(file, text, error)) throw InputError{"the trajectory file: " + error};
  return trajectoryFromTable(file, text);
}

}  // namespace

std::unique_ptr<Trajectory> trajectoryFromTable(const std::string& file, const std::string& table) {
  auto wrong = [&](long line, const std::string& what) {
    return InputError{"trajectory " + file + ", line " + std::to_string(line) + ": " + what};
  };
  std::string line;
  std::size_t at = 0;        // where the next line starts in the table
  bool lastLineEnded = true;  // whether the line just read ended with a line end
  long lineNumber = 0;
  // The field index of each needed column, filled from the header. It is read only for later
  // lines, after the header has set all seven.
  int position[7];
  int branchPosition[2] = {-1, -1};  // plant_branch, controller_branch: this tool's own file
  std::size_t columnCount = 0;
  bool haveHeader = false;
  std::vector<std::array<double, 7>> rows;
  while (at < table.size()) {
    std::size_t lineEnd = table.find('\n', at);
    lastLineEnded = lineEnd != std::string::npos;
    if (!lastLineEnded) lineEnd = table.size();
    ++lineNumber;
    // Checked before the line is copied or split, so an overlong line costs no more than the
    // search for its end.
    if (lineEnd - at > input::kMaxCsvLineBytes)
      throw wrong(lineNumber, "longer than " + std::to_string(input::kMaxCsvLineBytes) + " bytes");
    line.assign(table, at, lineEnd - at);
    at = lineEnd + 1;
    std::string text = trim(line);
    // Blank and comment lines are skipped after they are counted, so the line numbers in messages
    // match the file. They may also stand before the header.
    if (text.empty() || text[0] == '#') continue;
    std::vector<std::string> fields = splitFields(text);
    if (!haveHeader) {
      for (int c = 0; c < 7; ++c) {
        // Names must match exactly, case included. If a name appears twice, the first one is used.
        auto found = std::find(fields.begin(), fields.end(), kColumns[c]);
        if (found == fields.end())
          throw wrong(lineNumber, std::string("missing column '") + kColumns[c] +
                                      "' (the header needs t, qd1, qd2, qdt1, qdt2, qdtt1, qdtt2)");
        position[c] = static_cast<int>(found - fields.begin());
      }
      const char* branches[2] = {"plant_branch", "controller_branch"};
      for (int b = 0; b < 2; ++b) {
        auto found = std::find(fields.begin(), fields.end(), branches[b]);
        if (found != fields.end()) branchPosition[b] = static_cast<int>(found - fields.begin());
      }
      columnCount = fields.size();
      haveHeader = true;
      continue;
    }
    // Besides catching malformed rows, this keeps the field positions taken from the header within
    // range for every row.
    if (fields.size() != columnCount)
      throw wrong(lineNumber, std::to_string(fields.size()) + " fields where the header has " +
                                  std::to_string(columnCount));
    std::array<double, 7> row;
    for (int c = 0; c < 7; ++c) {
      auto value = json::parseNumberToken(fields[position[c]]);
      if (!value || !std::isfinite(*value))
        throw wrong(lineNumber, std::string("column '") + kColumns[c] + "' holds '" +
                                    fields[position[c]] + "', not a finite number");
      row[c] = *value;
    }
    // a trajectory this tool wrote: its branch columns hold pos, neg or nothing, and its last
    // row ends with a line end (a file cut short does not)
    for (int b = 0; b < 2; ++b) {
      if (branchPosition[b] < 0) continue;
      const std::string& branch = fields[branchPosition[b]];
      if (!branch.empty() && branch != "pos" && branch != "neg")
        throw wrong(lineNumber, std::string("column '") + (b ? "controller_branch" : "plant_branch") +
                                    "' holds '" + branch + "', not pos, neg or nothing");
    }
    // Only the last line can lack its line end. Without this check a number cut short, such as
    // 0.12 left from 0.125, would be taken as a good value when its column comes last.
    if (branchPosition[0] >= 0 && !lastLineEnded)
      throw wrong(lineNumber, "the last row has no line end: the file was cut short");
    // Equal times are refused as well as falling ones, because interpolation divides by the
    // difference between neighbouring rows.
    if (!rows.empty() && !(row[0] > rows.back()[0]))
      throw wrong(lineNumber, "times must increase from row to row");
    rows.push_back(row);
  }
  if (!haveHeader) throw InputError{"trajectory " + file + ": no header line"};
  if (rows.empty()) throw InputError{"trajectory " + file + ": no rows after the header"};
  return std::make_unique<TableTrajectory>(file, std::move(rows));
}

std::uint64_t fnv1a64(const std::string& text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  // The bytes are taken as unsigned: with a signed char, those above 127 would be sign-extended
  // and change the hash. The multiplication wraps modulo 2^64, as the algorithm intends.
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// These names have to agree with the ones makeTrajectory compares against; an entry added here
// alone would be listed but refused.
const std::vector<BuiltInTrajectory>& builtInTrajectories() {
  static const std::vector<BuiltInTrajectory> list = {
      {"sine", "x12d = 0.1 + 0.2 sin(pi t / 2) m, fi23d = 0.4 sin(pi t) rad (the default)"},
      {"rest-to-rest", "the slide moves 0.5 m from 1 s to 4 s (quintic), the pendulum held at 0"},
  };
  return list;
}

std::unique_ptr<Trajectory> makeTrajectory(const std::string& name) {
  if (name == "sine") return std::make_unique<SineTrajectory>();
  if (name == "rest-to-rest") return std::make_unique<RestToRestTrajectory>();
  // The length test refuses a bare ".csv". The ending is compared with case, so "A.CSV" counts as
  // an unknown name.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".csv") == 0) return readTable(name);
  throw InputError{"unknown trajectory '" + name +
                   "' (built in: sine, rest-to-rest; or a file ending in .csv)"};
}

}  // namespace simulator

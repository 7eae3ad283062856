// `quarvelin simulate`: the closed loop against a direct integration of the same equations,
// operating points saved and loaded bit for bit, the outputs, and input checked before the run.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "simulator/json.h"
#include "simulator/trajectory_picture.h"
#include "tests/cli/tool_support.h"

namespace {

using clitest::freshDirectory;
using clitest::readFile;
using clitest::reportsLeak;
using clitest::runTool;
using clitest::writeFile;

// --- the model's equations, solved here without the module ---------------------------------

struct Physics {
  // The closed-loop test passes no --params, so these defaults have to agree with the tool's own;
  // a difference would show as a deviation from the CSV. I3S3 works out to 0.125 / 12, about
  // 0.0104.
  double g = 9.81, lS = 0.25, m2 = 2, m3 = 0.5, I3S3 = 0.5 * 0.5 * 0.5 / 12, mii = 0.1, b = 0.5;
};

using Matrix5 = std::array<std::array<double, 5>, 5>;
using Vector5 = std::array<double, 5>;

// Gaussian elimination with partial pivoting.
Vector5 solve(Matrix5 A, Vector5 B) {
  // A and B come by value, so the elimination works on its own copies. The matrix must be
  // non-singular, because every pivot becomes a divisor.
  for (int c = 0; c < 5; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 5; ++r)
      if (std::fabs(A[r][c]) > std::fabs(A[pivot][c])) pivot = r;
    // The row swap is needed for correct results, not only for accuracy. In the drive system of
    // `balances`, column 1 is non-zero only in the last row, so without the swap the second pivot
    // would be zero.
    std::swap(A[c], A[pivot]);
    std::swap(B[c], B[pivot]);
    for (int r = c + 1; r < 5; ++r) {
      // The factor is taken before the inner loop, which starts at k = c and so overwrites
      // A[r][c], the value the factor came from.
      double f = A[r][c] / A[c][c];
      for (int k = c; k < 5; ++k) A[r][k] -= f * A[c][k];
      B[r] -= f * B[c];
    }
  }
  Vector5 X{};
  // Back substitution runs upwards from the last row, since row r needs X[r + 1] to X[4] already
  // known.
  for (int r = 4; r >= 0; --r) {
    double s = B[r];
    for (int k = r + 1; k < 5; ++k) s -= A[r][k] * X[k];
    X[r] = s / A[r][r];
  }
  return X;
}

// A slide at rest gives 0, so it has no friction at all and both friction systems become the same.
double sign(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// The five balances with the friction force against the slide's motion, mu N for N >= 0 and
// -mu N otherwise; unknowns (first two, X, Y, N), the first two chosen by `forDrive`.
Vector5 balances(const Physics& p, const std::array<double, 4>& x, double a1, double a2,
                 double F12, double M23, bool forDrive) {
  double fi = x[1], fit = x[3], mu = p.mii * sign(x[2]);
  // The two friction cases differ in one coefficient, that of N in row 1. Everything else comes
  // from the enclosing arguments.
  auto system = [&](double friction) {
    Matrix5 A{};
    Vector5 B{};
    // row 1: m2 a1 - X + friction N = -b x12t + F12
    // row 2: -Y - N = -m2 g
    // row 3: m3 a1 + m3 lS cos(fi) a2 + X = m3 lS sin(fi) fit^2
    // row 4: m3 lS sin(fi) a2 + Y = -m3 lS cos(fi) fit^2 - m3 g
    // row 5: I3S3 a2 - lS cos(fi) X - lS sin(fi) Y = M23
    if (forDrive) {
      // Here the accelerations a1 and a2 are given and the drive is unknown: F12 and M23 move to
      // the left with coefficient -1, and the acceleration terms move to the right-hand side.
      A[0] = {-1, 0, -1, 0, friction};
      A[1] = {0, 0, 0, -1, -1};
      A[2] = {0, 0, 1, 0, 0};
      A[3] = {0, 0, 0, 1, 0};
      A[4] = {0, -1, -p.lS * std::cos(fi), -p.lS * std::sin(fi), 0};
      B = {-p.b * x[2] - p.m2 * a1, -p.m2 * p.g,
           p.m3 * p.lS * std::sin(fi) * fit * fit - p.m3 * a1 - p.m3 * p.lS * std::cos(fi) * a2,
           -p.m3 * p.lS * std::cos(fi) * fit * fit - p.m3 * p.g - p.m3 * p.lS * std::sin(fi) * a2,
           -p.I3S3 * a2};
    } else {
      // Here the drive is given and the accelerations are unknown, so the masses and the inertia
      // are coefficients, and F12 and M23 stand on the right.
      A[0] = {p.m2, 0, -1, 0, friction};
      A[1] = {0, 0, 0, -1, -1};
      A[2] = {p.m3, p.m3 * p.lS * std::cos(fi), 1, 0, 0};
      A[3] = {0, p.m3 * p.lS * std::sin(fi), 0, 1, 0};
      A[4] = {0, p.I3S3, -p.lS * std::cos(fi), -p.lS * std::sin(fi), 0};
      B = {-p.b * x[2] + F12, -p.m2 * p.g, p.m3 * p.lS * std::sin(fi) * fit * fit,
           -p.m3 * p.lS * std::cos(fi) * fit * fit - p.m3 * p.g, M23};
    }
    return solve(A, B);
  };
  Vector5 positive = system(mu);
  // The sign of N is known only after a solve, so the positive case is tried first and kept if its
  // N confirms it. With the default values, at rest, fi = 0 and no acceleration, N = (2 + 0.5) *
  // 9.81 = 24.525 and the first result stands; with g = -9.81 it is -24.525 and the second system
  // is solved.
  return positive[4] >= 0 ? positive : system(-mu);
}

// Index 0 is the slide and index 1 the pendulum; the arrays hold the target, its velocity and its
// acceleration.
struct Demand {
  double qd[2], qdt[2], qdtt[2];
};

// The closed loop's derivative of (x, epsil), and the drive it applies.
std::array<double, 6> derivative(const Physics& p, const std::array<double, 6>& y,
                                 const Demand& d, double* drive = nullptr) {
  // y holds x12, fi23, x12t, fi23t, epsil1 and epsil2 in that order. The balances need only the
  // first four; the last two belong to the controller.
  std::array<double, 4> x = {y[0], y[1], y[2], y[3]};
  double e[2], qtt[2];
  for (int i = 0; i < 2; ++i) {
    e[i] = d.qd[i] - y[i];
    // The demanded acceleration is the target's own plus 100 times each of the velocity error, the
    // position error and the integrated error. For the slide at the start of the ramp test that is
    // 0 + 100 * 0.1 + 100 * (0.2 - 0.05) + 0 = 25.
    qtt[i] = d.qdtt[i] + 100 * (d.qdt[i] - y[2 + i]) + 100 * e[i] + 100 * y[4 + i];
  }
  // The controller's half turns demanded accelerations into a drive, and the plant's half below
  // turns that drive back into accelerations. The zeros fill the arguments that the chosen form
  // does not read. When both halves settle on the same friction case, motion repeats qtt up to
  // rounding.
  Vector5 force = balances(p, x, qtt[0], qtt[1], 0, 0, true);
  Vector5 motion = balances(p, x, 0, 0, force[0], force[1], false);
  // Only the call at a row's own time needs the drive, for comparison with F12 and M23; the
  // intermediate stages pass no pointer.
  if (drive) {
    drive[0] = force[0];
    drive[1] = force[1];
  }
  // The derivative of epsil is the position error, which makes epsil the integral used in the
  // demanded acceleration.
  return {y[2], y[3], motion[0], motion[1], e[0], e[1]};
}

// --- reading what the tool wrote ------------------------------------------------------------

struct Csv {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  // A missing column is recorded as a failure without stopping the test, and index 0 lets the
  // caller go on reading a valid field as long as the row is not empty.
  int column(const std::string& name) const {
    for (std::size_t c = 0; c < header.size(); ++c)
      if (header[c] == name) return static_cast<int>(c);
    ADD_FAILURE() << "no column " << name;
    return 0;
  }
  double number(std::size_t row, const std::string& name) const {
    auto v = simulator::json::parseNumberToken(rows[row][column(name)]);
    // The failure has to be recorded here: the NAN returned for an unreadable field would vanish
    // in a later std::max(worst, NAN), which keeps worst.
    EXPECT_TRUE(v) << rows[row][column(name)];
    return v ? *v : NAN;
  }
};

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string f;
  while (std::getline(in, f, ',')) fields.push_back(f);
  // getline yields no field after a final comma, so the empty one is added by hand: "a,b," gives
  // three fields, not two. An empty line gives none.
  if (!line.empty() && line.back() == ',') fields.push_back("");
  return fields;
}

// A newline at the end of the text adds no empty last line, so the result's size is the header
// plus the rows.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

Csv readCsv(const std::string& path) {
  Csv csv;
  auto all = lines(readFile(path));
  // Empty text gives a Csv without header or rows, which the tests' row counts then report.
  if (all.empty()) return csv;
  csv.header = split(all[0]);
  for (std::size_t k = 1; k < all.size(); ++k) csv.rows.push_back(split(all[k]));
  return csv;
}

// The summary line that starts with `key` (after its indentation), or "".
std::string summaryLine(const std::string& out, const std::string& key) {
  // The first match wins and is returned with its indentation. Blank lines are skipped first,
  // because compare would throw for the position npos.
  for (const auto& line : lines(out))
    if (line.find_first_not_of(' ') != std::string::npos &&
        line.compare(line.find_first_not_of(' '), key.size(), key) == 0)
      return line;
  return "";
}

// A demand table: the slide's target moves at 0.1 m/s from 0.2 m, the pendulum's stays at -0.1.
const char* kRampTable =
    "# a ramp of the slide's target\n"
    "t, qd1, qd2, qdt1, qdt2, qdtt1, qdtt2\n"
    "0, 0.2, -0.1, 0.1, 0, 0, 0\n"
    "2, 0.4, -0.1, 0.1, 0, 0, 0\n";

// The same straight line as kRampTable, in closed form: 0.2 + 0.1 * 2 = 0.4 at the table's last
// row. The runs end at 0.4 s, well inside the table.
Demand rampAt(double t) { return {{0.2 + 0.1 * t, -0.1}, {0.1, 0}, {0, 0}}; }

TEST(SimulateCommand, ClosedLoopFollowsTheEquationsIntegratedDirectly) {
  std::string dir = freshDirectory("closed_loop");
  std::string table = dir + "/ramp.csv";
  writeFile(table, kRampTable);
  // An explicit Runge-Kutta method as its coefficients: c places each stage in time, a weights the
  // earlier stages that lead to it, and b weights the stages in the final sum. Entries not listed
  // are zero.
  struct Method {
    const char* name;
    int stages;
    double c[4], a[4][4], b[4];
  };
  const Method methods[] = {
      {"rk4", 4, {0, 0.5, 0.5, 1}, {{0}, {0.5}, {0, 0.5}, {0, 0, 1}}, {1.0 / 6, 1.0 / 3, 1.0 / 3, 1.0 / 6}},
      {"heun", 2, {0, 1}, {{0}, {1}}, {0.5, 0.5}},
      {"euler", 1, {0}, {{0}}, {1}},
  };
  // No --step is passed below, so this must equal the tool's default step. The 0.4 s then take 400
  // steps, and the initial row makes 401.
  const double h = 1e-3;
  for (const Method& m : methods) {
    std::string out = dir + "/" + m.name;
    auto run = runTool({"simulate", "--solver", m.name, "--t-end", "0.4", "--trajectory", table,
                        "--x0", "0.05,0.1,0,0", "--out", out, "--no-plot"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(reportsLeak(run)) << run.err;
    Csv csv = readCsv(out + "/trajectory.csv");
    ASSERT_EQ(csv.rows.size(), 401u) << m.name;

    Physics p;
    // The four values given to --x0, with both error integrals starting at zero.
    std::array<double, 6> y = {0.05, 0.1, 0, 0, 0, 0};
    double worst = 0;
    for (std::size_t k = 0; k < csv.rows.size(); ++k) {
      double t = static_cast<double>(k) * h;
      double drive[2];
      // This evaluation serves twice: it gives the drive to compare with the row and the method's
      // first stage, whose c is 0.
      std::array<double, 6> k1 = derivative(p, y, rampAt(t), drive);
      const char* names[6] = {"x12", "fi23", "x12t", "fi23t", "epsil1", "epsil2"};
      for (int i = 0; i < 6; ++i) worst = std::max(worst, std::fabs(csv.number(k, names[i]) - y[i]));
      // The drives are divided by 100 to share one limit with the states, so 1e-9 on worst allows
      // them a deviation of 1e-7.
      worst = std::max(worst, std::fabs(csv.number(k, "F12") - drive[0]) / 100);
      worst = std::max(worst, std::fabs(csv.number(k, "M23") - drive[1]) / 100);
      // Exact equality is intended: the tool's time must be step number times step size and
      // survive being written as text. A sum of 0.001 over and over could drift in the last
      // digits.
      ASSERT_EQ(csv.number(k, "t"), t);
      // the method's stages from this row's states
      std::array<std::array<double, 6>, 4> stage;
      stage[0] = k1;
      for (int s = 1; s < m.stages; ++s) {
        // Each stage starts again from the row's own y and uses only stages already computed. y
        // itself must stay unchanged until the weighted sum after this loop.
        std::array<double, 6> ys = y;
        for (int i = 0; i < 6; ++i) {
          double sum = 0;
          for (int j = 0; j < s; ++j) sum += m.a[s][j] * stage[j][i];
          ys[i] = y[i] + h * sum;
        }
        stage[s] = derivative(p, ys, rampAt(t + m.c[s] * h));
      }
      // For heun this gives y + h * (0.5 * k1 + 0.5 * k2), the state that the next row is compared
      // with.
      for (int i = 0; i < 6; ++i) {
        double sum = 0;
        for (int s = 0; s < m.stages; ++s) sum += m.b[s] * stage[s][i];
        y[i] += h * sum;
      }
    }
    EXPECT_LT(worst, 1e-9) << m.name;
    // the controller removes the initial error: the slide ends near its target
    EXPECT_LT(std::fabs(csv.number(400, "e1")), std::fabs(csv.number(0, "e1"))) << m.name;
  }
}

TEST(SimulateCommand, ARunSavedHalfwayAndLoadedEqualsTheUnbrokenRunBitForBit) {
  std::string dir = freshDirectory("operating_points");
  auto whole = runTool({"simulate", "--t-end", "1", "--save-state", dir + "/whole.json", "--out",
                        dir + "/whole", "--no-plot"});
  auto first = runTool({"simulate", "--t-end", "0.5", "--save-state", dir + "/half.json", "--out",
                        dir + "/first", "--no-plot"});
  // --t-end is a point in time, not a duration: the run loaded at 0.5 s stops at 1 s and so covers
  // only the second half.
  auto second = runTool({"simulate", "--load-state", dir + "/half.json", "--t-end", "1",
                         "--save-state", dir + "/resumed.json", "--out", dir + "/second",
                         "--no-plot"});
  for (const auto* run : {&whole, &first, &second}) {
    ASSERT_EQ(run->status, 0) << run->err;
    EXPECT_FALSE(reportsLeak(*run)) << run->err;
  }
  std::string saved = readFile(dir + "/whole.json");
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(readFile(dir + "/resumed.json"), saved);
  EXPECT_EQ(summaryLine(second.out, "final state"), summaryLine(whole.out, "final state"));
  // summaryLine returns "" for a missing line, so without this check the comparison above would
  // also hold if neither run printed a final state.
  EXPECT_NE(summaryLine(whole.out, "final state"), "");

  // the resumed rows are the unbroken run's rows from the halfway point on, character for
  // character, the friction branch included
  auto wholeRows = lines(readFile(dir + "/whole/trajectory.csv"));
  auto resumedRows = lines(readFile(dir + "/second/trajectory.csv"));
  // One header, the initial row and 1000 steps of 1 ms make 1002 lines; the resumed half has 1 + 1
  // + 500 = 502.
  ASSERT_EQ(wholeRows.size(), 1002u);
  ASSERT_EQ(resumedRows.size(), 502u);
  for (std::size_t k = 1; k < resumedRows.size(); ++k)
    ASSERT_EQ(resumedRows[k], wholeRows[500 + k]) << "row " << k;

  // the file holds each block's SimState as the host keeps it, and the integrator states
  auto point = simulator::json::parse(saved);
  // Parsing must have succeeded before the lookups below, which dereference their results
  // directly.
  ASSERT_TRUE(point);
  EXPECT_EQ(point->find("time")->number, 1);
  EXPECT_EQ(point->find("x")->items.size(), 4u);
  EXPECT_EQ(point->find("epsil")->items.size(), 2u);
  EXPECT_TRUE(point->find("controller")->isObject());
  EXPECT_TRUE(point->find("plant")->isObject());
}

TEST(SimulateCommand, DefaultRunSummarizesAndLeavesItsFiles) {
  std::string dir = freshDirectory("default_run");
  auto run = runTool({"simulate", "--out", dir + "/run"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(reportsLeak(run)) << run.err;
  EXPECT_EQ(run.err.find('\r'), std::string::npos) << "a progress bar off a terminal";
  // 10 s at 1 ms are 10000 steps. Four stages a step make 40000 output calls, and one more makes
  // 40001.
  EXPECT_NE(summaryLine(run.out, "steps").find("10000 (40001 output calls per block)"),
            std::string::npos)
      << run.out;
  EXPECT_NE(summaryLine(run.out, "simulated time").find("10 s"), std::string::npos);
  EXPECT_EQ(summaryLine(run.out, "block error"), "  block error       none");
  EXPECT_EQ(summaryLine(run.out, "warnings"), "  warnings          none");
  // the tracking error decays: the last tenth's RMS is far below the first tenth's
  for (const char* coordinate : {"x12 [m]", "fi23 [rad]"}) {
    // The label column is 20 characters wide and has to be cut off, since names such as x12 [m]
    // would stop the extraction of numbers. If the line is missing, substr throws and the test
    // fails.
    std::istringstream fields(summaryLine(run.out, coordinate).substr(20));
    double rms, max, first, last;
    fields >> rms >> max >> first >> last;
    EXPECT_LT(last, first / 20) << coordinate << ": " << run.out;
    // A root mean square can't exceed the largest magnitude it was taken over, so this also
    // catches columns read in the wrong order.
    EXPECT_LE(rms, max);
  }
  Csv csv = readCsv(dir + "/run/trajectory.csv");
  EXPECT_EQ(csv.header,
            (std::vector<std::string>{"t", "x12", "fi23", "x12t", "fi23t", "epsil1", "epsil2",
                                      "qd1", "qd2", "qdt1", "qdt2", "qdtt1", "qdtt2", "F12",
                                      "M23", "e1", "e2", "plant_branch", "controller_branch"}));
  EXPECT_EQ(csv.rows.size(), 10001u);
  EXPECT_EQ(csv.rows.back()[csv.column("plant_branch")], "pos");
  // the picture: a PNG of 1200 x 1100 pixels where this build draws, and a word why not where not
  const std::string png = readFile(dir + "/run/trajectory.png");
  if (simulator::TrajectoryPicture::available()) {
    ASSERT_GT(png.size(), 10000u) << run.err;
    // The length 16 is given explicitly because the literal contains zero bytes, where a plain C
    // string would end. It covers the eight-byte PNG signature, the header chunk's length of 13
    // and its type IHDR.
    EXPECT_EQ(png.substr(0, 16), std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
    // Width and height are big-endian 32-bit numbers: 0x04b0 = 4 * 256 + 176 = 1200 and 0x044c = 4
    // * 256 + 76 = 1100.
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x04\xb0\0\0\x04\x4c", 8)) << "1200 x 1100";
    // No temporary file may remain beside the finished picture.
    EXPECT_FALSE(std::filesystem::exists(dir + "/run/trajectory.png.tmp"));
    EXPECT_NE(summaryLine(run.out, "files").find("trajectory.png"), std::string::npos);
  } else {
    EXPECT_TRUE(png.empty());
    EXPECT_NE(run.err.find("this build does not draw the picture"), std::string::npos) << run.err;
  }

  // a trajectory.csv is itself a demand table
  auto replay = runTool({"simulate", "--t-end", "0.1", "--trajectory",
                         dir + "/run/trajectory.csv", "--out", dir + "/replay", "--no-plot"});
  // The replayed file has more columns than a demand table needs, such as the states and F12, and
  // must be accepted all the same.
  EXPECT_EQ(replay.status, 0) << replay.err;
}

TEST(SimulateCommand, FrictionBranchesAndCoverageAsTheDebuggerSawThem) {
  std::string dir = freshDirectory("branches");
  // with gravity reversed the normal force is negative: both charts take their second system
  writeFile(dir + "/upside_down.json", "{\"g\": -9.81}");
  auto run = runTool({"simulate", "--t-end", "0.2", "--params", dir + "/upside_down.json",
                      "--coverage", "--out", dir + "/run", "--no-plot"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(reportsLeak(run)) << run.err;
  // the branches are counted at the major steps, coverage's decisions in every call
  EXPECT_EQ(summaryLine(run.out, "controller"), "    controller      0           201");
  EXPECT_EQ(summaryLine(run.out, "plant"), "    plant           0           201");
  EXPECT_NE(run.out.find("N < 0   (major steps)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("coverage of c3_Quarvelin (Quarvelin/Controller)"), std::string::npos);
  EXPECT_NE(run.out.find("coverage of c2_Quarvelin (Quarvelin/Plant)"), std::string::npos);
  EXPECT_NE(run.out.find("  script lines never run: 56 57\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  script lines never run: 35 36\n"), std::string::npos) << run.out;
  // Coverage also counts the calls within a step: 4 * 200 + 1 = 801, against 201 in the branch
  // table.
  EXPECT_NE(run.out.find("  decision 1 (|Npos| == Npos): true 0, false 801\n"), std::string::npos);
  Csv csv = readCsv(dir + "/run/trajectory.csv");
  ASSERT_EQ(csv.rows.size(), 201u);
  // Row 100 is at 0.1 s, halfway through the run, and shows that the CSV names the same branch as
  // the summary.
  EXPECT_EQ(csv.rows[100][csv.column("plant_branch")], "neg");
  EXPECT_EQ(csv.rows[100][csv.column("controller_branch")], "neg");
}

TEST(SimulateCommand, ParameterChangesReachBothBlocksFromTheirTime) {
  std::string dir = freshDirectory("changes");
  writeFile(dir + "/heavier.json", R"({"changes": [{"t": 0.1, "m3": 1.5}]})");
  auto plain = runTool({"simulate", "--t-end", "0.2", "--out", dir + "/plain", "--no-plot"});
  auto changed = runTool({"simulate", "--t-end", "0.2", "--params", dir + "/heavier.json",
                          "--out", dir + "/changed", "--no-plot"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(changed.status, 0) << changed.err;
  Csv a = readCsv(dir + "/plain/trajectory.csv");
  Csv b = readCsv(dir + "/changed/trajectory.csv");
  ASSERT_EQ(a.rows.size(), 201u);
  ASSERT_EQ(b.rows.size(), 201u);
  // Rows 0 to 99 lie before the change at 0.1 s and must match as text. Row 100 is at the moment
  // of the change and is left out.
  for (std::size_t k = 0; k < 100; ++k) ASSERT_EQ(a.rows[k], b.rows[k]) << "row " << k;
  // from 0.1 s the controller drives a heavier pendulum, and the plant carries it: the drive
  // differs while the motion stays on the same track
  EXPECT_NE(a.number(150, "F12"), b.number(150, "F12"));
  // The motion agrees only if both blocks use the new m3. A controller still computing with the
  // old mass would apply a drive that doesn't fit the heavier plant, and the two tracks would
  // separate.
  EXPECT_NEAR(a.number(200, "x12"), b.number(200, "x12"), 1e-9);
  EXPECT_NEAR(a.number(200, "fi23"), b.number(200, "fi23"), 1e-9);
}

TEST(SimulateCommand, WarningsAreShownOnceAndCountedInTheSummary) {
  std::string dir = freshDirectory("singular");
  // a slide of the smallest positive mass under a pendulum of no inertia of its own: the
  // elimination's products underflow to zero, so both of the plant's systems are singular
  writeFile(dir + "/underflow.json", R"({"m2": 5e-324, "m3": 1, "I3S3": 0})");
  auto run = runTool({"simulate", "--t-end", "0.01", "--params", dir + "/underflow.json", "--out",
                      dir + "/run", "--no-plot"});
  EXPECT_EQ(run.status, 1) << run.err;  // the singular solves leave states that are not finite
  EXPECT_FALSE(reportsLeak(run)) << run.err;
  EXPECT_EQ(summaryLine(run.out, "warnings"), "  warnings          4") << run.out;
  // The newline in front ties the count to the start of its line, so a larger number ending in 4
  // can't match.
  EXPECT_NE(run.out.find("\n    4 x Matrix is singular to working precision.\n"), std::string::npos)
      << run.out;
  // said at the top of the summary, right after its title
  auto all = lines(run.out);
  ASSERT_GE(all.size(), 2u);
  // rfind with position 0 tests only the beginning of the line, so this is a prefix check.
  EXPECT_EQ(all[1].rfind("  singular systems  4 solves met a singular system", 0), 0u) << run.out;
  std::size_t first = run.err.find("Warning: Matrix is singular to working precision.");
  ASSERT_NE(first, std::string::npos) << run.err;
  // The search resumes one character after the first hit, so a second printed warning would be
  // found. The summary still counts all 4.
  EXPECT_EQ(run.err.find("Warning: Matrix is singular", first + 1), std::string::npos) << run.err;
  // a run without them says nothing of the kind
  auto plain = runTool({"simulate", "--t-end", "0.01", "--out", dir + "/plain", "--no-plot"});
  EXPECT_EQ(plain.out.find("singular systems"), std::string::npos) << plain.out;
}

TEST(SimulateCommand, StatesThatStopBeingFiniteStopTheRunAndKeepTheCsv) {
  std::string dir = freshDirectory("not_finite");
  writeFile(dir + "/huge_gravity.json", R"({"g": 1e300})");
  auto run = runTool({"simulate", "--params", dir + "/huge_gravity.json", "--out", dir + "/run",
                      "--no-plot"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_FALSE(reportsLeak(run)) << run.err;
  EXPECT_EQ(summaryLine(run.out, "run stopped"),
            "  run stopped       the states are no longer finite after t = 0 s")
      << run.out;
  Csv csv = readCsv(dir + "/run/trajectory.csv");
  // Only the row at t = 0 remains: the first step already produced states that are not finite, and
  // these are not written.
  EXPECT_EQ(csv.rows.size(), 1u);
  // what needs time or the end is not known: not a perfect zero
  EXPECT_EQ(summaryLine(run.out, "x12 [m]"), "    x12 [m]         n/a         1.000e-01   n/a             n/a")
      << run.out;
}

TEST(SimulateCommand, ASavedStateThatABlockRefusesIsBadInputAndWritesNothing) {
  std::string dir = freshDirectory("block_error");
  auto saved = runTool({"simulate", "--t-end", "0.1", "--save-state", dir + "/point.json",
                        "--out", dir + "/first", "--no-plot"});
  ASSERT_EQ(saved.status, 0) << saved.err;
  // the controller's saved epsilt gets a third element, which its SimState restore refuses
  std::string point = readFile(dir + "/point.json");
  const std::string epsilt = "\"epsilt\":{\"class\":\"double\",\"size\":[2,1],\"data\":[";
  std::size_t at = point.find(epsilt);
  // The replacement depends on the exact text of the saved file, so a change in its format stops
  // the test here.
  ASSERT_NE(at, std::string::npos) << point;
  // The size and the data grow together, from two elements to three, so the file stays consistent
  // in itself and only the block can object to the shape.
  point.replace(at, epsilt.size(), "\"epsilt\":{\"class\":\"double\",\"size\":[3,1],\"data\":[0,");
  writeFile(dir + "/bad.json", point);

  auto run = runTool({"simulate", "--load-state", dir + "/bad.json", "--t-end", "0.2",
                      "--save-state", dir + "/after.json", "--out", dir + "/run", "--no-plot"});
  // Status 2 marks refused input. A run that starts and then fails, as with states that are not
  // finite, ends with 1.
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_FALSE(reportsLeak(run)) << run.err;
  const std::string message =
      "Quarvelin/Controller: Stateflow Runtime Error (chart): Size mismatch for MATLAB "
      "expression 'epsilt'. Expected = 2x1 Actual = 3x1";
  // The whole error output is compared, so any additional line, such as a warning, would fail the
  // test.
  EXPECT_EQ(run.err, "quarvelin simulate: --load-state " + dir + "/bad.json: a block refused its "
                     "SimState: " + message + "\n");
  EXPECT_EQ(run.out, "");
  // bad input writes nothing, and leaves nothing behind
  EXPECT_FALSE(std::filesystem::exists(dir + "/run/trajectory.csv"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/after.json"));
  // The output folder has to exist, or the iterator throws. The lock file is the only entry that
  // may be left in it.
  for (const auto& entry : std::filesystem::directory_iterator(dir + "/run"))
    EXPECT_EQ(entry.path().filename(), ".quarvelin.lock");
}

TEST(SimulateCommand, BadInputEndsWithStatusTwoBeforeAnySimulation) {
  std::string dir = freshDirectory("bad_input");
  writeFile(dir + "/broken.json", "{\"g\": 9.81,");
  writeFile(dir + "/unknown.json", "{\"gravity\": 9.81}");
  writeFile(dir + "/text.json", "{\"m2\": \"heavy\"}");
  writeFile(dir + "/changes.json", "{\"changes\": [{\"m2\": 3}]}");
  writeFile(dir + "/missing.csv", "t,qd1,qd2,qdt1,qdt2,qdtt1\n0,0,0,0,0,0\n");
  writeFile(dir + "/words.csv", "t,qd1,qd2,qdt1,qdt2,qdtt1,qdtt2\n0,0,0,zero,0,0,0\n");
  writeFile(dir + "/backwards.csv", "t,qd1,qd2,qdt1,qdt2,qdtt1,qdtt2\n1,0,0,0,0,0,0\n0,0,0,0,0,0,0\n");
  // The marker and the time are there but the step is not, so reading gets as far as the complaint
  // about "step".
  writeFile(dir + "/state.json", "{\"quarvelin_operating_point\": 1, \"time\": 1}");
  struct Case {
    std::vector<std::string> options;
    std::string reason;
  };
  // Each reason is a part of the expected message, not all of it. Cases without --t-end or
  // --solver rely on the defaults: a step of 20 s exceeds the 10 s run, and --atol alone is
  // refused because the default solver has a fixed step. An output step of 1e-9 s over 1000 s
  // would ask for 1e12 rows, far above the limit of 100000000.
  const std::vector<Case> cases = {
      {{"--params", dir + "/broken.json"}, "not valid JSON"},
      {{"--params", dir + "/unknown.json"}, "'gravity' is not a parameter"},
      {{"--params", dir + "/text.json"}, "parameter 'm2' must be a number"},
      {{"--params", dir + "/changes.json"}, "a finite time \"t\""},
      {{"--params", dir + "/none.json"}, "cannot read"},
      {{"--trajectory", "zigzag"}, "unknown trajectory 'zigzag'"},
      {{"--trajectory", dir + "/missing.csv"}, "missing column 'qdtt2'"},
      {{"--trajectory", dir + "/words.csv"}, "column 'qdt1' holds 'zero'"},
      {{"--trajectory", dir + "/backwards.csv"}, "times must increase"},
      {{"--step", "-0.001"}, "--step must be a positive number"},
      {{"--step", "0"}, "--step must be a positive number"},
      {{"--step", "20"}, "--step 20 s is longer than the run, from 0 s to --t-end 10 s"},
      {{"--t-end", "0.5", "--step", "0.75"}, "--step 0.75 s is longer than the run"},
      {{"--t-end", "NaN"}, "--t-end needs a finite number"},
      {{"--t-end", "-1"}, "is before the start"},
      {{"--solver", "leapfrog"}, "unknown solver 'leapfrog'"},
      {{"--x0", "1,2,3"}, "--x0 needs four finite numbers"},
      {{"--load-state", dir + "/state.json"}, "\"step\" must be a finite number"},
      {{"--load-state", dir + "/state.json", "--x0", "0,0,0,0"}, "exclude each other"},
      {{"--save-state", dir + "/no/such/folder/point.json"}, "--save-state: cannot write"},
      {{"--save-state", dir}, "--save-state: cannot write"},
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      // the solvers' own options: --step only with a fixed step, the tolerances only without
      {{"--solver", "dopri5", "--step", "0.001"}, "--step is the fixed step of rk4, heun and euler"},
      {{"--solver", "rk4", "--rtol", "1e-6"}, "--rtol is an option of the adaptive solvers"},
      {{"--atol", "1e-6"}, "--atol is an option of the adaptive solvers"},
      {{"--solver", "heun", "--output-step", "0.01"}, "--output-step is an option of the adaptive"},
      {{"--solver", "euler", "--max-step", "0.01"}, "--max-step is an option of the adaptive"},
      {{"--solver", "bdf", "--rtol", "0"}, "--rtol needs a relative tolerance above 0 and below 1"},
      {{"--solver", "bdf", "--rtol", "1"}, "--rtol needs a relative tolerance above 0 and below 1, not '1'"},
      {{"--solver", "bs23", "--atol", "1e-6,1e-6,1e-6"}, "--atol needs one number >= 0, or six"},
      {{"--solver", "bs23", "--atol", "-1e-6"}, "--atol needs one number >= 0, or six"},
      {{"--solver", "bs23", "--atol", "1,1,1,1,1,"}, "--atol needs one number >= 0, or six"},
      {{"--solver", "dopri5", "--max-step", "0"}, "--max-step needs a positive number"},
      {{"--solver", "dopri5", "--initial-step", "NaN"}, "--initial-step needs a positive number"},
      {{"--solver", "dopri5", "--max-step", "0.01", "--initial-step", "0.1"},
       "--initial-step is larger than --max-step"},
      {{"--solver", "dopri5", "--output-step", "-1"}, "--output-step needs a positive number"},
      {{"--solver", "dopri5", "--output-step", "1e-9", "--t-end", "1000"}, "more than 100000000 rows"},
      {{"--solver", "dopri5", "--zero-crossing", "yes"}, "--zero-crossing needs on or off"},
      {{"--solver", "dopri6"}, "unknown solver 'dopri6'"},
  };
  for (const Case& c : cases) {
    // All cases share one output folder, so a trajectory.csv written by one of them would also
    // fail those after it.
    std::vector<std::string> args = {"simulate", "--out", dir + "/run"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    auto run = runTool(args);
    EXPECT_EQ(run.status, 2) << c.reason << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.reason;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
    // The first newline must be the last character, which holds the message to a single line.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/run/trajectory.csv")) << c.reason;
  }
}

TEST(SimulateCommand, HelpDocumentsTheOptions) {
  auto run = runTool({"simulate", "--help"});
  EXPECT_EQ(run.status, 0);
  // These are searched as plain substrings. One of them contains a line break, so wrapping the
  // help text differently at that place fails the test even if the words stay the same.
  for (const char* option : {"--t-end", "--step", "--solver", "--trajectory", "--params", "--x0",
                             "--out", "--save-state", "--load-state", "--coverage", "dopri5",
                             "bs23", "bdf", "--rtol", "--atol", "--max-step", "--initial-step",
                             "--output-step", "--zero-crossing",
                             // what the adaptive solvers' output calls are
                             "as a minor\ntime step", "as a major time step"})
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

}  // namespace

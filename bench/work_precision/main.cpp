// The work-precision benchmark's own part: the reference solution (shown converged by halving
// its step), then each adaptive solver on the default closed loop at tolerances 1e-3 .. 1e-10
// and RK4 at 1 ms, timed over repetitions, their final-state errors against the reference.
// Writes reference.json and simulator.csv into the output folder (bench/work_precision/run
// adds scipy's and Octave's figures and draws the picture).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/work_precision/reference_solution.h"
#include "bindings/reference/reference_host.h"
#include "simhost/reference_block.h"
#include "simulator/adaptive_loop.h"
#include "simulator/closed_loop.h"
#include "simulator/json.h"
#include "simulator/trajectories.h"

namespace {

using Clock = std::chrono::steady_clock;
// The same ten seconds also stand as plain text in the x12(10) heading, in the "t" of
// reference.json and in the fixture's comment, so a change of this value has to be carried there
// by hand.
constexpr double kEndTime = 10.0;

// The largest absolute difference over the states, unscaled: differences of 1e-9 and -3e-8 give
// 3e-8. It serves both as the convergence measure between two reference runs and as the error of
// each timed solver.
double largestDifference(const simulator::StateVector& a, const simulator::StateVector& b) {
  double d = 0;
  for (int i = 0; i < simulator::kStateCount; ++i) d = std::max(d, std::fabs(a[i] - b[i]));
  return d;
}

// Gives the states separated by commas but without brackets, which the callers put around them. An
// empty `out` marks the first value, so no comma leads the list.
std::string numbers(const simulator::StateVector& y) {
  std::string out;
  for (double v : y) {
    if (!out.empty()) out += ", ";
    simulator::json::appendNumber(out, v);
  }
  return out;
}

// One timed run. When `error` is not empty the run failed and `measure` uses none of the other
// members.
struct Measured {
  simulator::StateVector final{};
  double seconds = 0;
  long long evaluations = 0;  // derivative evaluations (minor-step output calls)
  long long majorCalls = 0;
  long long steps = 0;
  std::string error;
};

// One adaptive run of the default closed loop, as `quarvelin simulate --solver NAME` makes it
// without its files.
Measured adaptiveRun(const std::string& solver, double tolerance, bool locate) {
  Measured m;
  const std::unique_ptr<simulator::Trajectory> demand = simulator::makeTrajectory("sine");
  // The clock starts once the demand exists, so the measured time covers building the loop, start,
  // enable, the run itself, disable and terminate.
  const auto began = Clock::now();
  simulator::ClosedLoop loop(simulator::BlockParameters{});
  m.error = loop.start();
  if (m.error.empty()) m.error = loop.enable();
  simulator::AdaptiveOptions options;
  options.solver = solver;
  options.rtol = tolerance;
  // One tolerance sets both the relative and the absolute limit, so each row of the table depends
  // on a single number.
  options.atol = {tolerance};
  options.locateFrictionSwitch = locate;
  simulator::AdaptiveLoop adaptive(loop, *demand, options, false);
  adaptive.onStep = [](double) {
    refhost::clearWarnings();
    return true;
  };
  if (m.error.empty()) {
    simulator::AdaptiveLoop::Result r = adaptive.run(0, simulator::StateVector{}, kEndTime);
    // A block's error takes precedence; without one, a non-empty stop reason counts as the
    // failure, so a run that stopped early is not reported as a measurement.
    m.error = !r.blockError.empty() ? r.blockError : r.stopReason;
    m.final = r.y;
  }
  if (m.error.empty()) m.error = loop.disable();
  // Terminate is called even after a failed start or run, whereas disable is skipped then. Its own
  // error is kept only if there was none before, so the first cause is what gets reported.
  const std::string ended = loop.terminate();
  if (m.error.empty()) m.error = ended;
  m.seconds = std::chrono::duration<double>(Clock::now() - began).count();
  m.evaluations = adaptive.statistics().derivativeEvaluations;
  m.majorCalls = adaptive.statistics().majorCalls;
  m.steps = adaptive.statistics().steps;
  return m;
}

// The simulator's default: RK4 at 1 ms, the first stage of each step its major step's call.
Measured rk4Run(double step) {
  Measured m;
  const std::unique_ptr<simulator::Trajectory> demand = simulator::makeTrajectory("sine");
  const simulator::Solver& rk4 = *simulator::solverNamed("rk4");
  const auto began = Clock::now();
  simulator::ClosedLoop loop(simulator::BlockParameters{});
  // An alias of the result's error: what the derivative below writes is at once what ends the loop
  // and what the caller reads.
  std::string& error = m.error;
  error = loop.start();
  if (error.empty()) error = loop.enable();
  simulator::StateVector y{};
  simulator::LoopSignals major;
  double stepStart = 0;
  // Stage 0 reuses `major`, which the loop must have filled for the same time and states just
  // before the step; the later stages call the blocks as minor steps. A block error answers false,
  // which ends the run through `takeStep`.
  const simulator::Derivative derivative = [&](int stage, double t, const simulator::StateVector& ys,
                                         simulator::StateVector& dy) {
    simulator::LoopSignals s = major;
    if (stage > 0) {
      error = loop.evaluate(t, stepStart, false, demand->at(t), ys, s);
      if (!error.empty()) return false;
    }
    ++m.evaluations;  // the first stage's derivative is the major step's call
    for (int i = 0; i < 4; ++i) dy[i] = s.xt[i];
    dy[4] = s.epsilt[0];
    dy[5] = s.epsilt[1];
    return true;
  };
  // Rounded, because the quotient of two doubles may fall just beside a whole number: 10 / 0.001
  // gives 10000 steps.
  const long long last = std::llround(kEndTime / step);
  for (long long k = 0; error.empty(); ++k) {
    // The time is multiplied out from the step number instead of summed, so rounding errors do not
    // pile up over thousands of steps.
    const double t = static_cast<double>(k) * step;
    stepStart = t;
    // Coverage is switched on around the major call only, so the minor calls inside `takeStep` run
    // without it.
    refhost::setDebugCoverage(true);
    error = loop.evaluate(t, t, true, demand->at(t), y, major);
    refhost::setDebugCoverage(false);
    ++m.majorCalls;
    // The end is tested after the major call and before the step, so the end time gets its output
    // call too: a full run of 10000 steps makes 10001 major calls.
    if (!error.empty() || k >= last || !simulator::takeStep(rk4, t, step, y, derivative)) break;
    ++m.steps;
    refhost::clearWarnings();
  }
  if (error.empty()) error = loop.disable();
  const std::string ended = loop.terminate();
  if (error.empty()) error = ended;
  m.seconds = std::chrono::duration<double>(Clock::now() - began).count();
  m.final = y;
  return m;
}

int usage() {
  std::fputs("Usage: quarvelin_work_precision [--out DIR] [--repetitions N] [--fixture FILE]\n"
             "  --out DIR          where reference.json and simulator.csv go (default .)\n"
             "  --repetitions N    timed runs of each solver and tolerance (default 5)\n"
             "  --fixture FILE     also writes the reference's final state there\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out = ".", fixture;
  int repetitions = 5;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    // Each option takes a value, so a last argument standing alone is refused whatever its name.
    if (k + 1 >= argc) return usage();
    if (a == "--out") out = argv[++k];
    else if (a == "--repetitions") repetitions = std::max(1, std::atoi(argv[++k]));
    else if (a == "--fixture") fixture = argv[++k];
    else return usage();
  }
  refhost::setEcho([](const std::string&, const std::string&) {});

  // the reference, shown converged: RK4's error falls by 16 per halving, so the difference
  // between two halvings bounds the finer one's error by a fifteenth of it
  std::printf("reference: RK4 with located zeros of x12t, 0 .. %g s\n", kEndTime);
  std::printf("%-12s %-8s %-8s %-24s %s\n", "step", "steps", "zeros", "x12(10)",
              "max |y(h) - y(h/2)|");
  // Each step must be half the one before, since neighbours are compared as h and h/2. The last
  // entry becomes the reference, and the fixture's text needs at least two entries.
  std::vector<double> steps = {1e-3, 5e-4, 2.5e-4, 1.25e-4, 6.25e-5};
  std::vector<bench::ReferenceRun> runs;
  for (double h : steps) {
    runs.push_back(bench::referenceRun(kEndTime, h));
    if (!runs.back().error.empty()) {
      std::fprintf(stderr, "reference at step %g: %s\n", h, runs.back().error.c_str());
      return 1;
    }
  }
  std::string convergence;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const bench::ReferenceRun& r = runs[k];
    std::printf("%-12g %-8lld %-8lld %-24.17g ", steps[k], r.steps, r.zeros, r.final[0]);
    // The finest run has no half-step partner, so it gets no difference and is marked as the
    // reference.
    if (k + 1 < runs.size()) {
      const double d = largestDifference(r.final, runs[k + 1].final);
      std::printf("%.3e\n", d);
      if (!convergence.empty()) convergence += ", ";
      convergence += "{\"step\": " + simulator::json::formatNumber(steps[k]) +
                     ", \"difference_to_half\": " + simulator::json::formatNumber(d) + "}";
    } else {
      std::printf("(reference)\n");
    }
  }
  const simulator::StateVector reference = runs.back().final;
  {
    std::ofstream json(out + "/reference.json");
    json << "{\"t\": 10, \"final\": [" << numbers(reference) << "],\n \"step\": "
         << simulator::json::formatNumber(steps.back()) << ", \"convergence\": [" << convergence
         << "]}\n";
    if (!json) {
      std::fprintf(stderr, "cannot write %s/reference.json\n", out.c_str());
      return 1;
    }
  }
  if (!fixture.empty()) {
    std::ofstream f(fixture);
    f << "{\"comment\": \"the default closed loop's final state at 10 s: RK4 at "
      << simulator::json::formatNumber(steps.back())
      << " s stepping onto every zero of x12t (bench/work_precision); its difference to the run at "
         "twice the step is "
      << simulator::json::formatNumber(largestDifference(runs[runs.size() - 2].final, reference))
      << "\",\n \"x\": [" << numbers(reference).substr(0) << "]}\n";
  }

  std::FILE* csv = std::fopen((out + "/simulator.csv").c_str(), "w");
  if (!csv) {
    std::fprintf(stderr, "cannot write %s/simulator.csv\n", out.c_str());
    return 1;
  }
  std::fprintf(csv, "method,tolerance,error,seconds_min,seconds_max,evaluations,major_calls,steps\n");
  std::printf("\n%-18s %-8s %-11s %-23s %-12s %-8s %s\n", "solver", "tol", "error",
              "wall s (min .. max)", "derivatives", "major", "steps");
  // Repeats one configuration and writes one row. A failing repetition prints its error and leaves
  // the row out of the CSV, while the other configurations still run.
  auto measure = [&](const std::string& label, double tolerance, auto run) {
    Measured first;
    // Starting from infinity and zero lets the first repetition set both ends: times of 0.5, 0.4
    // and 0.6 s end as 0.4 .. 0.6.
    double low = INFINITY, high = 0;
    for (int r = 0; r < repetitions; ++r) {
      Measured m = run();
      if (!m.error.empty()) {
        std::printf("%-18s %-8g failed: %s\n", label.c_str(), tolerance, m.error.c_str());
        return;
      }
      // The state and the counts come from the first repetition; the later ones contribute only
      // their times.
      if (r == 0) first = m;
      low = std::min(low, m.seconds);
      high = std::max(high, m.seconds);
    }
    const double error = largestDifference(first.final, reference);
    std::printf("%-18s %-8g %-11.3e %-10.4f .. %-9.4f %-12lld %-8lld %lld\n", label.c_str(),
                tolerance, error, low, high, first.evaluations, first.majorCalls, first.steps);
    std::fprintf(csv, "%s,%g,%.6e,%.6e,%.6e,%lld,%lld,%lld\n", label.c_str(), tolerance, error,
                 low, high, first.evaluations, first.majorCalls, first.steps);
    std::fflush(stdout);
  };
  // A fixed step has no tolerance, so the column holds 0.
  measure("rk4-1ms", 0, [] { return rk4Run(1e-3); });
  for (const char* solver : {"dopri5", "bs23", "bdf"})
    for (bool locate : {false, true})
      for (double tol : {1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10}) {
        // Drops only 1e-10 for this solver, since 1e-9 is not below itself; it keeps seven
        // tolerances where the others have eight.
        if (std::strcmp(solver, "bs23") == 0 && tol < 1e-9) continue;  // some 10^5 steps
        const std::string label = std::string(solver) + (locate ? "+zero-crossing" : "");
        // Capturing by reference works because `measure` finishes all its runs before the loop
        // variables change.
        measure(label, tol, [&] { return adaptiveRun(solver, tol, locate); });
      }
  std::fclose(csv);
  refhost::resetDebugger();
  return 0;
}

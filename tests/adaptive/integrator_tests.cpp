// The adaptive integrator on equations with known solutions: accuracy against tolerance, stop
// times, dense output, roots, statistics and the errors it reports.
#include "adaptive/integrator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

using adaptive::Callbacks;
using adaptive::Integrator;
using adaptive::Method;
using adaptive::Settings;
using adaptive::StepEnd;

constexpr Method kMethods[] = {Method::dopri5, Method::bs23, Method::bdf};

const char* nameOf(Method m) {
  return m == Method::dopri5 ? "dopri5" : m == Method::bs23 ? "bs23" : "bdf";
}

Settings settingsFor(Method method, double tolerance) {
  Settings s;
  s.method = method;
  s.rtol = tolerance;
  s.atol = {tolerance};
  return s;
}

// y1' = y2, y2' = -y1 from (0, 1): y1 = sin t, y2 = cos t.
bool oscillator(double, const double* y, double* ydot) {
  ydot[0] = y[1];
  ydot[1] = -y[0];
  return true;
}

struct Recorded {
  std::vector<double> times;
  std::vector<StepEnd> ends;
  std::vector<std::vector<double>> states;
};

Callbacks recording(Recorded& r, bool (*rhs)(double, const double*, double*)) {
  Callbacks c;
  c.rhs = rhs;
  c.accepted = [&r](double t, const double* y, StepEnd end) {
    r.times.push_back(t);
    r.ends.push_back(end);
    r.states.emplace_back(y, y + 2);
    return true;
  };
  return c;
}

TEST(AdaptiveIntegrator, ErrorShrinksWithTheToleranceAndStaysWithinAMultipleOfIt) {
  // the global error over 10 s grows beyond the local tolerance by a factor of the method:
  // measured up to 1.5 (dopri5), 19 (bs23), 280 (bdf) at tolerances 1e-4 .. 1e-10; each
  // tenfold tightening must cut it
  for (Method method : kMethods) {
    const double kMultiple = method == Method::dopri5 ? 10 : method == Method::bs23 ? 100 : 1000;
    double previous = INFINITY;
    for (double tolerance : {1e-4, 1e-6, 1e-8, 1e-10}) {
      SCOPED_TRACE(std::string(nameOf(method)) + " at " + std::to_string(tolerance));
      Integrator integrator(2, settingsFor(method, tolerance));
      Recorded r;
      const double y0[2] = {0, 1};
      auto outcome = integrator.run(0, y0, 10, recording(r, oscillator));
      ASSERT_TRUE(outcome.completed) << outcome.error;
      ASSERT_EQ(r.times.back(), 10.0);
      EXPECT_EQ(r.ends.back(), StepEnd::end);
      const double error = std::hypot(r.states.back()[0] - std::sin(10.0),
                                      r.states.back()[1] - std::cos(10.0));
      EXPECT_LE(error, kMultiple * tolerance);
      EXPECT_LT(error, previous);
      previous = error;
    }
  }
}

TEST(AdaptiveIntegrator, StepsOntoEveryStopTimeAndNeverEvaluatesAcrossOne) {
  // y' = 1 before t = 1 and -1 from there on: a kink that the stop time at 1 must not smear
  static const std::vector<double> kStops = {0.3, 1.0, 2.5};
  for (Method method : kMethods) {
    SCOPED_TRACE(nameOf(method));
    Integrator integrator(1, settingsFor(method, 1e-8));
    integrator.setStopTimes({2.5, 1.0, 0.3, -1.0, 7.0});  // unsorted; two outside the run
    std::vector<double> evaluations, accepted;
    std::vector<StepEnd> ends;
    Callbacks c;
    c.rhs = [&](double t, const double*, double* ydot) {
      evaluations.push_back(t);
      ydot[0] = t < 1.0 ? 1.0 : -1.0;
      return true;
    };
    double last = 0;
    c.accepted = [&](double t, const double* y, StepEnd end) {
      accepted.push_back(t);
      ends.push_back(end);
      last = y[0];
      return true;
    };
    const double y0[1] = {0};
    auto outcome = integrator.run(0, y0, 3, c);
    ASSERT_TRUE(outcome.completed) << outcome.error;
    for (double stop : kStops) {
      auto at = std::find(accepted.begin(), accepted.end(), stop);
      ASSERT_NE(at, accepted.end()) << "no step ends on " << stop;
      EXPECT_EQ(ends[static_cast<size_t>(at - accepted.begin())], StepEnd::stopTime);
    }
    EXPECT_EQ(integrator.statistics().restarts, 3);
    // y(3) = 1 - 2: a step across the kink would be off by far more than the tolerance
    EXPECT_NEAR(last, -1.0, 1e-7);
    // no derivative before 1 was asked for at or after 1 within a step that began before it
    double stepStart = 0;
    std::size_t next = 0;
    for (double t : evaluations) {
      while (next < accepted.size() && t > accepted[next]) stepStart = accepted[next++];
      if (stepStart < 1.0) {
        EXPECT_LE(t, 1.0) << "evaluated at " << t;
      }
    }
  }
}

TEST(AdaptiveIntegrator, PeriodicStopTimesAreSteppedOntoBesideTheListedOnes) {
  for (Method method : kMethods) {
    SCOPED_TRACE(nameOf(method));
    Integrator integrator(2, settingsFor(method, 1e-6));
    integrator.setPeriodicStopTimes(0.25);
    integrator.setStopTimes({0.5, 0.6});  // 0.5 is also a periodic one: one restart there
    std::vector<double> stops;
    Callbacks c;
    c.rhs = oscillator;
    c.accepted = [&](double t, const double*, StepEnd end) {
      if (end == StepEnd::stopTime) stops.push_back(t);
      return true;
    };
    const double y0[2] = {0, 1};
    ASSERT_TRUE(integrator.run(0.1, y0, 1.1, c).completed);
    EXPECT_EQ(stops, (std::vector<double>{0.25, 0.5, 0.6, 0.75, 1.0}));
    EXPECT_EQ(integrator.statistics().restarts, 5);
  }
}

TEST(AdaptiveIntegrator, DenseOutputOnTheGridIsAccurateAndOnTime) {
  for (Method method : kMethods) {
    SCOPED_TRACE(nameOf(method));
    constexpr double kTolerance = 1e-7;
    Integrator integrator(2, settingsFor(method, kTolerance));
    integrator.setOutputGrid(0, 0.1);
    integrator.setStopTimes({0.5});  // a grid time on a stop time is reported once
    std::vector<double> times;
    double worst = 0;
    Callbacks c;
    c.rhs = oscillator;
    c.output = [&](double t, const double* y) {
      times.push_back(t);
      worst = std::max(worst, std::hypot(y[0] - std::sin(t), y[1] - std::cos(t)));
      return true;
    };
    const double y0[2] = {0, 1};
    ASSERT_TRUE(integrator.run(0, y0, 3, c).completed);
    ASSERT_EQ(times.size(), 30u);  // 0.1 .. 3.0, the start not included
    for (std::size_t k = 0; k < times.size(); ++k)
      EXPECT_EQ(times[k], static_cast<double>(k + 1) * 0.1);
    // the dense output is of lower order than the steps (cubic for the explicit pairs):
    // measured 4.4e-7 (dopri5) at this tolerance
    EXPECT_LE(worst, (method == Method::bdf ? 1000 : 20) * kTolerance);
    // the grid does not change the steps: the same run without it takes the same ones
    Integrator plain(2, settingsFor(method, kTolerance));
    plain.setStopTimes({0.5});
    Callbacks d;
    d.rhs = oscillator;
    ASSERT_TRUE(plain.run(0, y0, 3, d).completed);
    EXPECT_EQ(plain.statistics().steps, integrator.statistics().steps);
    EXPECT_EQ(plain.statistics().rhsEvaluations, integrator.statistics().rhsEvaluations);
  }
}

TEST(AdaptiveIntegrator, LocatesTheZerosOfARootFunctionAndRestartsThere) {
  for (Method method : kMethods) {
    SCOPED_TRACE(nameOf(method));
    Integrator integrator(2, settingsFor(method, 1e-9));
    Recorded r;
    Callbacks c = recording(r, oscillator);
    c.rootCount = 1;
    c.roots = [](double, const double* y, double* g) { g[0] = y[1]; };  // cos t: pi/2, 3 pi/2
    const double y0[2] = {0, 1};
    ASSERT_TRUE(integrator.run(0, y0, 6, c).completed);
    std::vector<double> roots;
    for (std::size_t k = 0; k < r.times.size(); ++k)
      if (r.ends[k] == StepEnd::root) roots.push_back(r.times[k]);
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_NEAR(roots[0], M_PI / 2, 1e-7);
    EXPECT_NEAR(roots[1], 3 * M_PI / 2, 1e-7);
    EXPECT_EQ(integrator.statistics().roots, 2);
    EXPECT_EQ(integrator.statistics().restarts, 2);
  }
}

TEST(AdaptiveIntegrator, ARootFunctionThatChattersIsSwitchedOffUntilTheNextStopTime) {
  // y' = -sign(y) from 0.5: y reaches 0 at 0.5 and is held there (a sliding mode)
  for (Method method : kMethods) {
    SCOPED_TRACE(nameOf(method));
    // held at 0, the explicit pairs take steps about as long as the tolerance: a short span
    Integrator integrator(1, settingsFor(method, 1e-4));
    integrator.setStopTimes({0.502});
    Callbacks c;
    c.rhs = [](double, const double* y, double* ydot) {
      ydot[0] = y[0] > 0 ? -1.0 : y[0] < 0 ? 1.0 : 0.0;
      return true;
    };
    c.rootCount = 1;
    c.roots = [](double, const double* y, double* g) { g[0] = y[0]; };
    double last = 1;
    c.accepted = [&](double, const double* y, StepEnd) {
      last = y[0];
      return true;
    };
    const double y0[1] = {0.5};
    const adaptive::Outcome outcome = integrator.run(0, y0, 0.504, c);
    ASSERT_TRUE(outcome.completed) << outcome.error;
    EXPECT_NEAR(last, 0.0, 1e-4);
    // either held exactly (no chatter) or switched off once before the stop time and at
    // most once after it: never located without end
    const adaptive::Statistics& st = integrator.statistics();
    EXPECT_TRUE(st.roots <= 10 || st.rootSuspensions >= 1) << st.roots << " roots";
    EXPECT_LE(st.rootSuspensions, 2);
    EXPECT_LT(st.roots, 100);
  }
}

TEST(AdaptiveIntegrator, StatisticsCountWhatTheSolverDid) {
  for (Method method : kMethods) {
    SCOPED_TRACE(nameOf(method));
    Settings s = settingsFor(method, 1e-6);
    s.maxStep = 0.05;
    Integrator integrator(2, s);
    long long calls = 0, accepted = 0;
    Callbacks c;
    c.rhs = [&](double t, const double* y, double* ydot) {
      ++calls;
      return oscillator(t, y, ydot);
    };
    c.accepted = [&](double, const double*, StepEnd) { return ++accepted > 0; };
    const double y0[2] = {0, 1};
    ASSERT_TRUE(integrator.run(0, y0, 2, c).completed);
    // and a second run continues the totals
    ASSERT_TRUE(integrator.run(2, y0, 4, c).completed);
    const adaptive::Statistics& st = integrator.statistics();
    EXPECT_EQ(st.rhsEvaluations, calls);
    EXPECT_EQ(st.steps, accepted);
    EXPECT_GE(st.steps, 80);  // 4 s at no more than 0.05 s
    EXPECT_LE(st.largestStep, 0.05 * (1 + 1e-12));
    EXPECT_GT(st.smallestStep, 0);
    EXPECT_LE(st.smallestStep, st.largestStep);
    if (method == Method::bdf) {
      EXPECT_GT(st.jacobianEvaluations, 0);
    }
  }
}

TEST(AdaptiveIntegrator, BdfTakesFewStepsOnAStiffEquationWhereTheExplicitPairsCannot) {
  // y' = -1e4 (y - cos t): the solution follows cos t; explicit steps are bounded by 1e-4
  auto stiff = [](double t, const double* y, double* ydot) {
    ydot[0] = -1e4 * (y[0] - std::cos(t));
    return true;
  };
  long long steps[3] = {};
  for (int k = 0; k < 3; ++k) {
    Integrator integrator(1, settingsFor(kMethods[k], 1e-6));
    Callbacks c;
    c.rhs = stiff;
    double last = 0;
    c.accepted = [&](double, const double* y, StepEnd) {
      last = y[0];
      return true;
    };
    const double y0[1] = {1};
    ASSERT_TRUE(integrator.run(0, y0, 0.5, c).completed);
    EXPECT_NEAR(last, std::cos(0.5), 1e-4) << nameOf(kMethods[k]);
    steps[k] = integrator.statistics().steps;
  }
  EXPECT_LT(steps[2] * 20, steps[0]);
  EXPECT_LT(steps[2] * 20, steps[1]);
}

TEST(AdaptiveIntegrator, CallbacksThatStopEndTheRun) {
  for (Method method : kMethods) {
    SCOPED_TRACE(nameOf(method));
    {
      // the right-hand side fails from t = 1 on: the solver reports its failure
      Integrator integrator(2, settingsFor(method, 1e-6));
      Callbacks c;
      c.rhs = [](double t, const double* y, double* ydot) { return t < 1 && oscillator(t, y, ydot); };
      const double y0[2] = {0, 1};
      auto outcome = integrator.run(0, y0, 3, c);
      EXPECT_FALSE(outcome.completed);
      EXPECT_FALSE(outcome.stoppedByCallback);
      EXPECT_FALSE(outcome.error.empty());
      EXPECT_LT(outcome.time, 1.0);
    }
    {
      Integrator integrator(2, settingsFor(method, 1e-6));
      Callbacks c;
      c.rhs = oscillator;
      c.accepted = [](double t, const double*, StepEnd) { return t < 0.5; };
      const double y0[2] = {0, 1};
      auto outcome = integrator.run(0, y0, 3, c);
      EXPECT_FALSE(outcome.completed);
      EXPECT_TRUE(outcome.stoppedByCallback);
      EXPECT_TRUE(outcome.error.empty());
      EXPECT_GE(outcome.time, 0.5);
      EXPECT_LT(outcome.time, 3.0);
    }
  }
}

TEST(AdaptiveIntegrator, AnExceptionFromTheRightHandSideLeavesTheRun) {
  for (Method method : kMethods) {
    SCOPED_TRACE(nameOf(method));
    Integrator integrator(2, settingsFor(method, 1e-6));
    Callbacks c;
    c.rhs = [](double t, const double* y, double* ydot) {
      if (t > 0.5) throw std::runtime_error("no derivative after 0.5 s");
      return oscillator(t, y, ydot);
    };
    const double y0[2] = {0, 1};
    EXPECT_THROW(integrator.run(0, y0, 1, c), std::runtime_error);
    // and the integrator runs again
    c.rhs = oscillator;
    EXPECT_TRUE(integrator.run(0, y0, 1, c).completed);
  }
}

TEST(AdaptiveIntegrator, RejectsSettingsThatCannotWork) {
  struct Case {
    const char* what;
    int states;
    double rtol;
    std::vector<double> atol;
    double maxStep, initialStep;
  };
  const Case cases[] = {
      {"no states", 0, 1e-6, {1e-6}, 0, 0},
      {"zero rtol", 2, 0, {1e-6}, 0, 0},
      {"NaN rtol", 2, NAN, {1e-6}, 0, 0},
      {"three atol for two states", 2, 1e-6, {1, 2, 3}, 0, 0},
      {"negative atol", 2, 1e-6, {1e-6, -1}, 0, 0},
      {"negative max step", 2, 1e-6, {1e-6}, -1, 0},
      {"NaN initial step", 2, 1e-6, {1e-6}, 0, NAN},
  };
  for (const Case& k : cases) {
    Settings s;
    s.rtol = k.rtol;
    s.atol = k.atol;
    s.maxStep = k.maxStep;
    s.initialStep = k.initialStep;
    EXPECT_THROW(Integrator(k.states, s), std::invalid_argument) << k.what;
  }
  EXPECT_NE(adaptive::methodNamed("bs23"), nullptr);
  EXPECT_EQ(adaptive::methodNamed("ode45"), nullptr);
}

}  // namespace

// The run's picture: demanded against simulated positions, the tracking errors and the drive,
// as stacked panels over the run's time with its parameter changes and an early stop marked.
#include "simulator/trajectory_picture.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "simulator/chart_blocks.h"
#include "simulator/file_output.h"
#include "simulator/json.h"

#if QUARVELIN_HAVE_PLOTTING
#include "plotting/png_output.h"
#endif

namespace simulator {

std::string writePicture(const std::string& path, const std::vector<unsigned char>& bytes) {
  return files::writeWholeFile(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string parameterChangeLabel(const BlockParameters& before, const BlockParameters& after) {
  const BlockRole roles[2] = {BlockRole::controller, BlockRole::plant};
  std::string alike, own[2];
  auto append = [](std::string& list, const char* name, double value) {
    list += (list.empty() ? "" : ", ") + std::string(name) + " = " + json::formatNumber(value);
  };
  for (int i = 0; i < kParameterCount; ++i) {
    const char* name = kParameterNames[i];
    bool reads[2], changed[2];
    for (int b = 0; b < 2; ++b) {
      const ChartDescription& chart =
          roles[b] == BlockRole::controller ? controllerChart() : plantChart();
      reads[b] = chart.dialogIndexOf(name) >= 0;  // the plant has no l3
      changed[b] = reads[b] && before.of(roles[b]).values[i] != after.of(roles[b]).values[i];
    }
    if (!changed[0] && !changed[1]) continue;
    // alike: every block that reads the name has it changed, to the same value
    const bool same =
        (!reads[0] || changed[0]) && (!reads[1] || changed[1]) &&
        (!reads[0] || !reads[1] || after.controller.values[i] == after.plant.values[i]);
    if (same) {
      append(alike, name, after.of(reads[0] ? BlockRole::controller : BlockRole::plant).values[i]);
      continue;
    }
    for (int b = 0; b < 2; ++b)
      if (changed[b]) append(own[b], name, after.of(roles[b]).values[i]);
  }
  std::string label = alike;
  for (int b = 0; b < 2; ++b)
    if (!own[b].empty())
      label += (label.empty() ? "" : "; ") + std::string(roleName(roles[b])) + ": " + own[b];
  return label.empty() ? "parameters set again" : label;
}

std::string TrajectoryPicture::unavailableReason(const std::string& png) {
  return "this build does not draw the picture (it has no cairo), so there is no " + png;
}

std::string TrajectoryPicture::save(const std::string& title, const std::string& path) {
  std::vector<unsigned char> png;
  std::string why = draw(title, png);
  releaseCaches();
  if (why.empty()) why = writePicture(path, png);
  if (!why.empty()) why += ", so there is no " + path;
  return why;
}

std::string TrajectoryPicture::titleOf(const RunReport& report) {
  if (report.adaptive)
    return "Quarvelin closed loop: trajectory " + report.trajectory + ", " + report.adaptive->solver +
           ", rtol " + json::formatNumber(report.adaptive->rtol);
  return "Quarvelin closed loop: trajectory " + report.trajectory + ", " + report.solver->name +
         ", step " + json::formatNumber(report.step) + " s";
}

#if QUARVELIN_HAVE_PLOTTING

namespace {

using plotting::Colour;
using plotting::LineStyle;
using plotting::Side;

const Colour kBlue = Colour::hex(0x1f77b4), kRed = Colour::hex(0xd62728),
             kGreen = Colour::hex(0x2ca02c), kPurple = Colour::hex(0x9467bd);
const LineStyle kDemanded{Colour::hex(0x909090), 3, true, false};

// The drive panel's scale: a short peak at the start (the controller removing the initial
// error) would flatten the rest, so the scale can leave out the first twentieth of the run and
// say so in the panel's title.
struct DriveScale {
  bool clipped = false;
  double forceLow = 0, forceHigh = 0, momentLow = 0, momentHigh = 0;
  std::string note;
};

}  // namespace

struct TrajectoryPicture::Figure {
  // the fonts load beside the run that feeds the figure, so that drawing it finds them loaded
  plotting::FontPreload fonts;
  plotting::TimeFigure figure;
  int drivePanel = 0;
  int x12 = 0, x12Demanded = 0, fi23 = 0, fi23Demanded = 0, e1 = 0, e2 = 0, force = 0, moment = 0;
  // what the drive's scale needs besides the thinned columns
  long long rows = 0;
  double firstTime = 0, lastTime = 0;
  bool driveFinite = true;

  Figure(double start, double end) : figure({1200, 1100}, start, end) {
    using plotting::PanelLayout;
    // positions show at least +-0.01 about zero, so that a coordinate held still reads as
    // still rather than as its rounding noise magnified
    PanelLayout slide{"Slide position", {}, {}};
    slide.left.label = "x12 [m]";
    slide.left.includeLow = -0.01;
    slide.left.includeHigh = 0.01;
    int panel = figure.addPanel(slide);
    x12Demanded = figure.addSeries(panel, "demanded", kDemanded);
    x12 = figure.addSeries(panel, "simulated", {kBlue, 1.5, false, false});

    PanelLayout angle{"Pendulum angle", {}, {}};
    angle.left = slide.left;
    angle.left.label = "fi23 [rad]";
    panel = figure.addPanel(angle);
    fi23Demanded = figure.addSeries(panel, "demanded", kDemanded);
    fi23 = figure.addSeries(panel, "simulated", {kRed, 1.5, false, false});

    PanelLayout error{"Tracking error (demanded - simulated)", {}, {}};
    error.left.label = "e1 slide [m]";
    error.left.labelColour = kBlue;
    error.right.label = "e2 pendulum [rad]";
    error.right.labelColour = kRed;
    panel = figure.addPanel(error);
    e1 = figure.addSeries(panel, "e1 slide (left)", {kBlue, 1.5, false, false});
    e2 = figure.addSeries(panel, "e2 pendulum (right)", {kRed, 1.5, false, false}, Side::right);

    PanelLayout drive{"Drive", {}, {}};
    drive.left.label = "F12 [N]";
    drive.left.labelColour = kGreen;
    drive.right.label = "M23 [N m]";
    drive.right.labelColour = kPurple;
    drivePanel = figure.addPanel(drive);
    force = figure.addSeries(drivePanel, "force F12 (left)", {kGreen, 1.5, false, false});
    moment = figure.addSeries(drivePanel, "moment M23 (right)", {kPurple, 1.5, false, false}, Side::right);
  }

  // The range of each drive signal after the first twentieth of the run and over all of it;
  // the scale leaves out the start when the whole range is over 3 times the later one.
  DriveScale driveScale() const {
    DriveScale s;
    if (rows < 20 || !driveFinite) return s;
    const double settled = firstTime + (lastTime - firstTime) / 20;
    const int signals[2] = {force, moment};
    double lo[2], hi[2], allLo[2], allHi[2];
    bool clip = false;
    for (int i = 0; i < 2; ++i) {
      const plotting::ThinnedSeries& samples = figure.series(signals[i]).samples;
      if (!samples.range(settled, figure.end(), lo[i], hi[i]) || !samples.range(allLo[i], allHi[i])) return s;
      const double span = std::max(hi[i] - lo[i], 1e-9);
      if (allHi[i] - allLo[i] > 3 * span) clip = true;
    }
    if (!clip) return s;
    auto widen = [](double low, double high, double& outLow, double& outHigh) {
      const double span = std::max(high - low, 1e-6);
      outLow = low - 0.15 * span;
      outHigh = high + 0.15 * span;
    };
    widen(lo[0], hi[0], s.forceLow, s.forceHigh);
    widen(lo[1], hi[1], s.momentLow, s.momentHigh);
    s.clipped = true;
    char note[200];
    auto peak = [](double a, double b) { return std::fabs(a) > std::fabs(b) ? a : b; };
    std::snprintf(note, sizeof note, " (scaled to t >= %.3g s; before, F12 reaches %.3g N and M23 %.3g N m)",
                  settled, peak(allLo[0], allHi[0]), peak(allLo[1], allHi[1]));
    s.note = note;
    return s;
  }
};

bool TrajectoryPicture::available() { return true; }

TrajectoryPicture::TrajectoryPicture(double startTime, double endTime)
    : figure_(std::make_unique<Figure>(startTime, endTime)) {}

TrajectoryPicture::~TrajectoryPicture() = default;

void TrajectoryPicture::add(const TrajectoryRow& row) noexcept {
  Figure& f = *figure_;
  plotting::TimeFigure& figure = f.figure;
  const double t = row.t;
  figure.add(f.x12Demanded, t, row.demand.qd[0]);
  figure.add(f.x12, t, row.y[0]);
  figure.add(f.fi23Demanded, t, row.demand.qd[1]);
  figure.add(f.fi23, t, row.y[1]);
  figure.add(f.e1, t, row.e[0]);
  figure.add(f.e2, t, row.e[1]);
  figure.add(f.force, t, row.F12);
  figure.add(f.moment, t, row.M23);
  if (f.rows++ == 0) f.firstTime = t;
  f.lastTime = t;
  f.driveFinite = f.driveFinite && std::isfinite(row.F12) && std::isfinite(row.M23);
}

void TrajectoryPicture::addParameterChange(double t, const BlockParameters& before,
                                           const BlockParameters& after) {
  figure_->figure.addMarker(t, parameterChangeLabel(before, after));
}

void TrajectoryPicture::addStop(double t) {
  figure_->figure.addMarker(t, "stopped early at t = " + json::formatNumber(t) + " s");
}

std::string TrajectoryPicture::draw(const std::string& title, std::vector<unsigned char>& png) {
  figure_->fonts.wait();
  plotting::TimeFigure& figure = figure_->figure;
  figure.setTitle(title);
  const DriveScale drive = figure_->driveScale();
  plotting::PanelLayout& panel = figure.panelLayout(figure_->drivePanel);
  panel.title = "Drive" + drive.note;
  panel.left.fixed = panel.right.fixed = drive.clipped;
  panel.left.low = drive.forceLow;
  panel.left.high = drive.forceHigh;
  panel.right.low = drive.momentLow;
  panel.right.high = drive.momentHigh;
  plotting::PngBytes bytes = plotting::pngBytes(figure);
  png = std::move(bytes.bytes);
  return bytes.error;
}

void TrajectoryPicture::releaseCaches() { plotting::releaseFontCaches(); }

#else  // a build without the drawing library: no figure, nothing fed

struct TrajectoryPicture::Figure {};

bool TrajectoryPicture::available() { return false; }
TrajectoryPicture::TrajectoryPicture(double, double) {}
TrajectoryPicture::~TrajectoryPicture() = default;
void TrajectoryPicture::add(const TrajectoryRow&) noexcept {}
void TrajectoryPicture::addParameterChange(double, const BlockParameters&, const BlockParameters&) {}
void TrajectoryPicture::addStop(double) {}
std::string TrajectoryPicture::draw(const std::string&, std::vector<unsigned char>& png) {
  png.clear();
  return "this build does not draw the picture (it has no cairo)";
}
void TrajectoryPicture::releaseCaches() {}

#endif

}  // namespace simulator

// trajectory.png: the run's picture, fed each major step as it is recorded and drawn once at
// the end, in memory of a fixed size however long the run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "simulator/closed_loop.h"
#include "simulator/simulate_output.h"

namespace simulator {

class TrajectoryPicture {
 public:
  // Whether this build draws pictures (the 32-bit Windows build has no drawing library).
  static bool available();
  // Why a build that cannot draw leaves out `png`.
  static std::string unavailableReason(const std::string& png);

  // A picture over [startTime, endTime], the run's start and requested end.
  TrajectoryPicture(double startTime, double endTime);
  ~TrajectoryPicture();
  TrajectoryPicture(const TrajectoryPicture&) = delete;
  TrajectoryPicture& operator=(const TrajectoryPicture&) = delete;

  // Takes one recorded major step. Never allocates.
  void add(const TrajectoryRow& row) noexcept;
  // Marks a parameter change at `t`, labelled with the values that changed (parameterChangeLabel).
  void addParameterChange(double t, const BlockParameters& before, const BlockParameters& after);
  // Marks where a run stopped before its end.
  void addStop(double t);

  // Draws the picture as PNG bytes into `png`; answers "" or why there is none.
  std::string draw(const std::string& title, std::vector<unsigned char>& png);
  // Draws the picture, frees the font caches drawing filled and writes the PNG to `path`
  // through writePicture; "" or why there is no picture at `path`.
  std::string save(const std::string& title, const std::string& path);
  // Frees the font caches drawing filled, at the end of a command that drew.
  static void releaseCaches();
  // The picture's title for a run: its trajectory, solver and step.
  static std::string titleOf(const RunReport& report);

 private:
  struct Figure;
  std::unique_ptr<Figure> figure_;
};

// The label of a parameter change: the names whose values changed, "name = value" where the
// name changed alike in every block that reads it, and after "controller: " or "plant: " where
// it changed in that block only or differently in the two ("m3 = 1; plant: b = 1");
// "parameters set again" when nothing changed.
std::string parameterChangeLabel(const BlockParameters& before, const BlockParameters& after);

// Writes `bytes` as the whole file `path` (files::WholeFile: a synced temporary file beside it,
// renamed into place only when every byte is written), so that a failed write leaves the
// earlier picture or none, never a partial one. "" or "cannot write 'PATH': REASON".
std::string writePicture(const std::string& path, const std::vector<unsigned char>& bytes);

}  // namespace simulator

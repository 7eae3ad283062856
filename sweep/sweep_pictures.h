// sweep.png: a metric of a study's rows against its varied parameters, drawn with plotting/ where
// the build has it.
#pragma once

#include <string>

#include "sweep/results_file.h"
#include "sweep/study.h"

namespace sweep {

// Draws `metric` (a metric column) of `table`'s rows and writes it whole as `path`: against the
// one varied parameter (the run whose plant matches the controller marked), a heat map of two
// grid parameters (the matched cell marked), or one panel per varied parameter otherwise. "" or
// why there is no picture (a build without the drawing library, nothing finite to draw, a
// file that cannot be written).
std::string writeSweepPicture(const Study& study, const ResultTable& table, const std::string& metric,
                              const std::string& path);

}  // namespace sweep

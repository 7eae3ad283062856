// Several parameter plots side by side in one picture (a sweep of three or more parameters:
// one panel per parameter), under one title.
#pragma once

#include <string>
#include <vector>

#include "plotting/parameter_plot.h"
#include "plotting/png_output.h"

namespace plotting {

struct ParameterPanels {
  std::string title;
  int columns = 2;                   // panels per row
  std::vector<ParameterPlot> panels;  // each drawn at its own size, row by row
};

// Draws the panels and hands the PNG to `sink`; "" or why there is no picture (no panel, a
// panel with nothing to draw, a size out of range).
std::string renderPng(const ParameterPanels& panels, const PngSink& sink);
// The same, as the whole PNG in memory.
PngBytes pngBytes(const ParameterPanels& panels);

}  // namespace plotting

// The renderers of each kind of figure onto a canvas (inside the library only).
#pragma once

#include "plotting/canvas.h"
#include "plotting/heat_map.h"
#include "plotting/parameter_plot.h"
#include "plotting/time_figure.h"

namespace plotting::drawing {

// Each draws the whole figure; the figure has been checked to be drawable.
void drawTimeFigure(Canvas& canvas, const TimeFigure& figure);
void drawParameterPlot(Canvas& canvas, const ParameterPlot& plot);
void drawHeatMap(Canvas& canvas, const HeatMap& map);

}  // namespace plotting::drawing

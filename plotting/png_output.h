// Rendering a figure to PNG bytes in memory: handed to the caller's sink as they are encoded,
// or returned whole. The library writes no file.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "plotting/heat_map.h"
#include "plotting/parameter_plot.h"
#include "plotting/time_figure.h"

namespace plotting {

// Takes the next bytes of the PNG; false stops the encoding as a write failure.
using PngSink = std::function<bool(const unsigned char* data, std::size_t size)>;

// Draws `figure` and hands its PNG to `sink`. Answers "" or why there is no picture (a size
// out of range, a figure with nothing to draw, the sink refusing bytes, cairo failing).
std::string renderPng(const TimeFigure& figure, const PngSink& sink);
std::string renderPng(const ParameterPlot& plot, const PngSink& sink);
std::string renderPng(const HeatMap& map, const PngSink& sink);

// A PNG as bytes, or why there is none (`bytes` then empty).
struct PngBytes {
  std::vector<unsigned char> bytes;
  std::string error;
};
// The PNG that `render` hands to the sink it is given, collected in memory.
PngBytes collectPng(const std::function<std::string(const PngSink& sink)>& render);
// The same drawings, as the whole PNG in memory.
PngBytes pngBytes(const TimeFigure& figure);
PngBytes pngBytes(const ParameterPlot& plot);
PngBytes pngBytes(const HeatMap& map);

// Frees the font caches that drawing text fills (cairo's and fontconfig's), which otherwise live
// until the process ends; for a program's end, so that a leak checker sees nothing left.
// Drawing afterwards fills them afresh.
void releaseFontCaches();

// Loads the fonts that figures draw with (fontconfig's configuration and the faces) on a thread
// of its own from its construction on, so that a figure drawn later, after other work, finds
// them loaded. wait() (or the destructor) joins the thread; without a thread to be had it loads
// nothing and a figure loads the fonts itself.
class FontPreload {
 public:
  FontPreload();
  ~FontPreload() { wait(); }
  FontPreload(const FontPreload&) = delete;
  FontPreload& operator=(const FontPreload&) = delete;
  // Returns once the loading is done; before releaseFontCaches, which must not run beside it.
  void wait();

 private:
  std::thread loader_;
};

}  // namespace plotting

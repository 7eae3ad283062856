// The figures' common vocabulary: colours, line styles and the picture's size in pixels.
#pragma once

#include <cstdint>

namespace plotting {

// An opaque colour, each channel from 0 to 1.
struct Colour {
  double red = 0, green = 0, blue = 0;
  // The colour written as 0xRRGGBB.
  static constexpr Colour hex(std::uint32_t rgb) {
    return {((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0};
  }
};

// How a series is drawn: its colour, its line width in pixels, dashed or solid, and whether
// each point also gets a dot (for the parameter plots, whose points are few).
struct LineStyle {
  Colour colour = Colour::hex(0x1f77b4);
  double width = 1.5;
  bool dashed = false;
  bool dots = false;
};

// The picture's size in pixels.
struct FigureSize {
  int width = 1200;
  int height = 1100;
};

// The sizes a figure accepts, so that a mistaken size fails rather than asking for gigabytes.
inline constexpr int kSmallestSide = 200;
inline constexpr int kLargestSide = 8000;

}  // namespace plotting

// Rendered figures are PNGs of the size asked for whose pixels show what was drawn: a series
// where its values lie (its one-sample spike too), a marker at its time, a parameter plot's
// marked point, a heat map's low and high cells; and the reasons when there is no picture.
#include "plotting/png_output.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

using plotting::Colour;

// A decoded PNG, to look at its pixels.
class Picture {
 public:
  explicit Picture(const std::vector<unsigned char>& png) : png_(png) {
    surface_ = cairo_image_surface_create_from_png_stream(read, this);
  }
  ~Picture() { cairo_surface_destroy(surface_); }
  bool valid() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(surface_); }
  int height() const { return cairo_image_surface_get_height(surface_); }
  // The pixel's colour as 0xRRGGBB.
  std::uint32_t at(int x, int y) const {
    const unsigned char* row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
    std::uint32_t pixel;
    std::memcpy(&pixel, row + 4 * x, 4);
    return pixel & 0xffffff;
  }
  // The rows in columns [x0, x1] whose pixel is within `tolerance` of `colour` in every channel.
  std::vector<int> rowsOf(std::uint32_t colour, int x0, int x1, int tolerance = 40) const {
    std::vector<int> rows;
    for (int y = 0; y < height(); ++y)
      for (int x = std::max(x0, 0); x <= std::min(x1, width() - 1); ++x)
        if (near(at(x, y), colour, tolerance)) {
          rows.push_back(y);
          break;
        }
    return rows;
  }

 private:
  static bool near(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16})
      if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > tolerance)
        return false;
    return true;
  }
  static cairo_status_t read(void* closure, unsigned char* data, unsigned int length) {
    auto* self = static_cast<Picture*>(closure);
    if (self->offset_ + length > self->png_.size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, self->png_.data() + self->offset_, length);
    self->offset_ += length;
    return CAIRO_STATUS_SUCCESS;
  }
  const std::vector<unsigned char>& png_;
  std::size_t offset_ = 0;
  cairo_surface_t* surface_;
};

constexpr std::uint32_t kRed = 0xd62728, kMarkerOrange = 0xe07000;

// A one-panel figure over 0..10 s on a fixed scale 0..10: a level of 2 with one sample of 9 at
// 6.0003 s among 10^5, and a marker at 3 s.
plotting::TimeFigure spikeFigure() {
  plotting::TimeFigure figure({800, 400}, 0, 10);
  plotting::PanelLayout layout{"a level with a spike", {}, {}};
  layout.left.label = "v [1]";
  layout.left.fixed = true;
  layout.left.high = 10;
  const int panel = figure.addPanel(layout);
  const int level = figure.addSeries(panel, "level", {Colour::hex(kRed), 1.5, false, false});
  for (int k = 0; k <= 100000; ++k) {
    const double t = k * 1e-4;
    figure.add(level, t, k == 60003 ? 9.0 : 2.0);
  }
  figure.addMarker(3, "m3 = 1 from here");
  figure.setTitle("spike");
  return figure;
}

int columnOf(const plotting::TimeFigure& figure, double t) {
  const plotting::FigureSize size = figure.size();
  return static_cast<int>(plotting::TimeFigure::plotLeft(size) +
                          t / 10 * plotting::TimeFigure::plotWidth(size));
}

TEST(PngOutput, ATimeFigureShowsItsSeriesItsSpikeAndItsMarker) {
  const plotting::TimeFigure figure = spikeFigure();
  const plotting::PngBytes png = plotting::pngBytes(figure);
  ASSERT_EQ(png.error, "");
  ASSERT_GT(png.bytes.size(), 8u);
  EXPECT_EQ(std::memcmp(png.bytes.data(), "\x89PNG\r\n\x1a\n", 8), 0);
  Picture picture(png.bytes);
  ASSERT_TRUE(picture.valid());
  EXPECT_EQ(picture.width(), 800);
  EXPECT_EQ(picture.height(), 400);

  // the level of 2 of 10 lies in the lower half, in a thin band
  const int level = columnOf(figure, 8);
  std::vector<int> rows = picture.rowsOf(kRed, level, level);
  ASSERT_FALSE(rows.empty());
  EXPECT_GT(rows.front(), 200);
  EXPECT_LE(rows.back() - rows.front(), 4);
  // the spike reaches well into the upper third in its own column
  const int spike = columnOf(figure, 6.0003);
  rows = picture.rowsOf(kRed, spike - 1, spike + 1);
  ASSERT_FALSE(rows.empty());
  EXPECT_LT(rows.front(), 400 / 3);
  EXPECT_GT(rows.back(), 200);
  // the marker runs down the panel at 3 s, not at 8 s
  EXPECT_GT(picture.rowsOf(kMarkerOrange, columnOf(figure, 3) - 1, columnOf(figure, 3) + 1).size(), 150u);
  EXPECT_TRUE(picture.rowsOf(kMarkerOrange, level - 1, level + 1).empty());
}

TEST(PngOutput, MarkerLabelsThatWouldCoverEachOtherGoInRowsOfTheirOwn) {
  // labels in the first row span its 20 pixels at most; near markers' labels take a row each
  auto labelRows = [](const std::vector<double>& times) {
    plotting::TimeFigure figure = spikeFigure();
    for (double t : times) figure.addMarker(t, "controller: mii = 0.2; plant: mii = 0.3");
    const plotting::PngBytes png = plotting::pngBytes(figure);
    Picture picture(png.bytes);
    EXPECT_TRUE(picture.valid());
    // the labels' text right of the markers at 3 s, 3.1 s and 3.2 s, away from their lines
    std::vector<int> rows =
        picture.rowsOf(kMarkerOrange, columnOf(figure, 3.4), columnOf(figure, 4.2));
    // the panel's top, where the marker's line at 3 s begins
    const std::vector<int> line =
        picture.rowsOf(kMarkerOrange, columnOf(figure, 3) - 1, columnOf(figure, 3) + 1);
    const int top = line.empty() ? 0 : line.front();
    std::erase_if(rows, [&](int y) { return y < top || y > top + 100; });
    return rows.empty() ? -1 : rows.back() - rows.front();
  };
  const int one = labelRows({}), three = labelRows({3.1, 3.2});
  EXPECT_GE(one, 5);
  EXPECT_LT(one, 20);
  EXPECT_GT(three, 2 * 20);
  EXPECT_LT(three, 3 * 20 + 20);
}

TEST(PngOutput, TextThatIsNotUtf8IsDrawnWithStandIns) {
  // cairo fails a whole drawing on ill-formed text; the figure's texts can come from outside
  plotting::TimeFigure figure = spikeFigure();
  for (const char* title : {"trajectory caf\xe9.csv", "cut \xe2\x82", "overlong \xc0\xaf", "surrogate \xed\xa0\x80",
                            "fine \xe2\x82\xac"}) {
    figure.setTitle(title);
    figure.panelLayout(0).title = title;
    const plotting::PngBytes png = plotting::pngBytes(figure);
    EXPECT_EQ(png.error, "") << title;
    EXPECT_TRUE(Picture(png.bytes).valid()) << title;
  }
}

TEST(PngOutput, TheSinkGetsTheSameBytesAsTheConvenience) {
  const plotting::TimeFigure figure = spikeFigure();
  std::vector<unsigned char> streamed;
  int calls = 0;
  const std::string error = plotting::renderPng(figure, [&](const unsigned char* data, std::size_t size) {
    streamed.insert(streamed.end(), data, data + size);
    ++calls;
    return true;
  });
  EXPECT_EQ(error, "");
  EXPECT_GT(calls, 1);
  EXPECT_EQ(streamed, plotting::pngBytes(figure).bytes);
}

TEST(PngOutput, NoPictureAndAReasonWhenItCannotBeDrawnOrWritten) {
  struct Case {
    const char* what;
    std::function<std::string()> render;
    const char* reason;
  };
  const auto keepAll = [](const unsigned char*, std::size_t) { return true; };
  const Case cases[] = {
      {"a refusing sink",
       [] { return plotting::renderPng(spikeFigure(), [](const unsigned char*, std::size_t) { return false; }); },
       "the PNG's bytes could not be written"},
      {"no panels", [&] { return plotting::renderPng(plotting::TimeFigure({800, 400}, 0, 1), keepAll); },
       "the figure has no panels"},
      {"too large",
       [&] {
         plotting::TimeFigure figure({80000, 400}, 0, 1);
         figure.addPanel({});
         return plotting::renderPng(figure, keepAll);
       },
       "a picture of 80000 x 400 pixels is outside the sizes drawn (200 to 8000 on each side)"},
      {"an empty parameter plot", [&] { return plotting::renderPng(plotting::ParameterPlot{}, keepAll); },
       "the plot has no point to draw"},
      {"a heat map short of values",
       [&] {
         plotting::HeatMap map;
         map.x = {1, 2};
         map.y = {1, 2, 3};
         map.values = {1, 2, 3};
         return plotting::renderPng(map, keepAll);
       },
       "the heat map has 3 values for 2 x 3 cells"},
      {"a heat map on a logarithmic axis through zero",
       [&] {
         plotting::HeatMap map;
         map.x = {0, 1};
         map.logX = true;
         map.y = {1};
         map.values = {1, 2};
         return plotting::renderPng(map, keepAll);
       },
       "the heat map's parameter values must be finite and increasing (positive on a logarithmic axis)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.render(), c.reason) << c.what;
  plotting::TimeFigure tooLarge({100, 100}, 0, 1);
  tooLarge.addPanel({});
  const plotting::PngBytes none = plotting::pngBytes(tooLarge);
  EXPECT_NE(none.error, "");
  EXPECT_TRUE(none.bytes.empty());
}

TEST(PngOutput, AParameterPlotMarksItsPointOnALogarithmicAxis) {
  plotting::ParameterPlot plot;
  plot.title = "RMS tracking error against the friction coefficient";
  plot.xLabel = "mii [1]";
  plot.yLabel = "RMS e1 [m]";
  plot.logX = true;
  plotting::ParameterPlot::Line line;
  line.name = "RMS e1";
  line.style.colour = Colour::hex(0x1f77b4);
  for (double mii = 1e-3; mii <= 1.0001; mii *= std::sqrt(10.0)) {
    line.x.push_back(mii);
    line.y.push_back(0.02 + 0.01 * std::log10(mii));
  }
  plot.lines.push_back(line);
  const plotting::PngBytes unmarked = plotting::pngBytes(plot);
  plot.markedX = 0.1;
  plot.markedY = 0.01;
  plot.markedLabel = "nominal mii = 0.1";
  const plotting::PngBytes marked = plotting::pngBytes(plot);
  ASSERT_EQ(marked.error, "");
  ASSERT_EQ(unmarked.error, "");
  Picture withMark(marked.bytes), without(unmarked.bytes);
  ASSERT_TRUE(withMark.valid());
  EXPECT_EQ(withMark.width(), 900);
  EXPECT_EQ(withMark.height(), 600);
  EXPECT_FALSE(withMark.rowsOf(0x1f77b4, 0, 899, 10).empty()) << "the line";
  // 0.1 lies two thirds along 1e-3..1 (within the plot's small margins)
  const int x = static_cast<int>(90 + (900 - 120) * (0.03 + 0.94 * 2.0 / 3.0));
  EXPECT_FALSE(withMark.rowsOf(kRed, x - 10, x + 10, 20).empty()) << "the marked point";
  EXPECT_TRUE(without.rowsOf(kRed, 0, 899, 20).empty());
}

TEST(PngOutput, AHeatMapColoursLowCellsDarkAndHighCellsLight) {
  plotting::HeatMap map;
  map.title = "final x12 over m3 and b";
  map.xLabel = "m3 [kg]";
  map.yLabel = "b [N s/m]";
  map.valueLabel = "x12 [m]";
  map.logY = true;
  map.x = {0.25, 0.5, 0.75, 1.0};
  map.y = {0.1, 0.3, 1, 3};
  for (double b : map.y)
    for (double m3 : map.x) map.values.push_back(m3 * (b < 2 ? 1 : std::nan("")));
  map.markedX = 0.5;
  map.markedY = 1;
  map.markedLabel = "nominal";
  const plotting::PngBytes png = plotting::pngBytes(map);
  ASSERT_EQ(png.error, "");
  Picture picture(png.bytes);
  ASSERT_TRUE(picture.valid());
  EXPECT_EQ(picture.width(), 900);
  EXPECT_EQ(picture.height(), 700);
  // the plot area runs from x 90 to 750 and y 50 to 638: the bottom row's first cell has the
  // lowest value, its last the highest; the top row's values are missing
  auto luminance = [](std::uint32_t c) { return ((c >> 16) & 0xff) + ((c >> 8) & 0xff) + (c & 0xff); };
  const int bottomRow = 620, topRow = 70;
  EXPECT_LT(luminance(picture.at(120, bottomRow)), 300);
  EXPECT_GT(luminance(picture.at(720, bottomRow)), 500);
  EXPECT_EQ(picture.at(400, topRow), 0xb0b0b0u);
}

// Cells of random colours deflate poorly: each band's compressed bytes outgrow their first
// buffer many times over, and the picture still decodes to the colours drawn.
TEST(PngOutput, APictureThatCompressesPoorlyStillDecodesToItsColours) {
  plotting::HeatMap map;
  map.title = "noise";
  map.xLabel = "a";
  map.yLabel = "b";
  map.valueLabel = "v";
  constexpr int kCells = 600;
  for (int k = 0; k < kCells; ++k) {
    map.x.push_back(k + 1.0);
    map.y.push_back(k + 1.0);
  }
  // noise everywhere but the lowest 80 x 80 cells (all 0) and the highest (all 1)
  std::uint32_t state = 12345;
  for (int iy = 0; iy < kCells; ++iy)
    for (int ix = 0; ix < kCells; ++ix) {
      state = state * 1664525u + 1013904223u;
      const bool low = ix < 80 && iy < 80, high = ix >= kCells - 80 && iy >= kCells - 80;
      map.values.push_back(low ? 0.0 : high ? 1.0 : (state >> 8) / 16777216.0);
    }
  const plotting::PngBytes png = plotting::pngBytes(map);
  ASSERT_EQ(png.error, "");
  ASSERT_GT(png.bytes.size(), 8u * 32768u) << "the noise compressed too well to fill the bands' buffers";
  Picture picture(png.bytes);
  ASSERT_TRUE(picture.valid());
  EXPECT_EQ(picture.width(), 900);
  EXPECT_EQ(picture.height(), 700);
  auto luminance = [](std::uint32_t c) { return ((c >> 16) & 0xff) + ((c >> 8) & 0xff) + (c & 0xff); };
  // the plot area runs from x 90 to 750 and y 50 to 638, a cell about a pixel on a side
  EXPECT_LT(luminance(picture.at(120, 620)), 300);
  EXPECT_EQ(picture.at(120, 620), picture.at(160, 580));
  EXPECT_GT(luminance(picture.at(700, 90)), 500);
}

}  // namespace

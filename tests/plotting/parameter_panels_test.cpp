// Parameter plots side by side: the picture's size from its panels, each panel's own drawing in
// its place, and the reasons when there is no picture.
#include "plotting/parameter_panels.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Builds figures from small one-line plots, renders them to PNG in memory and has cairo decode the
// result, so that regions of the picture can be searched for the lines' colours. Panels from
// plotOf differ in colour alone, so a colour found in a cell tells which panel was drawn there.
// Decoded reads the bytes through a pointer and a running offset while it is constructed. The
// surface's status has to be checked before holds, because a failed decode leaves no pixels to
// read.
struct Decoded {
  cairo_surface_t* surface = nullptr;
  const std::vector<unsigned char>* bytes = nullptr;
  std::size_t at = 0;
  explicit Decoded(const std::vector<unsigned char>& png) : bytes(&png) {
    surface = cairo_image_surface_create_from_png_stream(
        [](void* self, unsigned char* data, unsigned int length) {
          auto* d = static_cast<Decoded*>(self);
          // A read past the end becomes a cairo error, so a truncated PNG shows up in the
          // surface's status.
          if (d->at + length > d->bytes->size()) return CAIRO_STATUS_READ_ERROR;
          std::memcpy(data, d->bytes->data() + d->at, length);
          d->at += length;
          return CAIRO_STATUS_SUCCESS;
        },
        this);
  }
  ~Decoded() { cairo_surface_destroy(surface); }
  // Whether the region holds a pixel near the colour 0xRRGGBB.
  bool holds(std::uint32_t colour, int x0, int y0, int x1, int y1) const {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // The right and lower ends are excluded, so neighbouring cells share no pixel. Rows are stride
    // bytes apart, which may be more than four times the width.
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        std::uint32_t pixel;
        std::memcpy(&pixel, data + y * stride + 4 * x, 4);
        int dr = std::abs(int((pixel >> 16) & 0xff) - int((colour >> 16) & 0xff));
        int dg = std::abs(int((pixel >> 8) & 0xff) - int((colour >> 8) & 0xff));
        int db = std::abs(int(pixel & 0xff) - int(colour & 0xff));
        // Each channel may differ by up to 39: for red, (230, 30, 30) matches but a half blend
        // with white, (255, 128, 128), does not.
        if (dr < 40 && dg < 40 && db < 40) return true;
      }
    return false;
  }
};

plotting::ParameterPlot plotOf(std::uint32_t colour) {
  plotting::ParameterPlot plot;
  plot.size = {400, 300};
  plotting::ParameterPlot::Line line;
  line.style.colour = plotting::Colour::hex(colour);
  line.style.width = 4;
  line.x = {1, 2, 3};
  line.y = {1, 3, 2};
  plot.lines.push_back(line);
  return plot;
}

TEST(ParameterPanels, EachPanelIsDrawnInItsPlaceRowByRow) {
  plotting::ParameterPanels figure;
  figure.title = "three panels";
  figure.columns = 2;
  figure.panels = {plotOf(0xff0000), plotOf(0x00c000), plotOf(0x0000ff)};
  plotting::PngBytes png = plotting::pngBytes(figure);
  ASSERT_EQ(png.error, "");
  Decoded picture(png.bytes);
  ASSERT_EQ(cairo_surface_status(picture.surface), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(picture.surface), 800);
  const int height = cairo_image_surface_get_height(picture.surface);
  EXPECT_GT(height, 600);
  // Three panels in two columns need two rows of 300 pixels; what is left of the height lies above
  // them.
  const int top = height - 600;  // the title's band
  // red in the first cell only, green in the second, blue in the first of the second row
  EXPECT_TRUE(picture.holds(0xff0000, 0, top, 400, top + 300));
  EXPECT_FALSE(picture.holds(0xff0000, 400, top, 800, height));
  EXPECT_TRUE(picture.holds(0x00c000, 400, top, 800, top + 300));
  EXPECT_TRUE(picture.holds(0x0000ff, 0, top + 300, 400, height));
  EXPECT_FALSE(picture.holds(0x0000ff, 0, top, 800, top + 300));
}

TEST(ParameterPanels, NoPanelOrAPanelWithNothingToDrawIsNoPicture) {
  plotting::ParameterPanels figure;
  EXPECT_EQ(plotting::pngBytes(figure).error, "the figure has no panels");
  figure.panels = {plotOf(0xff0000), plotOf(0xff0000)};
  figure.panels[1].title = "empty";
  // The points remain but none is finite, and this one panel is enough to refuse the whole figure
  // although the first could be drawn.
  figure.panels[1].lines[0].y = {NAN, NAN, NAN};
  plotting::PngBytes png = plotting::pngBytes(figure);
  EXPECT_EQ(png.error, "the panel 'empty' has no point to draw");
  EXPECT_TRUE(png.bytes.empty());
  // A fresh panel has finite points again, so the refusal below no longer comes from missing data.
  figure.panels[1] = plotOf(0);
  figure.panels[1].size = {100, 100};
  EXPECT_NE(plotting::pngBytes(figure).error, "");
}

}  // namespace

// The cairo drawing surface: text, lines, the frame's pieces and the PNG stream.
#include "plotting/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <system_error>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "plotting/png_encoding.h"

namespace plotting::drawing {

namespace {
const Colour kGrid = Colour::hex(0xc8c8c8);

// `text` with each byte that does not belong to a well-formed UTF-8 sequence replaced by '?':
// cairo refuses ill-formed text by failing the whole drawing, and labels can come from outside
// (a trajectory file's name).
std::string wellFormed(const std::string& text) {
  // Each pass either copies one whole sequence or replaces one byte, so the scan always moves
  // forward.
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char lead = bytes[i];
    // The lead byte's top bits give the sequence length. A stray continuation byte, or a lead of
    // 0xf8 and above, gives 0 and is refused.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
    // The length is checked against the end of the text first, so that the loop below does not
    // read past it.
    bool ok = length > 0 && i + length <= n;
    for (std::size_t k = 1; ok && k < length; ++k) ok = (bytes[i + k] & 0xc0) == 0x80;
    if (ok && length > 1) {
      // no overlong forms, no surrogates, nothing beyond U+10FFFF
      std::uint32_t code = lead & (0x7f >> length);
      for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (bytes[i + k] & 0x3f);
      // Indexed by length, the lowest code point that needs that many bytes. The pair c0 af
      // decodes to 0x2f, below 0x80, and is refused as overlong.
      const std::uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
      ok = code >= smallest[length] && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
    }
    if (ok) {
      out.append(text, i, length);
      i += length;
    } else {
      out += '?';
      ++i;
    }
  }
  return out;
}


// The pixels of a `width` x `height` picture in memory whose pages the system puts in place at
// once (Linux): faulting the megabytes of a picture in page by page, as its first paint would,
// costs about a millisecond more. Null (and cairo allocates the pixels) where that is not to be
// had.
unsigned char* mapPixels(int width, int height, std::size_t& bytes) {
  bytes = 0;
#ifdef __linux__
  // The stride must be the one createSurface passes to cairo, or the mapping would not match the
  // rows drawn into it.
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
  if (stride <= 0) return nullptr;
  const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  // MAP_POPULATE is what puts the pages in place during the call. A failed mapping is not an
  // error: the null returned makes createSurface let cairo allocate.
  void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (at == MAP_FAILED) return nullptr;
  bytes = size;
  return static_cast<unsigned char*>(at);
#else
  (void)width, (void)height;
  return nullptr;
#endif
}

// Cairo does not take over pixels handed to it, so the caller must keep them until the surface is
// destroyed and then release them itself.
cairo_surface_t* createSurface(FigureSize size, unsigned char* pixels) {
  if (!pixels) return cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height);
  return cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_RGB24, size.width, size.height,
                                             cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, size.width));
}

}  // namespace

// Glyphs are left to be rendered as the text needs them: rendering a whole sample set here cost
// more than the few glyphs a figure draws.
void loadFonts() {
  // A surface and context of its own let this run on another thread without touching the canvas's
  // context.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* cr = cairo_create(surface);
  for (const cairo_font_weight_t weight : {CAIRO_FONT_WEIGHT_NORMAL, CAIRO_FONT_WEIGHT_BOLD}) {
    cairo_select_font_face(cr, "sans", CAIRO_FONT_SLANT_NORMAL, weight);
    for (const double size : {kTextSize, kTitleSize}) {
      cairo_set_font_size(cr, size);
      cairo_font_extents_t font;
      // The extents are not used; asking for them makes cairo find and load the face at this size.
      cairo_font_extents(cr, &font);
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// The surface is built on the pixels and the context on the surface, so the class must declare
// these members in that order. The size is not checked here; checkSize does that.
Canvas::Canvas(FigureSize size)
    : pixels_(mapPixels(size.width, size.height, pixelBytes_)),
      surface_(createSurface(size, pixels_)),
      cr_(cairo_create(surface_)) {
  try {
    fontLoader_ = std::thread(loadFonts);
  } catch (const std::system_error&) {
    // no thread to be had: the first text loads the fonts itself
  }
  // The whole picture is painted white first, since fresh mapped pages are zero, which is black in
  // this format.
  cairo_set_source_rgb(cr_, 1, 1, 1);
  cairo_paint(cr_);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
  // lines and shapes smoothed by cairo's cheaper rasterizer: at these widths it looks the same
  // as the default's and draws a figure's curves in about two thirds of the time
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_FAST);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
}

// The loader thread is joined first, because destroying a std::thread that is still joinable ends
// the program. The pixels are unmapped last, after the context and the surface that use them.
Canvas::~Canvas() {
  waitForFonts();
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
#ifdef __linux__
  if (pixels_) ::munmap(pixels_, pixelBytes_);
#endif
}

void Canvas::setColour(Colour c) { cairo_set_source_rgb(cr_, c.red, c.green, c.blue); }

// Does nothing when no thread was started or it has already been joined, so it can be called
// before each use of text.
void Canvas::waitForFonts() {
  if (fontLoader_.joinable()) fontLoader_.join();
}

// Leaves the chosen face and size set on the context, which text() relies on. The result is the
// advance, not the inked width, so trailing spaces count.
double Canvas::textWidth(const std::string& text, double size, bool bold) {
  waitForFonts();
  cairo_select_font_face(cr_, "sans", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr_, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr_, wellFormed(text).c_str(), &extents);
  return extents.x_advance;
}

void Canvas::text(double x, double y, const std::string& label, double size, Across across,
                  Along along, Colour colour, bool bold, double angle) {
  if (label.empty()) return;
  const std::string text = wellFormed(label);
  // This call also selects the font, so it has to come before the font extents are read and the
  // text is shown.
  const double width = textWidth(text, size, bold);
  cairo_font_extents_t font;
  cairo_font_extents(cr_, &font);
  double dx = across == Across::start ? 0 : across == Across::middle ? -width / 2 : -width;
  double dy = 0;
  // Cairo places text by its baseline and y grows downward. With an ascent of 10 and a descent of
  // 2, top moves the baseline down 10, middle down 4 and bottom up 2.
  switch (along) {
    case Along::top: dy = font.ascent; break;
    case Along::middle: dy = (font.ascent - font.descent) / 2; break;
    case Along::baseline: dy = 0; break;
    case Along::bottom: dy = -font.descent; break;
  }
  cairo_save(cr_);
  // Moving to the anchor before turning makes the text rotate about (x, y), with dx and dy
  // measured along the turned text.
  cairo_translate(cr_, x, y);
  cairo_rotate(cr_, angle);
  // unturned text starts on a whole pixel, so that it is as sharp as it can be
  if (angle == 0) cairo_translate(cr_, std::round(x + dx) - x - dx, std::round(y + dy) - y - dy);
  cairo_move_to(cr_, dx, dy);
  setColour(colour);
  cairo_show_text(cr_, text.c_str());
  // Restores the position, angle and colour but not the path: showing text leaves a current point
  // behind, which is why the drawing functions begin with cairo_new_path.
  cairo_restore(cr_);
}

void Canvas::line(double x0, double y0, double x1, double y1, double width, Colour colour, bool dashed) {
  cairo_new_path(cr_);
  cairo_move_to(cr_, x0, y0);
  cairo_line_to(cr_, x1, y1);
  stroke(LineStyle{colour, width, dashed, false});
}

// Strokes the context's current path and clears it, so the caller builds the path first and must
// build it again for another stroke.
void Canvas::stroke(const LineStyle& style, double dashOffset) {
  setColour(style.colour);
  cairo_set_line_width(cr_, style.width);
  if (style.dashed) {
    // Dashes scale with the line: a width of 2 gives 6 pixels drawn and 4 left out.
    const double dash[2] = {3 * style.width, 2 * style.width};
    cairo_set_dash(cr_, dash, 2, dashOffset);
  } else {
    cairo_set_dash(cr_, nullptr, 0, 0);
  }
  cairo_stroke(cr_);
  // The dash pattern stays on the context until changed, so it is cleared for whoever strokes
  // next.
  cairo_set_dash(cr_, nullptr, 0, 0);
}

// A cairo context keeps its first error and ignores later drawing, so one check at the end covers
// everything drawn before. An empty string means success.
std::string Canvas::status() const {
  cairo_status_t s = cairo_status(cr_);
  if (s == CAIRO_STATUS_SUCCESS) s = cairo_surface_status(surface_);
  return s == CAIRO_STATUS_SUCCESS ? "" : std::string("cairo failed: ") + cairo_status_to_string(s);
}

std::string Canvas::writePng(const PngSink& sink) {
  std::string failed = status();
  if (!failed.empty()) return failed;
  // Cairo may hold back drawing; the flush must come before the pixels are read directly.
  cairo_surface_flush(surface_);
  return encodePng(cairo_image_surface_get_data(surface_), cairo_image_surface_get_width(surface_),
                   cairo_image_surface_get_height(surface_), cairo_image_surface_get_stride(surface_), sink);
}

// A null x or y leaves out the lines of that direction. All lines go into one path and are stroked
// together.
void drawGrid(Canvas& canvas, const Rect& area, const AxisScale* x, const AxisScale* y) {
  cairo_t* cr = canvas.cr();
  cairo_save(cr);
  cairo_new_path(cr);
  if (x)
    for (double tick : x->ticks) {
      // A line one pixel wide is sharp only when centred on a pixel: at 100.5 it covers column 100
      // exactly, while at 100 it would smear over two.
      const double px = std::round(x->pixel(tick, area.x, area.right())) + 0.5;
      cairo_move_to(cr, px, area.y);
      cairo_line_to(cr, px, area.bottom());
    }
  if (y)
    for (double tick : y->ticks) {
      // The bottom is passed as the low end because pixel rows count downward while values grow
      // upward.
      const double py = std::round(y->pixel(tick, area.bottom(), area.y)) + 0.5;
      cairo_move_to(cr, area.x, py);
      cairo_line_to(cr, area.right(), py);
    }
  const double dots[2] = {1, 3};
  canvas.setColour(kGrid);
  cairo_set_line_width(cr, 1);
  cairo_set_dash(cr, dots, 2, 0);
  cairo_stroke(cr);
  // Puts back the solid line and the former width and colour, as this stroke bypasses
  // Canvas::stroke and its clearing of dashes.
  cairo_restore(cr);
}

void drawFrame(Canvas& canvas, const Rect& area) {
  cairo_t* cr = canvas.cr();
  cairo_new_path(cr);
  // Half a pixel inside on each side keeps the border within the area: from x 10 and width 100,
  // the lines run at 10.5 and 109.5, covering columns 10 and 109.
  cairo_rectangle(cr, area.x + 0.5, area.y + 0.5, area.width - 1, area.height - 1);
  canvas.stroke(LineStyle{kBlack, 1, false, false});
}

void drawTimeTicks(Canvas& canvas, const Rect& area, const AxisScale& x) {
  cairo_t* cr = canvas.cr();
  cairo_new_path(cr);
  for (double tick : x.ticks) {
    const double px = std::round(x.pixel(tick, area.x, area.right())) + 0.5;
    cairo_move_to(cr, px, area.bottom());
    cairo_line_to(cr, px, area.bottom() - 5);
    cairo_move_to(cr, px, area.y);
    cairo_line_to(cr, px, area.y + 5);
  }
  // The marks are stroked before any label is drawn, since text() moves the current point and
  // would disturb a path still being built.
  canvas.stroke(LineStyle{kBlack, 1, false, false});
  for (double tick : x.ticks)
    canvas.text(x.pixel(tick, area.x, area.right()), area.bottom() + 5, x.label(tick), kTextSize,
                Across::middle, Along::top);
}

// Returns the width of the widest label, 0 without ticks, which is the measure drawValueLabel
// needs as tickLabelWidth to stay clear of them.
double drawValueTicks(Canvas& canvas, const Rect& area, const AxisScale& y, bool right) {
  cairo_t* cr = canvas.cr();
  cairo_new_path(cr);
  const double edge = right ? area.right() : area.x;
  const double inward = right ? -5 : 5;
  for (double tick : y.ticks) {
    // The mark is rounded to a pixel centre; the label below gets the unrounded position, because
    // text() does its own rounding.
    const double py = std::round(y.pixel(tick, area.bottom(), area.y)) + 0.5;
    cairo_move_to(cr, edge, py);
    cairo_line_to(cr, edge + inward, py);
  }
  canvas.stroke(LineStyle{kBlack, 1, false, false});
  double widest = 0;
  for (double tick : y.ticks) {
    const std::string label = y.label(tick);
    widest = std::max(widest, canvas.textWidth(label, kTextSize));
    // Labels stand 6 pixels outside the edge: those on the left end there and those on the right
    // start there, so both line up along the axis.
    canvas.text(right ? edge + 6 : edge - 6, y.pixel(tick, area.bottom(), area.y), label, kTextSize,
                right ? Across::start : Across::end, Along::middle);
  }
  return widest;
}

void drawValueLabel(Canvas& canvas, const Rect& area, const std::string& label, Colour colour,
                    bool right, double tickLabelWidth) {
  // turned a quarter either way, the text's foot faces the tick labels
  const double middle = area.y + area.height / 2;
  // Positive angles turn clockwise here, as y grows downward, so the right label reads from top to
  // bottom and the left one from bottom to top.
  if (right)
    canvas.text(area.right() + tickLabelWidth + 12, middle, label, kTextSize, Across::middle,
                Along::bottom, colour, false, std::numbers::pi / 2);
  else
    canvas.text(area.x - tickLabelWidth - 12, middle, label, kTextSize, Across::middle,
                Along::bottom, colour, false, -std::numbers::pi / 2);
}

void drawLegend(Canvas& canvas, const Rect& area, const std::vector<LegendEntry>& entries) {
  if (entries.empty()) return;
  double widest = 0;
  // The names are measured before anything is drawn because the box is filled first and must
  // already fit the longest one.
  for (const auto& e : entries) widest = std::max(widest, canvas.textWidth(e.name, kTextSize));
  const double rowHeight = 17, sample = 36, padding = 7;
  const double width = std::ceil(padding + sample + 8 + widest + padding);
  const double height = std::ceil(padding * 2 - 4 + rowHeight * entries.size());
  // Whole-pixel corners, 8 pixels in from the area's top and right edges.
  const Rect box{std::round(area.right() - width - 8), std::round(area.y + 8), width, height};
  cairo_t* cr = canvas.cr();
  cairo_new_path(cr);
  cairo_rectangle(cr, box.x, box.y, box.width, box.height);
  canvas.setColour(Colour::hex(0xffffff));
  // Keeps the rectangle's path after filling, so that the stroke below can outline the same box.
  cairo_fill_preserve(cr);
  canvas.stroke(LineStyle{Colour::hex(0x808080), 1, false, false});
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The centre of row i. With three entries the box is 61 high and the centres lie at 13.5, 30.5
    // and 47.5, leaving equal room above and below.
    const double y = box.y + padding - 2 + rowHeight * (i + 0.5);
    LineStyle style = entries[i].style;
    // Works on a copy, so a thick curve gets a sample that fits its row while its own style stays
    // as it was.
    style.width = std::min(style.width, 3.0);
    cairo_new_path(cr);
    cairo_move_to(cr, box.x + padding, y);
    cairo_line_to(cr, box.x + padding + sample, y);
    canvas.stroke(style);
    if (style.dots) {
      // The stroke above has emptied the path, so the arc starts afresh and fills as a dot at the
      // middle of the sample.
      cairo_arc(cr, box.x + padding + sample / 2, y, 3, 0, 2 * std::numbers::pi);
      canvas.setColour(style.colour);
      cairo_fill(cr);
    }
    canvas.text(box.x + padding + sample + 8, y, entries[i].name, kTextSize, Across::start, Along::middle);
  }
}

// Both limits are themselves accepted. An empty string means the size can be drawn; otherwise the
// text is the message to show.
std::string checkSize(FigureSize size) {
  if (size.width < kSmallestSide || size.width > kLargestSide || size.height < kSmallestSide ||
      size.height > kLargestSide)
    return "a picture of " + std::to_string(size.width) + " x " + std::to_string(size.height) +
           " pixels is outside the sizes drawn (" + std::to_string(kSmallestSide) + " to " +
           std::to_string(kLargestSide) + " on each side)";
  return "";
}

}  // namespace plotting::drawing

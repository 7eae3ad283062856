// The PNG encoder: libpng writing into the caller's sink, its errors returned as text.
#include "plotting/png_encoding.h"

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace plotting::drawing {

namespace {

// What the callbacks share; libpng reports a failure by jumping back to the setjmp below, so
// nothing with a destructor lives between there and here.
struct Encoding {
  const PngSink* sink;
  const char* failure = nullptr;
  char message[200] = {};
};

void writeBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* encoding = static_cast<Encoding*>(png_get_io_ptr(png));
  bool taken = false;
  try {
    taken = (*encoding->sink)(data, size);
  } catch (...) {
    taken = false;
  }
  if (!taken) {
    encoding->failure = "the PNG's bytes could not be written";
    png_error(png, "write");
  }
}

void flushBytes(png_structp) {}

void reportError(png_structp png, png_const_charp message) {
  auto* encoding = static_cast<Encoding*>(png_get_error_ptr(png));
  std::snprintf(encoding->message, sizeof encoding->message, "libpng failed to encode the PNG: %s", message);
  png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// The encoding proper, with only plain values in its frame (the jump may land here).
bool encodeRows(Encoding& encoding, const unsigned char* pixels, int width, int height, int stride,
                unsigned char* row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &encoding, reportError, ignoreWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, &encoding, writeBytes, flushBytes);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, Z_BEST_SPEED);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const unsigned char* source = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      std::uint32_t pixel;
      std::memcpy(&pixel, source + 4 * x, 4);
      row[3 * x] = static_cast<unsigned char>(pixel >> 16);
      row[3 * x + 1] = static_cast<unsigned char>(pixel >> 8);
      row[3 * x + 2] = static_cast<unsigned char>(pixel);
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::string encodePng(const unsigned char* pixels, int width, int height, int stride, const PngSink& sink) {
  Encoding encoding{&sink};
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  if (encodeRows(encoding, pixels, width, height, stride, row.data())) return "";
  if (encoding.failure) return encoding.failure;
  if (encoding.message[0]) return encoding.message;
  return "libpng could not start encoding the PNG";
}

}  // namespace plotting::drawing

// PNG encoding of a cairo RGB24 image with libpng, tuned for speed: zlib's fastest level and no
// row filter, which for a plot's large plain areas gives about the size of the default
// settings in a fifth of the time (cairo's own encoder fixes both).
#pragma once

#include <string>

#include "plotting/png_output.h"

namespace plotting::drawing {

// Encodes `height` rows of `width` pixels (each a native 32-bit 0x00RRGGBB, rows `stride`
// bytes apart) as an 8-bit RGB PNG into `sink`. Answers "" or why not.
std::string encodePng(const unsigned char* pixels, int width, int height, int stride, const PngSink& sink);

}  // namespace plotting::drawing

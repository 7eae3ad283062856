// PNG encoding of a cairo RGB24 image, tuned for speed: zlib's fastest level, no row filter
// (for a plot's large plain areas about the size of the default settings in a fifth of the
// time) and the image's bands compressed side by side on up to eight threads.
#pragma once

#include <string>

#include "plotting/png_output.h"

namespace plotting::drawing {

// Encodes `height` rows of `width` pixels (each a native 32-bit 0x00RRGGBB, rows `stride`
// bytes apart) as an 8-bit RGB PNG into `sink`. Answers "" or why not.
std::string encodePng(const unsigned char* pixels, int width, int height, int stride, const PngSink& sink);

}  // namespace plotting::drawing

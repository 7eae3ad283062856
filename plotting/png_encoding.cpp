// The PNG encoder: the image cut into horizontal bands, each band deflated by zlib on a thread
// of its own, the bands joined into one zlib stream and handed to the caller's sink chunk by
// chunk (IHDR, one IDAT per band, IEND).
#include "plotting/png_encoding.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <thread>
#include <vector>

namespace plotting::drawing {

namespace {

constexpr int kMostBands = 8;
constexpr int kRowsPerBatch = 32;  // rows converted at a time into a band's input buffer
constexpr int kLeastBandRows = 64;
constexpr std::size_t kFirstOutput = 1 << 15;  // a band's first output buffer, doubled as it fills

// One band's compressed bytes: a raw deflate stream ended by a full flush (the last band's by
// the stream's end), with the adler32 of its uncompressed rows.
struct Band {
  int firstRow = 0, rows = 0;
  std::vector<unsigned char> deflated;
  unsigned long adler = 1;
  std::size_t rawSize = 0;
  const char* failure = nullptr;
};

// Deflates the band's rows: each row as its filter byte (0, none) and the pixels' red, green
// and blue bytes, from native 32-bit 0x00RRGGBB pixels.
void deflateBand(const unsigned char* pixels, int width, int stride, bool last, Band& band) {
  try {
    const std::size_t rowSize = 1 + 3 * static_cast<std::size_t>(width);
    std::vector<unsigned char> batch(rowSize * kRowsPerBatch);
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      band.failure = "zlib could not start compressing the PNG";
      return;
    }
    // the output grows as it fills: a figure's bands deflate to a few percent of their pixels,
    // and a buffer of their whole bound would only be pages touched for nothing
    band.deflated.resize(kFirstOutput);
    z.next_out = band.deflated.data();
    z.avail_out = static_cast<uInt>(band.deflated.size());
    bool ok = true;
    for (int row = 0; ok && row < band.rows; row += kRowsPerBatch) {
      const int rows = std::min(kRowsPerBatch, band.rows - row);
      for (int r = 0; r < rows; ++r) {
        const unsigned char* source = pixels + static_cast<std::ptrdiff_t>(band.firstRow + row + r) * stride;
        unsigned char* out = batch.data() + rowSize * r;
        *out++ = 0;
        for (int x = 0; x < width; ++x) {
          std::uint32_t pixel;
          std::memcpy(&pixel, source + 4 * x, 4);
          out[3 * x] = static_cast<unsigned char>(pixel >> 16);
          out[3 * x + 1] = static_cast<unsigned char>(pixel >> 8);
          out[3 * x + 2] = static_cast<unsigned char>(pixel);
        }
      }
      const std::size_t size = rowSize * rows;
      band.adler = adler32(band.adler, batch.data(), static_cast<uInt>(size));
      band.rawSize += size;
      z.next_in = batch.data();
      z.avail_in = static_cast<uInt>(size);
      const bool end = row + rows >= band.rows;
      const int flush = !end ? Z_NO_FLUSH : last ? Z_FINISH : Z_FULL_FLUSH;
      int status;
      do {
        if (z.avail_out == 0) {
          const std::size_t used = band.deflated.size();
          band.deflated.resize(2 * used);
          z.next_out = band.deflated.data() + used;
          z.avail_out = static_cast<uInt>(used);
        }
        status = deflate(&z, flush);
      } while (z.avail_out == 0 && (status == Z_OK || status == Z_BUF_ERROR));
      ok = z.avail_in == 0 && (status == Z_OK || status == Z_STREAM_END) &&
           (flush != Z_FINISH || status == Z_STREAM_END);
    }
    band.deflated.resize(band.deflated.size() - z.avail_out);
    deflateEnd(&z);
    if (!ok) band.failure = "zlib failed to compress the PNG";
  } catch (const std::bad_alloc&) {
    band.failure = "out of memory for the PNG's bytes";
  }
}

void putBigEndian(unsigned char* at, std::uint32_t v) {
  at[0] = static_cast<unsigned char>(v >> 24);
  at[1] = static_cast<unsigned char>(v >> 16);
  at[2] = static_cast<unsigned char>(v >> 8);
  at[3] = static_cast<unsigned char>(v);
}

// Hands one chunk to the sink: its length, type, data (the two parts given, either may be
// empty) and CRC. False when the sink refused or threw.
bool writeChunk(const PngSink& sink, const char type[4], const unsigned char* data, std::size_t size,
                const unsigned char* more = nullptr, std::size_t moreSize = 0) {
  unsigned char head[8], tail[4];
  putBigEndian(head, static_cast<std::uint32_t>(size + moreSize));
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(0, head + 4, 4);
  if (size) crc = crc32(crc, data, static_cast<uInt>(size));
  if (moreSize) crc = crc32(crc, more, static_cast<uInt>(moreSize));
  putBigEndian(tail, static_cast<std::uint32_t>(crc));
  try {
    return sink(head, 8) && (!size || sink(data, size)) && (!moreSize || sink(more, moreSize)) &&
           sink(tail, 4);
  } catch (...) {
    return false;
  }
}

}  // namespace

std::string encodePng(const unsigned char* pixels, int width, int height, int stride, const PngSink& sink) {
  // the bands: up to eight, on as many threads as there are cores for them
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int count = std::max(1, std::min({kMostBands, cores, height / kLeastBandRows}));
  std::vector<Band> bands;
  try {
    bands.resize(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    return "out of memory for the PNG's bytes";
  }
  for (int b = 0; b < count; ++b) {
    bands[b].firstRow = height * b / count;
    bands[b].rows = height * (b + 1) / count - bands[b].firstRow;
  }
  std::vector<std::thread> helpers;
  for (int b = 1; b < count; ++b) {
    try {
      helpers.emplace_back(deflateBand, pixels, width, stride, b + 1 == count, std::ref(bands[b]));
    } catch (const std::exception&) {
      // no thread to be had: the band is compressed here after the first
      break;
    }
  }
  deflateBand(pixels, width, stride, count == 1, bands[0]);
  for (std::thread& helper : helpers) helper.join();
  for (std::size_t b = helpers.size() + 1; b < bands.size(); ++b)
    deflateBand(pixels, width, stride, b + 1 == bands.size(), bands[b]);
  unsigned long adler = bands[0].adler;
  for (const Band& band : bands) {
    if (band.failure) return band.failure;
    if (&band != &bands[0]) adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.rawSize));
  }

  // signature; size, 8-bit RGB, deflate, no filter method beyond the basic, no interlace
  static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  unsigned char header[13];
  putBigEndian(header, static_cast<std::uint32_t>(width));
  putBigEndian(header + 4, static_cast<std::uint32_t>(height));
  header[8] = 8;
  header[9] = 2;
  header[10] = header[11] = header[12] = 0;
  const char* const refused = "the PNG's bytes could not be written";
  try {
    if (!sink(signature, sizeof signature)) return refused;
  } catch (...) {
    return refused;
  }
  if (!writeChunk(sink, "IHDR", header, sizeof header)) return refused;
  // the zlib stream: its header (deflate, 32 KiB window, fastest), the bands, the adler32
  static const unsigned char zlibHeader[2] = {0x78, 0x01};
  unsigned char trailer[4];
  putBigEndian(trailer, static_cast<std::uint32_t>(adler));
  for (std::size_t b = 0; b < bands.size(); ++b) {
    const std::vector<unsigned char>& d = bands[b].deflated;
    const bool first = b == 0, last = b + 1 == bands.size();
    bool ok;
    if (first && last) {
      std::vector<unsigned char> whole;
      try {
        whole.reserve(d.size() + 6);
      } catch (const std::bad_alloc&) {
        return "out of memory for the PNG's bytes";
      }
      whole.insert(whole.end(), zlibHeader, zlibHeader + 2);
      whole.insert(whole.end(), d.begin(), d.end());
      whole.insert(whole.end(), trailer, trailer + 4);
      ok = writeChunk(sink, "IDAT", whole.data(), whole.size());
    } else if (first) {
      ok = writeChunk(sink, "IDAT", zlibHeader, 2, d.data(), d.size());
    } else if (last) {
      ok = writeChunk(sink, "IDAT", d.data(), d.size(), trailer, 4);
    } else {
      ok = writeChunk(sink, "IDAT", d.data(), d.size());
    }
    if (!ok) return refused;
  }
  if (!writeChunk(sink, "IEND", nullptr, 0)) return refused;
  return "";
}

}  // namespace plotting::drawing

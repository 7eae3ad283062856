// The widths of the array services' size, index and character types, chosen per binding.
//
// The module is written against host/ only. Each binding (the reference host, GNU Octave's
// MEX API, the platform's own libraries) supplies the definitions of the seam's functions at
// link time and picks these widths with one compile definition:
//   QUARVELIN_BINDING_OCTAVE    signed 64-bit sizes, 8-bit characters (UTF-8 bytes)
//   (none)                      unsigned sizes of pointer width, 16-bit characters
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

#if defined(QUARVELIN_BINDING_OCTAVE)
using mwSize = std::int64_t;
using mwIndex = std::int64_t;
using mxChar = char;
#else
using mwSize = std::size_t;
using mwIndex = std::size_t;
using mxChar = char16_t;
#endif

}  // namespace host

// What the fuzz targets share: reading an input as a sequence of choices, arbitrary MATLAB
// arrays (any class, size and content, nested structs and cells, sparse, objects, enumerations,
// function handles), a fresh session per input and the check that nothing leaked.
//
// The byte format (every read past the end gives 0):
//   array   := kind dims elements | kind text | kind struct/cell contents | kind special
//   dims    := count (0..3) size* (each 0..4; at most 64 elements in all)
//   text    := length byte: below 0x80 that many raw bytes; from 0x80 on a word of the
//              target's word list (low seven bits, modulo its length)
//   number  := one byte: below 0xE0 a value of the table of interesting doubles; from 0xE0 on
//              the eight raw bytes that follow
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bindings/reference/reference_host.h"
#include "host/matrix.h"
#include "simhost/reference_block.h"

namespace fuzz {

// The input, read front to back.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size, const std::vector<const char*>& words)
      : data_(data), size_(size), words_(words) {}

  bool empty() const { return position_ >= size_; }
  std::uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }
  bool flag() { return (byte() & 1) != 0; }
  // 0 .. count - 1
  unsigned below(unsigned count) { return count == 0 ? 0 : byte() % count; }
  void bytes(void* destination, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(destination);
    for (std::size_t k = 0; k < count; ++k) out[k] = byte();
  }

  double number() {
    static const double kTable[] = {
        0.0, -0.0, 1.0, -1.0, 2.0, 3.0, 4.0, 0.5, 2.5, -2.5, 7.0, 9.81, 100.0, 101.0, 104.0,
        111.0, 117.0, 145.0, 127.0, 128.0, -128.0, -129.0, 255.0, 256.0, 65535.0, 65536.0,
        -32769.0, 2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0, 4294967295.0,
        4294967296.0, 9.2233720368547758e18, -9.2233720368547758e18, 1.8446744073709552e19,
        1e300, -1e300, 1e-300, 1e-40, -1e-40, 1.1754943508222875e-38, 3.402820018375656e+38,
        3.4028235677973366e+38, 3.5e38, 0.1, 1.0 / 3.0, __builtin_inf(), -__builtin_inf(),
        __builtin_nan(""),
    };
    constexpr unsigned kCount = sizeof kTable / sizeof kTable[0];
    std::uint8_t choice = byte();
    if (choice < 0xE0) return kTable[choice % kCount];
    double value;
    bytes(&value, sizeof value);
    return value;
  }

  std::string text() {
    std::uint8_t length = byte();
    if (length >= 0x80) {
      if (words_.empty()) return "";
      return words_[(length & 0x7Fu) % words_.size()];
    }
    std::string value(length, '\0');
    bytes(value.data(), value.size());
    return value;
  }

  std::vector<host::mwSize> dims() {
    unsigned count = below(4);
    std::vector<host::mwSize> sizes(count);
    std::size_t elements = 1;
    for (host::mwSize& size : sizes) {
      size = below(5);
      if (elements * (size == 0 ? 1 : size) > 64) size = 1;
      elements *= size == 0 ? 1 : size;
    }
    return sizes;
  }

  // A new array (owned by the caller), or null for the "no value" choice inside a container.
  host::mxArray* array(int depth = 0) {
    std::uint8_t kind = byte() % 17;
    switch (kind) {
      case 0: return numeric(host::mxDOUBLE_CLASS, false);
      case 1: return numeric(host::mxDOUBLE_CLASS, true);
      case 2: return numeric(host::mxSINGLE_CLASS, flag());
      case 3: return numeric(host::mxINT8_CLASS, false);
      case 4: return numeric(host::mxUINT8_CLASS, false);
      case 5: return numeric(host::mxINT16_CLASS, false);
      case 6: return numeric(host::mxUINT16_CLASS, false);
      case 7: return numeric(host::mxINT32_CLASS, flag());
      case 8: return numeric(host::mxUINT32_CLASS, false);
      case 9: return numeric(host::mxINT64_CLASS, false);
      case 10: return numeric(host::mxUINT64_CLASS, false);
      case 11: return numeric(host::mxLOGICAL_CLASS, false);
      case 12: return host::mxCreateString(text().c_str());
      case 13: return structArray(depth);
      case 14: return cellArray(depth);
      case 15: return special(depth);
      default: return scalar();
    }
  }

  // A double scalar of the table (or raw).
  host::mxArray* scalar() { return host::mxCreateDoubleScalar(number()); }

 private:
  host::mxArray* numeric(host::mxClassID classId, bool complex) {
    std::vector<host::mwSize> sizes = dims();
    host::mxArray* array = sizes.empty() && classId == host::mxDOUBLE_CLASS
                               ? host::mxCreateDoubleMatrix(1, 1, complex ? host::mxCOMPLEX : host::mxREAL)
                               : host::mxCreateNumericArray(sizes.size(), sizes.data(), classId,
                                                            complex ? host::mxCOMPLEX : host::mxREAL);
    fill(array, host::mxGetData(array));
    if (complex) fill(array, host::mxGetImagData(array));
    return array;
  }

  // Elements: doubles from the table or raw, every other class raw.
  void fill(host::mxArray* array, void* data) {
    if (data == nullptr) return;
    const std::size_t count = host::mxGetNumberOfElements(array);
    const std::size_t width = host::mxGetElementSize(array);
    for (std::size_t k = 0; k < count; ++k) {
      if (host::mxGetClassID(array) == host::mxDOUBLE_CLASS) {
        static_cast<double*>(data)[k] = number();
      } else {
        bytes(static_cast<std::uint8_t*>(data) + k * width, width);
      }
    }
  }

  std::string fieldName() {
    static const char* const kNames[] = {"xt", "is_active_c2_Quarvelin", "F12", "M23", "epsilt",
                                         "is_active_c3_Quarvelin", "ptr", "name", "varInfo",
                                         "chartChecksum", "a", "b"};
    std::uint8_t choice = byte();
    if (choice < 0xC0) return kNames[choice % (sizeof kNames / sizeof kNames[0])];
    return text();
  }

  host::mxArray* structArray(int depth) {
    const host::mwSize m = below(3), n = below(3);
    host::mxArray* array = host::mxCreateStructMatrix(m, n, 0, nullptr);
    const unsigned fields = below(4);
    for (unsigned f = 0; f < fields; ++f) host::mxAddField(array, fieldName().c_str());
    const int fieldCount = host::mxGetNumberOfFields(array);
    for (std::size_t e = 0; e < m * n; ++e)
      for (int f = 0; f < fieldCount; ++f)
        if (depth < 3 && flag()) host::mxSetFieldByNumber(array, e, f, this->array(depth + 1));
    return array;
  }

  host::mxArray* cellArray(int depth) {
    const host::mwSize m = below(5), n = below(3);
    host::mxArray* array = host::mxCreateCellMatrix(m, n);
    for (std::size_t e = 0; e < m * n; ++e)
      if (depth < 3 && flag()) host::mxSetCell(array, e, this->array(depth + 1));
    return array;
  }

  host::mxArray* special(int depth) {
    switch (below(7)) {
      case 0: {  // a sparse double matrix
        host::mxArray* array = host::mxCreateDoubleMatrix(below(4), below(4), host::mxREAL);
        fill(array, host::mxGetData(array));
        return refhost::makeSparse(array);
      }
      case 1: return refhost::createObject("embedded.fi", depth < 3 ? array(depth + 1) : nullptr);
      case 2: return refhost::createObject(text(), depth < 3 ? array(depth + 1) : nullptr);
      case 3: return refhost::createEnumeration("Mode", numeric(host::mxINT32_CLASS, false));
      case 4: return refhost::createFunctionHandle(text());
      case 5: return refhost::createMessage(text(), text());
      default: {  // a char array of raw codes, any shape
        std::vector<host::mwSize> sizes = dims();
        host::mxArray* array = host::mxCreateCharArray(sizes.size(), sizes.data());
        fill(array, host::mxGetData(array));
        return array;
      }
    }
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
  const std::vector<const char*>& words_;
};

// Every input starts from a freshly loaded module, the host's MATLAB functions and debugger as
// at start.
inline void freshSession() {
  refhost::failAllocationAt(0);
  refhost::reloadModule();
  refhost::resetDebugger();
  refhost::resetSimulationFunctionAnswers();
  refhost::registerSimulationFunctions();
}

[[noreturn]] inline void fault(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "fuzz: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  std::abort();
}

// Aborts when any array or allocation is still alive that was not alive before the input.
inline void expectNothingLeaked(int arraysBefore, int allocationsBefore) {
  if (refhost::liveArrays() != arraysBefore)
    fault("arrays leaked", std::to_string(refhost::liveArrays() - arraysBefore));
  if (refhost::liveAllocations() != allocationsBefore)
    fault("memory leaked", std::to_string(refhost::liveAllocations() - allocationsBefore));
}

// Aborts when a call that returned normally left arrays or memory for the host to reclaim.
inline void expectNothingReclaimed(const refhost::CallOutcome& outcome, const char* what) {
  if (!outcome.failed && (outcome.reclaimedArrays != 0 || outcome.reclaimedAllocations != 0))
    fault("a call that returned left arrays or memory behind", what);
}

}  // namespace fuzz

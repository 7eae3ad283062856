// Reading and storing single elements of C storage and of MATLAB array storage.
#include "bridge/element_access.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "bridge/integer_conversion.h"
#include "bridge/element_type.h"

namespace quarvelin {

namespace {

// Half a unit in the last place above the largest single: from here on rounding gives infinity.
constexpr double kSingleOverflow = 3.4028235677973366e+38;

// The index counts elements of T, not bytes. Each type read through here has at most 32 integer
// bits or is floating point, so the double holds its value exactly.
template <class T>
double readAs(const void* data, std::size_t index) {
  return static_cast<double>(static_cast<const T*>(data)[index]);
}

// Integer callers let T be deduced from the cast on their argument, so that cast also decides how
// many bytes are written.
template <class T>
void storeAs(void* data, std::size_t index, T value) {
  static_cast<T*>(data)[index] = value;
}

using CharCode = std::make_unsigned_t<host::mxChar>;

// The low bits of a 32-bit truncation, read as the narrower signed types.
std::int8_t lowInt8(std::uint32_t bits) {
  // Going through the unsigned type first drops the high bits, then the same byte is read as
  // signed: 200 becomes -56 and 300 becomes 44.
  return static_cast<std::int8_t>(static_cast<std::uint8_t>(bits));
}
// The same two steps at 16 bits: 40000 becomes -25536.
std::int16_t lowInt16(std::uint32_t bits) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(bits));
}

// The unsigned view keeps high character codes positive even if the host's character type is
// signed.
double charCode(const void* data, std::size_t index) {
  return static_cast<double>(static_cast<CharCode>(static_cast<const host::mxChar*>(data)[index]));
}

}  // namespace

// Char and text share one class, so the type code cannot be recovered from the result. The
// enumeration code falls to the default, and exportValue treats that answer as a failed assertion.
host::mxClassID classOfElementType(int type) {
  switch (type) {
    case kTypeDouble: return host::mxDOUBLE_CLASS;
    case kTypeSingle: return host::mxSINGLE_CLASS;
    case kTypeInt8: return host::mxINT8_CLASS;
    case kTypeUint8: return host::mxUINT8_CLASS;
    case kTypeInt16: return host::mxINT16_CLASS;
    case kTypeUint16: return host::mxUINT16_CLASS;
    case kTypeInt32: return host::mxINT32_CLASS;
    case kTypeUint32: return host::mxUINT32_CLASS;
    case kTypeInt64: return host::mxINT64_CLASS;
    case kTypeUint64: return host::mxUINT64_CLASS;
    case kTypeChar: return host::mxCHAR_CLASS;
    case kTypeLogical: return host::mxLOGICAL_CLASS;
    case kTypeStruct: return host::mxSTRUCT_CLASS;
    case kTypeText: return host::mxCHAR_CLASS;
    default: return host::mxUNKNOWN_CLASS;
  }
}

// Finite values beyond FLT_MAX are settled by hand, because converting an out-of-range double to
// float is undefined in C++. NaN and infinities skip that branch and convert as they are.
float toSingle(double value) {
  if (std::isfinite(value) && std::fabs(value) > static_cast<double>(FLT_MAX)) {
    if (std::fabs(value) >= kSingleOverflow) {
      return value > 0 ? HUGE_VALF : -HUGE_VALF;
    }
    // Still nearer to FLT_MAX than to the next step: 3.4028235e38 gives FLT_MAX, while 3.5e38 has
    // already left as infinity.
    return value > 0 ? FLT_MAX : -FLT_MAX;
  }
  return static_cast<float>(value);
}

// Char counts one byte here, although MATLAB array storage holds it as mxChar. exportValue relies
// on the 0 for 64-bit and struct codes to stop before it reads any element.
std::size_t cElementWidth(int type) {
  switch (type) {
    case kTypeDouble: return 8;
    case kTypeSingle: return 4;
    case kTypeInt8:
    case kTypeUint8:
    case kTypeChar:
    case kTypeLogical: return 1;
    case kTypeInt16:
    case kTypeUint16: return 2;
    case kTypeInt32:
    case kTypeUint32: return 4;
    default: return 0;
  }
}

// For complex data the caller does the pairing: exportValue passes 2 * i for the real part and 2 *
// i + 1 for the imaginary one.
double readCElement(int type, const void* source, std::size_t index) {
  switch (type) {
    case kTypeDouble: return readAs<double>(source, index);
    case kTypeSingle: return readAs<float>(source, index);
    case kTypeInt8: return readAs<std::int8_t>(source, index);
    case kTypeInt16: return readAs<std::int16_t>(source, index);
    case kTypeUint16: return readAs<std::uint16_t>(source, index);
    case kTypeInt32: return readAs<std::int32_t>(source, index);
    case kTypeUint32: return readAs<std::uint32_t>(source, index);
    case kTypeUint8:
    case kTypeChar:
    case kTypeLogical: return readAs<std::uint8_t>(source, index);
    default: return 0.0;
  }
}

// A code without a case writes nothing and reports nothing, so callers must check the width
// beforehand.
void storeCElement(int type, void* destination, std::size_t index, double value) {
  // Computed once for the integer cases; double and single store from `value` itself. For example,
  // 300.7 truncates to 300, and a uint8 then keeps 44.
  std::uint32_t bits = toUint32(value);
  switch (type) {
    case kTypeDouble: storeAs<double>(destination, index, value); break;
    case kTypeSingle: storeAs<float>(destination, index, toSingle(value)); break;
    case kTypeInt8: storeAs(destination, index, lowInt8(bits)); break;
    case kTypeInt16: storeAs(destination, index, lowInt16(bits)); break;
    case kTypeUint16: storeAs(destination, index, static_cast<std::uint16_t>(bits)); break;
    case kTypeInt32: storeAs(destination, index, static_cast<std::int32_t>(bits)); break;
    case kTypeUint32: storeAs(destination, index, bits); break;
    case kTypeUint8:
    case kTypeChar:
    case kTypeLogical: storeAs(destination, index, static_cast<std::uint8_t>(bits)); break;
    default: break;
  }
}

// This list must match the cases of readArrayElement and storeArrayElement. A class accepted here
// but missing there would read as 0.0 and lose its stores silently; the 64-bit integer classes are
// left out of all three.
bool isElementClass(host::mxClassID classId) {
  switch (classId) {
    case host::mxDOUBLE_CLASS:
    case host::mxSINGLE_CLASS:
    case host::mxINT8_CLASS:
    case host::mxUINT8_CLASS:
    case host::mxINT16_CLASS:
    case host::mxUINT16_CLASS:
    case host::mxINT32_CLASS:
    case host::mxUINT32_CLASS:
    case host::mxCHAR_CLASS:
    case host::mxLOGICAL_CLASS: return true;
    default: return false;
  }
}

// Differs from readCElement in the char case, which reads a whole mxChar instead of one byte.
double readArrayElement(host::mxClassID classId, const void* data, std::size_t index) {
  switch (classId) {
    case host::mxDOUBLE_CLASS: return readAs<double>(data, index);
    case host::mxSINGLE_CLASS: return readAs<float>(data, index);
    case host::mxINT8_CLASS: return readAs<std::int8_t>(data, index);
    case host::mxINT16_CLASS: return readAs<std::int16_t>(data, index);
    case host::mxUINT16_CLASS: return readAs<std::uint16_t>(data, index);
    case host::mxINT32_CLASS: return readAs<std::int32_t>(data, index);
    case host::mxUINT32_CLASS: return readAs<std::uint32_t>(data, index);
    case host::mxUINT8_CLASS:
    case host::mxLOGICAL_CLASS: return readAs<std::uint8_t>(data, index);
    case host::mxCHAR_CLASS: return charCode(data, index);
    default: return 0.0;
  }
}

// Follows the same conversions as storeCElement, so a number gets the same integer bits or rounded
// single in either kind of storage; char is the exception, being wider here.
void storeArrayElement(host::mxClassID classId, void* data, std::size_t index, double value) {
  std::uint32_t bits = toUint32(value);
  switch (classId) {
    case host::mxDOUBLE_CLASS: storeAs<double>(data, index, value); break;
    case host::mxSINGLE_CLASS: storeAs<float>(data, index, toSingle(value)); break;
    case host::mxINT8_CLASS: storeAs(data, index, lowInt8(bits)); break;
    case host::mxINT16_CLASS: storeAs(data, index, lowInt16(bits)); break;
    case host::mxUINT16_CLASS: storeAs(data, index, static_cast<std::uint16_t>(bits)); break;
    case host::mxINT32_CLASS: storeAs(data, index, static_cast<std::int32_t>(bits)); break;
    case host::mxUINT32_CLASS: storeAs(data, index, bits); break;
    case host::mxUINT8_CLASS:
    case host::mxLOGICAL_CLASS: storeAs(data, index, static_cast<std::uint8_t>(bits)); break;
    case host::mxCHAR_CLASS:
      // The inner cast cuts to the character's width without a sign, and the outer one restores
      // the type that sets the element size.
      storeAs(data, index, static_cast<host::mxChar>(static_cast<CharCode>(bits)));
      break;
    default: break;
  }
}

}  // namespace quarvelin

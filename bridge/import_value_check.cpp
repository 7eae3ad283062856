// The value check of the import's non-strict class conversion: bounds per destination class
// and the loss-of-information warning.
#include <cmath>
#include <cstdint>

#include "bridge/element_access.h"
#include "bridge/element_type.h"
#include "bridge/error_trap.h"
#include "bridge/import_checks.h"

namespace quarvelin {

namespace {

using host::mxClassID;

// One row of the bounds table: the destination, its bounds, the array classes checked (one
// bit per class identifier).
struct Bounds {
  mxClassID destination;
  double lower;
  double upper;
  std::uint32_t checkedSources;
};

template <class... Classes>
constexpr std::uint32_t classSet(Classes... classes) {
  return ((std::uint32_t{1} << classes) | ...);
}

constexpr mxClassID kChar = host::mxCHAR_CLASS, kDouble = host::mxDOUBLE_CLASS,
                    kSingle = host::mxSINGLE_CLASS, kInt8 = host::mxINT8_CLASS,
                    kUint8 = host::mxUINT8_CLASS, kInt16 = host::mxINT16_CLASS,
                    kUint16 = host::mxUINT16_CLASS, kInt32 = host::mxINT32_CLASS,
                    kUint32 = host::mxUINT32_CLASS, kInt64 = host::mxINT64_CLASS,
                    kUint64 = host::mxUINT64_CLASS, kLogical = host::mxLOGICAL_CLASS;

// Single's bounds are magnitudes, and are these two doubles exactly.
constexpr Bounds kBoundsTable[] = {
    {kLogical, 0, 1,
     classSet(kChar, kDouble, kSingle, kInt8, kUint8, kInt16, kUint16, kInt32, kUint32, kInt64,
              kUint64)},
    {kInt8, -128, 127,
     classSet(kChar, kDouble, kSingle, kUint8, kInt16, kUint16, kInt32, kUint32, kInt64, kUint64)},
    {kUint8, 0, 255, classSet(kDouble, kSingle, kInt16, kUint16, kInt32, kUint32, kInt64, kUint64)},
    {kInt16, -32768, 32767, classSet(kDouble, kSingle, kUint16, kInt32, kUint32, kInt64, kUint64)},
    {kUint16, 0, 65535, classSet(kDouble, kSingle, kInt32, kUint32, kInt64, kUint64)},
    {kInt32, -2147483648.0, 2147483647.0, classSet(kDouble, kSingle, kUint32, kInt64, kUint64)},
    {kUint32, 0, 4294967295.0, classSet(kDouble, kSingle, kInt64, kUint64)},
    {kChar, 0, 4294967295.0, classSet(kDouble, kSingle, kInt64, kUint64)},
    {kSingle, 1.1754943508222875e-38, 3.402820018375656e+38,
     classSet(kDouble, kInt32, kUint32, kInt64, kUint64)},
};

const Bounds* boundsFor(mxClassID destination, mxClassID source) {
  for (const Bounds& row : kBoundsTable) {
    if (row.destination != destination) continue;
    bool checked = source >= 0 && source < 32 && (row.checkedSources >> source & 1u) != 0;
    return checked ? &row : nullptr;
  }
  return nullptr;
}

// `value` stored into the destination type and read back; NaN into an integer gives 0.
double convertedValue(int type, double value) {
  int storageType = type == kTypeText ? kTypeChar : type;
  unsigned char element[8] = {0};
  storeCElement(storageType, element, 0, value);
  return readCElement(storageType, element, 0);
}

bool sameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

void checkConvertedValues(host::mxArray* array, mxClassID destinationClass, int type,
                          const char* displayName) {
  mxClassID sourceClass = host::mxGetClassID(array);
  const Bounds* bounds = boundsFor(destinationClass, sourceClass);
  if (bounds == nullptr) return;
  // a class without an element reading is refused only when there is an element to read
  const std::size_t elementCount = host::mxGetNumberOfElements(array);
  if (!isElementClass(sourceClass) && elementCount != 0) {
    destroyAndRaise(array, "Unsupported class type %s for %s", classNameForMessage(sourceClass),
                    displayName);
  }

  const void* parts[2] = {host::mxGetData(array),
                          host::mxIsComplex(array) ? host::mxGetImagData(array) : nullptr};
  int k = 0;
  for (const void* part : parts) {
    if (part == nullptr) continue;
    for (std::size_t i = 0; i < elementCount; ++i, ++k) {
      double v = readArrayElement(sourceClass, part, i);

      // range: zero and NaN always pass; single compares magnitudes
      if (v != 0 && !std::isnan(v)) {
        double lower = bounds->lower;
        double upper = bounds->upper;
        if (destinationClass == kSingle && v < 0) {
          lower = -bounds->upper;
          upper = -bounds->lower;
        }
        if (!(v >= lower && v <= upper)) {
          destroyAndRaise(array, "Parameter value out of bounds. %s(%d) = %g not between %g and %g",
                          displayName, k, v, lower, upper);
        }
      }

      // loss of information: warn, and go on
      double converted = convertedValue(type, v);
      if (!sameValue(converted, v)) {
        issueWarning(
            "Stateflow Runtime Warning: Loss of information casting from parameter value %s(%d) "
            "= %g into %g",
            displayName, k, v, converted);
      }
    }
  }
}

}  // namespace quarvelin

// Typed import: the checks in their order, scalar expansion, the shape rules, the position map
// and the element copy into C storage.
#include "bridge/import.h"

#include <array>
#include <cstdarg>
#include <cstring>

#include "bridge/bounded_text.h"
#include "bridge/element_access.h"
#include "bridge/error_trap.h"
#include "bridge/import_checks.h"
#include "bridge/matlab_call.h"

namespace quarvelin {

void destroyAndRaise(host::mxArray* array, const char* format, ...) {
  if (array != nullptr) host::mxDestroyArray(array);
  std::va_list arguments;
  va_start(arguments, format);
  composeMessageV(format, arguments);
  va_end(arguments);
  raiseError();  // the buffer now holds prefix + text
}

const char* classNameForMessage(host::mxClassID classId) {
  const char* name = host::mxArrayClassIDName(classId);
  return name != nullptr ? name : "???";
}

namespace {

using host::mxArray;
using host::mxClassID;

// The MATLAB function that turns an "embedded." object into the destination's class.
const char* conversionFunctionFor(int type) {
  switch (type) {
    case kTypeSingle: return "single";
    case kTypeInt8: return "int8";
    case kTypeUint8: return "uint8";
    case kTypeInt16: return "int16";
    case kTypeUint16: return "uint16";
    case kTypeInt32: return "int32";
    case kTypeUint32: return "uint32";
    case kTypeInt64: return "int64";
    case kTypeUint64: return "uint64";
    default: return "double";
  }
}

bool isEmbeddedObject(const mxArray* array) {
  const char* className = host::mxGetClassName(array);
  return className != nullptr && std::strncmp(className, "embedded.", 9) == 0;
}

// The name every message shows: the identifier, or with a parent the text that
// emlrtExtractMessageId builds; cut at 4095 characters.
void displayNameOf(const DataIdentifier* identifier, char (&name)[kMessageBufferSize]) {
  name[0] = '\0';
  if (identifier == nullptr) return;
  if (identifier->fParent == nullptr) {
    copyBounded(name, sizeof name, identifier->fIdentifier);
    return;
  }
  char* built = host::emlrtExtractMessageId(identifier);
  copyBounded(name, sizeof name, built != nullptr ? built : identifier->fIdentifier);
  if (built != nullptr) host::mxFree(built);
}

// The sizes joined by "x" (for example 1x4), cut to fit.
template <class Size>
void writeSizes(const Size* sizes, std::size_t count, char* text, std::size_t size) {
  text[0] = '\0';
  for (std::size_t d = 0; d < count; ++d) {
    appendFormatted(text, size, d == 0 ? "%llu" : "x%llu",
                    static_cast<unsigned long long>(sizes[d]));
  }
}

[[noreturn]] void failAssertion(mxArray* array, const char* expression, int line) {
  if (array != nullptr) host::mxDestroyArray(array);
  assertionFailed(expression, kBridgeSourceName, line, nullptr);
}

// An array whose elements cannot be read as doubles: destroyed, and the class named.
void requireElementClass(mxArray* array, mxClassID arrayClass, const char* name) {
  if (isElementClass(arrayClass)) return;
  destroyAndRaise(array, "Unsupported class type %s for %s", classNameForMessage(arrayClass), name);
}

// The expected shape of the shape check: at least two sizes.
struct ExpectedShape {
  std::array<std::uint32_t, kMaxDimensions> sizes{};
  std::size_t count = 0;
  std::span<const std::uint32_t> span() const { return {sizes.data(), count}; }
};

ExpectedShape expectedShapeOf(const mxArray* array, std::span<const std::uint32_t> dims) {
  ExpectedShape shape;
  if (dims.empty()) {
    shape.sizes[0] = shape.sizes[1] = 1;
    shape.count = 2;
  } else if (dims.size() == 1) {
    bool row = host::mxGetNumberOfDimensions(array) >= 1 && host::mxGetDimensions(array)[0] == 1;
    shape.sizes[0] = row ? 1 : dims[0];
    shape.sizes[1] = row ? dims[0] : 1;
    shape.count = 2;
  } else {
    for (std::size_t d = 0; d < dims.size(); ++d) shape.sizes[d] = dims[d];
    shape.count = dims.size();
  }
  return shape;
}

bool shapeMatches(const mxArray* array, const ExpectedShape& shape, std::size_t count) {
  const std::size_t arrayDimCount = host::mxGetNumberOfDimensions(array);
  const host::mwSize* arrayDims = host::mxGetDimensions(array);
  if (host::mxGetNumberOfElements(array) != count) return false;
  if (arrayDimCount > shape.count) return false;
  for (std::size_t d = 0; d < shape.count; ++d) {
    std::size_t actual = d < arrayDimCount ? static_cast<std::size_t>(arrayDims[d]) : 1;
    if (actual != shape.sizes[d]) return false;
  }
  return true;
}

// Stores one (real, imaginary) value as destination element `position`.
void storeValue(int type, bool complex, void* destination, std::size_t position, double real,
                double imaginary) {
  if (complex) {
    storeCElement(type, destination, 2 * position, real);
    storeCElement(type, destination, 2 * position + 1, imaginary);
  } else {
    storeCElement(type, destination, position, real);
  }
}

}  // namespace

std::size_t positionMap(std::size_t position, int layout, std::span<const std::uint32_t> dims) {
  if (layout != kLayoutRowMajor || dims.empty()) return position;
  std::array<std::size_t, kMaxDimensions> subscripts{};
  const std::size_t n = dims.size() < kMaxDimensions ? dims.size() : kMaxDimensions;
  std::size_t rest = position;
  for (std::size_t d = n; d-- > 0;) {
    if (dims[d] == 0) return position;
    subscripts[d] = rest % dims[d];
    rest /= dims[d];
  }
  std::size_t index = 0;
  std::size_t stride = 1;
  for (std::size_t d = 0; d < n; ++d) {
    index += subscripts[d] * stride;
    stride *= dims[d];
  }
  return index;
}

// Consumes `array`: checks it against the destination's type and shape in a fixed order, then
// copies every element into `destination`. Every failure destroys the array and raises before
// the first store, so a failed import leaves the destination unchanged.
void importIdentified(const DataIdentifier* identifier, mxArray* array, void* destination,
                      ImportMatch match, int type, Complexity complexity, int layout,
                      std::span<const std::uint32_t> dims) {
  const bool strict = match != ImportMatch::kConverting;
  const bool complex = complexity != Complexity::kReal;
  char name[kMessageBufferSize];
  displayNameOf(identifier, name);

  // an "embedded." object becomes a plain value of the destination's class
  if (array != nullptr && isEmbeddedObject(array)) {
    mxArray* converted[1] = {nullptr};
    mxArray* arguments[1] = {array};
    callMatlabTrapped(1, converted, 1, arguments, conversionFunctionFor(type));
    host::mxDestroyArray(array);
    array = converted[0];
  }
  if (type == kTypeEnumeration) type = kTypeInt32;
  if (array == nullptr) failAssertion(nullptr, "aSrcMx != NULL", __LINE__);

  // an enumeration value is replaced by its underlying numeric array
  if (host::emlrtIsEnumR2009a(array)) {
    mxArray* underlying = host::emlrtGetEnumUnderlyingArrayR2009a(array);
    host::mxDestroyArray(array);
    array = underlying;
    if (array == nullptr) failAssertion(nullptr, "aSrcMx != NULL", __LINE__);
  }

  if (!host::mxIsNumeric(array) && !host::mxIsLogical(array) && !host::mxIsChar(array)) {
    destroyAndRaise(array, "MATLAB expression '%s' is not numeric.\n", name);
  }
  if (host::mxIsSparse(array)) {
    destroyAndRaise(array, "'%s': Sparse matrices are not supported.\n", name);
  }
  if (dims.size() > static_cast<std::size_t>(kMaxDimensions)) {
    destroyAndRaise(array,
                    "'%s': Array with number of dimensions greater than %d is not supported.\n",
                    name, kMaxDimensions);
  }

  // class and complexity
  const mxClassID destinationClass = classOfElementType(type);
  if (destinationClass == host::mxUNKNOWN_CLASS) failAssertion(array, "0", __LINE__);
  const mxClassID arrayClass = host::mxGetClassID(array);
  if (!complex && host::mxIsComplex(array)) {
    destroyAndRaise(array, "Assignment of complex data to noncomplex data '%s'.", name);
  }
  if (arrayClass != destinationClass) {
    if (strict) {
      destroyAndRaise(array, "Class mismatch for variable '%s'. Expected '%s', Actual '%s'.", name,
                      classNameForMessage(destinationClass), classNameForMessage(arrayClass));
    }
    switch (destinationClass) {
      case host::mxLOGICAL_CLASS:
      case host::mxCHAR_CLASS:
      case host::mxSINGLE_CLASS:
      case host::mxINT8_CLASS:
      case host::mxUINT8_CLASS:
      case host::mxINT16_CLASS:
      case host::mxUINT16_CLASS:
      case host::mxINT32_CLASS:
      case host::mxUINT32_CLASS:
        checkConvertedValues(array, destinationClass, type, name);
        break;
      case host::mxDOUBLE_CLASS:
        break;
      default:
        destroyAndRaise(array, "Unsupported class type %s for %s", classNameForMessage(arrayClass),
                        name);
    }
  }

  // the dimension count was checked above; a span cannot hold a negative one
  std::size_t count = 1;
  for (std::uint32_t size : dims) count *= size;

  const void* realPart = host::mxGetData(array);
  const void* imaginaryPart =
      complex && host::mxIsComplex(array) ? host::mxGetImagData(array) : nullptr;

  // scalar expansion
  if (!strict && host::mxGetNumberOfElements(array) == 1) {
    requireElementClass(array, arrayClass, name);
    if (count > 0 && cElementWidth(type) == 0) failAssertion(array, "0", __LINE__);
    double real = readArrayElement(arrayClass, realPart, 0);
    double imaginary = imaginaryPart ? readArrayElement(arrayClass, imaginaryPart, 0) : 0.0;
    for (std::size_t i = 0; i < count; ++i) {
      storeValue(type, complex, destination, i, real, imaginary);
    }
    host::mxDestroyArray(array);
    return;
  }

  // the shape check
  const ExpectedShape shape = expectedShapeOf(array, dims);
  if (!shapeMatches(array, shape, count)) {
    char expected[512];
    char actual[512];
    writeSizes(shape.sizes.data(), shape.count, expected, sizeof expected);
    writeSizes(host::mxGetDimensions(array),
               static_cast<std::size_t>(host::mxGetNumberOfDimensions(array)), actual,
               sizeof actual);
    destroyAndRaise(array, "Size mismatch for MATLAB expression '%s'. Expected = %s Actual = %s",
                    name, expected, actual);
  }

  // the copy, in destination order; reading is checked before the first store
  if (count > 0) requireElementClass(array, arrayClass, name);
  if (count > 0 && cElementWidth(type) == 0) failAssertion(array, "0", __LINE__);
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t index = positionMap(i, layout, shape.span());
    double real = readArrayElement(arrayClass, realPart, index);
    double imaginary = imaginaryPart ? readArrayElement(arrayClass, imaginaryPart, index) : 0.0;
    storeValue(type, complex, destination, i, real, imaginary);
  }
  host::mxDestroyArray(array);
}

// The same with a name that has no parent.
void importNamed(const char* name, mxArray* array, void* destination, ImportMatch match,
                 int type, Complexity complexity, int layout, std::span<const std::uint32_t> dims) {
  const DataIdentifier identifier{name, nullptr};
  importIdentified(&identifier, array, destination, match, type, complexity, layout, dims);
}

}  // namespace quarvelin

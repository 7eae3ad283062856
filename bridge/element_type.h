// The vocabulary of import and export: element type codes, layouts and data identifiers.
#pragma once

#include "host/matrix.h"

namespace quarvelin {

enum ElementType : int {
  kTypeDouble = 0,
  kTypeSingle = 1,
  kTypeInt8 = 2,
  kTypeUint8 = 3,
  kTypeInt16 = 4,
  kTypeUint16 = 5,
  kTypeInt32 = 6,
  kTypeUint32 = 7,
  kTypeInt64 = 8,
  kTypeUint64 = 9,
  kTypeChar = 10,
  kTypeLogical = 11,
  kTypeStruct = 13,
  kTypeText = 15,
  kTypeEnumeration = 16,
};

// How an import matches an array to its destination: strictly (exact class and shape), or
// converting (class conversion with value checks, scalar expansion). Any value but
// kConverting counts as strict.
enum class ImportMatch : int { kConverting = 0, kStrict = 1 };

// Whether C data hold real elements or (real, imaginary) pairs. Any value but kReal counts as
// complex.
enum class Complexity : int { kReal = 0, kComplex = 1 };

inline constexpr int kLayoutRowMajor = 0;
inline constexpr int kLayoutColumnMajor = 1;
inline constexpr int kMaxDimensions = 16;

// The name under which a value is imported: identifier and enclosing datum.
using DataIdentifier = host::emlrtMsgIdentifier;

}  // namespace quarvelin

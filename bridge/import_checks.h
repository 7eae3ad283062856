// The import's shared pieces: destroying the source before a raise, class names in messages,
// and the value check of a non-strict class conversion.
#pragma once

#include "host/matrix.h"

namespace quarvelin {

// Destroys `array` (the import's own), then raises prefix + formatted text.
[[noreturn]] void destroyAndRaise(host::mxArray* array, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The class name that messages show: mxArrayClassIDName, or "???" where it gives none.
const char* classNameForMessage(host::mxClassID classId);

// The value check of a non-strict conversion of `array` into destination type `type` (class
// `destinationClass`): every element, real parts first, then imaginary parts, must lie within
// the destination's bounds (else the array is destroyed and the out-of-bounds message
// raised); an element that the conversion changes gets the loss-of-information warning.
// Pairs of classes without a check pass untouched.
void checkConvertedValues(host::mxArray* array, host::mxClassID destinationClass, int type,
                          const char* displayName);

}  // namespace quarvelin

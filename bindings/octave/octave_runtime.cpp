// The seam's generated-code run-time services for GNU Octave, built on Octave's array services.
#include <cstring>
#include <string>

#include "host/matrix.h"

namespace host {

// Octave's arrays share their storage until one of them is written, so a duplicate designates
// the target's value without copying it; destroying the duplicate leaves the target alive.
mxArray* emlrtCreateReference(const mxArray* target) {
  return target == nullptr ? nullptr : mxDuplicateArray(target);
}

// Octave hands the module no enumeration values: every value has a class of its own or a
// number class, none an underlying integer array.
bool emlrtIsEnumR2009a(const mxArray*) { return false; }

// The value itself, as a new array (only asked for an enumeration value, which Octave has not).
mxArray* emlrtGetEnumUnderlyingArrayR2009a(const mxArray* array) {
  return array == nullptr ? nullptr : mxDuplicateArray(array);
}

// The identifier's name with its parents' names in front, joined by "." (unnamed parts left
// out); a new text freed with mxFree.
char* emlrtExtractMessageId(const emlrtMsgIdentifier* identifier) {
  std::string name;
  for (const emlrtMsgIdentifier* part = identifier; part != nullptr; part = part->fParent) {
    if (part->fIdentifier == nullptr || part->fIdentifier[0] == '\0') continue;
    name = name.empty() ? std::string(part->fIdentifier) : std::string(part->fIdentifier) + "." + name;
  }
  char* text = static_cast<char*>(mxMalloc(name.size() + 1));
  if (text != nullptr) std::memcpy(text, name.c_str(), name.size() + 1);
  return text;
}

// The resolved-functions information needs no rework on this host: answered as it came.
mxArray* emlrtNameCapturePostProcessR2012a(mxArray* nameCaptureInfo) { return nameCaptureInfo; }

}  // namespace host

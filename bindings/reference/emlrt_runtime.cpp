// The generated-code run time: array references, enumeration values, message identifiers
// and the name-capture post-processing.
#include <cstring>
#include <string>
#include <vector>

#include "bindings/reference/array_store.h"

namespace host {

mxArray* emlrtCreateReference(const mxArray* target) {
  if (target == nullptr) return nullptr;
  // a reference to a reference designates the same array
  const mxArray* designated = refhost::detail::seen(target);
  const mwSize dims[2] = {0, 0};
  mxArray* reference = refhost::detail::newArray(mxUNKNOWN_CLASS, 2, dims);
  reference->target = designated;
  return reference;
}

bool emlrtIsEnumR2009a(const mxArray* array) {
  const mxArray* a = refhost::detail::seen(array);
  return a != nullptr && a->enumeration;
}

mxArray* emlrtGetEnumUnderlyingArrayR2009a(const mxArray* array) {
  const mxArray* a = refhost::detail::seen(array);
  if (a == nullptr || !a->enumeration || a->wrapped == nullptr) return nullptr;
  return mxDuplicateArray(a->wrapped);
}

char* emlrtExtractMessageId(const emlrtMsgIdentifier* identifier) {
  // the chain runs from the child to its parents; the text reads parent first
  std::vector<const char*> names;
  for (const emlrtMsgIdentifier* i = identifier; i != nullptr; i = i->fParent) {
    if (i->fIdentifier != nullptr && i->fIdentifier[0] != '\0') names.push_back(i->fIdentifier);
  }
  std::string text;
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    if (!text.empty()) text += '.';
    text += *name;
  }
  auto* copy = static_cast<char*>(mxMalloc(text.size() + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

mxArray* emlrtNameCapturePostProcessR2012a(mxArray* nameCaptureInfo) { return nameCaptureInfo; }

}  // namespace host

// Struct and cell services: ordered fields, values stored by element, ownership of stored values.
//
// A stored value belongs to its container. A value replaced or removed is not destroyed (as
// MATLAB does); it goes back to the running call, which reclaims it if nobody destroys it.
#include <string>

#include "bindings/reference/array_store.h"

namespace {

using host::mwIndex;
using host::mxArray;
using refhost::detail::seen;
using refhost::detail::seenMutable;

// The struct a handle designates, or null.
mxArray* structOf(const mxArray* array) {
  mxArray* a = seenMutable(array);
  return a != nullptr && a->classId == host::mxSTRUCT_CLASS ? a : nullptr;
}

int fieldIndex(const mxArray* structArray, const char* name) {
  if (name == nullptr) return -1;
  for (std::size_t f = 0; f < structArray->fieldNames.size(); ++f) {
    if (structArray->fieldNames[f] == name) return static_cast<int>(f);
  }
  return -1;
}

// True when storing `value` into `container` would make the container hold itself.
bool wouldHoldItself(const mxArray* container, const mxArray* value) {
  for (const mxArray* a = container; a != nullptr; a = a->owner) {
    if (a == value) return true;
  }
  return false;
}

// Puts `value` into `slot` of `container`: the old value is handed back to the running call,
// the new one is taken out of any other container and owned by this one.
void store(mxArray* container, mxArray*& slot, mxArray* value) {
  if (slot == value) return;
  if (value != nullptr && wouldHoldItself(container, value)) return;
  if (value != nullptr && value->owner != nullptr) {
    for (mxArray*& other : value->owner->slots) {
      if (other == value) other = nullptr;
    }
    if (value->owner->wrapped == value) value->owner->wrapped = nullptr;
  }
  refhost::detail::release(slot);
  slot = value;
  refhost::detail::adopt(container, value);
}

}  // namespace

namespace host {

int mxAddField(mxArray* array, const char* fieldName) {
  mxArray* s = structOf(array);
  if (s == nullptr || !refhost::detail::isValidFieldName(fieldName) ||
      fieldIndex(s, fieldName) >= 0) {
    return -1;
  }
  std::size_t count = refhost::detail::elementCount(s);
  std::size_t oldFields = s->fieldNames.size();
  std::vector<mxArray*> slots(count * (oldFields + 1), nullptr);
  for (std::size_t e = 0; e < count; ++e) {
    for (std::size_t f = 0; f < oldFields; ++f) slots[e * (oldFields + 1) + f] = s->slots[e * oldFields + f];
  }
  s->slots = std::move(slots);
  s->fieldNames.emplace_back(fieldName);
  return static_cast<int>(oldFields);
}

void mxRemoveField(mxArray* array, int fieldNumber) {
  mxArray* s = structOf(array);
  if (s == nullptr || fieldNumber < 0 || fieldNumber >= static_cast<int>(s->fieldNames.size())) {
    return;
  }
  std::size_t count = refhost::detail::elementCount(s);
  std::size_t oldFields = s->fieldNames.size();
  std::vector<mxArray*> slots;
  slots.reserve(count * (oldFields - 1));
  for (std::size_t e = 0; e < count; ++e) {
    for (std::size_t f = 0; f < oldFields; ++f) {
      mxArray* value = s->slots[e * oldFields + f];
      if (static_cast<int>(f) == fieldNumber) {
        refhost::detail::release(value);
      } else {
        slots.push_back(value);
      }
    }
  }
  s->slots = std::move(slots);
  s->fieldNames.erase(s->fieldNames.begin() + fieldNumber);
}

mxArray* mxGetFieldByNumber(const mxArray* array, mwIndex index, int fieldNumber) {
  const mxArray* s = structOf(array);
  if (s == nullptr || fieldNumber < 0 || fieldNumber >= static_cast<int>(s->fieldNames.size()) ||
      index >= refhost::detail::elementCount(s)) {
    return nullptr;
  }
  return s->slots[index * s->fieldNames.size() + static_cast<std::size_t>(fieldNumber)];
}

void mxSetFieldByNumber(mxArray* array, mwIndex index, int fieldNumber, mxArray* value) {
  mxArray* s = structOf(array);
  if (s == nullptr || fieldNumber < 0 || fieldNumber >= static_cast<int>(s->fieldNames.size()) ||
      index >= refhost::detail::elementCount(s)) {
    return;
  }
  store(s, s->slots[index * s->fieldNames.size() + static_cast<std::size_t>(fieldNumber)], value);
}

mxArray* mxGetField(const mxArray* array, mwIndex index, const char* fieldName) {
  const mxArray* s = structOf(array);
  return s == nullptr ? nullptr : mxGetFieldByNumber(s, index, fieldIndex(s, fieldName));
}

void mxSetField(mxArray* array, mwIndex index, const char* fieldName, mxArray* value) {
  mxArray* s = structOf(array);
  if (s != nullptr) mxSetFieldByNumber(s, index, fieldIndex(s, fieldName), value);
}

const char* mxGetFieldNameByNumber(const mxArray* array, int fieldNumber) {
  const mxArray* s = structOf(array);
  if (s == nullptr || fieldNumber < 0 || fieldNumber >= static_cast<int>(s->fieldNames.size())) {
    return nullptr;
  }
  return s->fieldNames[static_cast<std::size_t>(fieldNumber)].c_str();
}

int mxGetFieldNumber(const mxArray* array, const char* fieldName) {
  const mxArray* s = structOf(array);
  return s == nullptr ? -1 : fieldIndex(s, fieldName);
}

int mxGetNumberOfFields(const mxArray* array) {
  const mxArray* s = structOf(array);
  return s == nullptr ? 0 : static_cast<int>(s->fieldNames.size());
}

mxArray* mxGetCell(const mxArray* array, mwIndex index) {
  const mxArray* c = seen(array);
  if (c == nullptr || c->classId != mxCELL_CLASS || index >= c->slots.size()) return nullptr;
  return c->slots[index];
}

void mxSetCell(mxArray* array, mwIndex index, mxArray* value) {
  mxArray* c = seenMutable(array);
  if (c == nullptr || c->classId != mxCELL_CLASS || index >= c->slots.size()) return;
  store(c, c->slots[index], value);
}

}  // namespace host

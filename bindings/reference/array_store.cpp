// The reference host's array store: creation, inquiry, element access, duplication and
// destruction of MATLAB arrays, the live-array set, and the values MATLAB's API cannot create
// (sparse flag, objects, enumerations, function handles).
#include "bindings/reference/array_store.h"

#include "host/class_id_name.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <unordered_set>

namespace refhost::detail {
namespace {

using host::mwSize;
using host::mxArray;
using host::mxClassID;

// Every live array, persistent or not, references and contained values included.
std::unordered_set<const mxArray*>& liveSet() {
  // Built on first use, so an array created during static initialization elsewhere still finds the
  // set constructed.
  static std::unordered_set<const mxArray*> live;
  return live;
}

// Largest storage one array may ask for; beyond it the host reports exhausted memory (1 TiB,
// or 2 GiB where sizes are 32 bits wide).
constexpr std::size_t kLargestStorage = std::size_t{1} << (sizeof(std::size_t) >= 8 ? 40 : 31);

// Aborts instead of throwing, so no catch of MatlabError can carry on with a dead handle.
[[noreturn]] void invalidHandle(const char* service, const void* array) {
  std::fprintf(stderr, "reference host: %s of an array that is not alive (%p)\n", service, array);
  std::abort();
}

// Compares against literal ranges, so the locale has no influence: "a_1" passes, while "_a", "1a",
// null and "" fail.
bool isValidFieldNameText(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  std::size_t length = std::strlen(name);
  if (length > 63) return false;  // namelengthmax
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!letter(name[0])) return false;
  for (std::size_t i = 1; i < length; ++i) {
    if (!letter(name[i]) && !digit(name[i]) && name[i] != '_') return false;
  }
  return true;
}

}  // namespace

bool isValidFieldName(const char* name) { return isValidFieldNameText(name); }

// Answers 0 for a class without element storage here, such as objects and function handles;
// callers must test for 0 before dividing by it. A struct or cell counts one pointer per slot.
std::size_t elementSize(mxClassID classId) {
  switch (classId) {
    case host::mxDOUBLE_CLASS:
    case host::mxINT64_CLASS:
    case host::mxUINT64_CLASS:
      return 8;
    case host::mxSINGLE_CLASS:
    case host::mxINT32_CLASS:
    case host::mxUINT32_CLASS:
      return 4;
    case host::mxINT16_CLASS:
    case host::mxUINT16_CLASS:
      return 2;
    case host::mxINT8_CLASS:
    case host::mxUINT8_CLASS:
    case host::mxLOGICAL_CLASS:
      return 1;
    case host::mxCHAR_CLASS:
      return sizeof(host::mxChar);
    case host::mxSTRUCT_CLASS:
    case host::mxCELL_CLASS:
      return sizeof(mxArray*);
    default:
      return 0;
  }
}

// Relies on the enumerators from double to uint64 being contiguous and all numeric. Logical and
// char must stay outside that range, because newArray and mxCreateNumericArray treat them
// separately.
bool isNumericClass(mxClassID classId) {
  return classId >= host::mxDOUBLE_CLASS && classId <= host::mxUINT64_CLASS;
}

// One zero size makes the whole product 0. The multiplication needs no overflow check here because
// newArray refuses sizes whose product overflows.
std::size_t elementCount(const mxArray* array) {
  std::size_t count = 1;
  for (mwSize size : array->dims) count *= size;
  return count;
}

// Null `dims` counts as no sizes, whatever `ndim` says. Padding comes before trimming, so at least
// two sizes remain: {5} gives {5, 1}, {3, 1, 1} gives {3, 1}, and {2, 1, 4} stays as it is.
std::vector<mwSize> normalizedDims(mwSize ndim, const mwSize* dims) {
  std::vector<mwSize> sizes;
  if (ndim > 0 && dims != nullptr) sizes.assign(dims, dims + ndim);
  if (sizes.empty()) sizes = {0, 0};
  if (sizes.size() == 1) sizes.push_back(1);
  while (sizes.size() > 2 && sizes.back() == 1) sizes.pop_back();
  return sizes;
}

// The allocation is counted before anything is built, so an injected failure leaves nothing to
// undo. Until the final release() the unique_ptr owns the array.
mxArray* newArray(mxClassID classId, mwSize ndim, const mwSize* dims, bool complex) {
  if (allocationFails()) outOfMemory();
  std::vector<mwSize> sizes = normalizedDims(ndim, dims);
  // the element count, refusing a product that overflows
  std::size_t count = 1;
  for (mwSize size : sizes) {
    // Dividing the limit tests the product without computing it. With 64-bit sizes, count 2^40 and
    // size 2^30 are refused because 2^40 exceeds 2^34 - 1. A size of 0 skips the test, which would
    // otherwise divide by zero.
    if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) outOfMemory();
    count *= size;
  }
  std::size_t width = elementSize(classId);
  // Only these classes get element words. A cell gets its slots below; a struct leaves here with
  // none, since its field count is unknown at this point, and createStruct or duplicateTree must
  // size them.
  bool stored = isNumericClass(classId) || classId == host::mxLOGICAL_CLASS ||
                classId == host::mxCHAR_CLASS;
  // Keeps count * width below from overflowing as well as bounding it: with the 1 TiB limit, a
  // double array may have at most 2^37 elements.
  if (width != 0 && count > kLargestStorage / width) outOfMemory();
  std::unique_ptr<mxArray> array;
  try {
    array = std::make_unique<mxArray>();
    array->classId = classId;
    array->complex = complex;
    array->dims = std::move(sizes);
    if (stored) {
      // Rounds bytes up to whole 8-byte words: five int16 elements take 10 bytes, and (10 + 7) / 8
      // gives 2 words. Zero elements give zero words, which mxGetData reports as null.
      std::size_t words = (count * width + 7) / 8;
      array->real.assign(words, 0);
      if (complex) array->imag.assign(words, 0);
    } else if (classId == host::mxCELL_CLASS) {
      array->slots.assign(count, nullptr);
    }
    // Registered last among the steps that can throw bad_alloc here, so a failure frees the array
    // without leaving its address in the set.
    liveSet().insert(array.get());
  } catch (const std::bad_alloc&) {
    outOfMemory();
  }
  // The frame number is what lets reclaimArrays find the array if its creator forgets it.
  array->frame = currentFrame();
  noteFrameAssignment();
  return array.release();
}

// Looks up the address without dereferencing it, so it can be asked about an array already
// deleted.
bool isLive(const mxArray* array) { return liveSet().count(array) != 0; }

int liveArrayCount() { return static_cast<int>(liveSet().size()); }

// Goes depth first through the slots and the wrapped value. It does not follow `target`, so
// destroying a reference leaves the designated array alive. A container holding `array` keeps its
// pointer; mxDestroyArray clears that first.
void destroyTree(mxArray* array) {
  for (mxArray* value : array->slots) {
    if (value != nullptr) destroyTree(value);
  }
  if (array->wrapped != nullptr) destroyTree(array->wrapped);
  liveSet().erase(array);
  delete array;
}

// Owned values are skipped because destroying their container destroys them too; collecting both
// would delete them twice. The answer therefore counts top-level arrays, not their contents.
int reclaimArrays(long frame) {
  std::vector<const mxArray*> forgotten;
  for (const mxArray* array : liveSet()) {
    if (array->frame == frame && !array->persistent && array->owner == nullptr) {
      forgotten.push_back(array);
    }
  }
  // A second pass is needed because destroyTree erases from the live set, which would invalidate
  // the iterator of the loop above.
  for (const mxArray* array : forgotten) destroyTree(const_cast<mxArray*>(array));
  return static_cast<int>(forgotten.size());
}

// Records ownership alone: the caller stores the pointer in the slot or in `wrapped`. From then on
// reclaimArrays passes the value over.
void adopt(mxArray* container, mxArray* value) {
  if (value == nullptr) return;
  value->owner = container;
}

// The caller must clear the container's slot itself. Moving the value to the current frame matters
// because its old frame may already be closed, and closing the current one would then not reclaim
// it.
void release(mxArray* value) {
  if (value == nullptr) return;
  value->owner = nullptr;
  value->frame = currentFrame();
  noteFrameAssignment();
}

}  // namespace refhost::detail

namespace host {

using refhost::detail::elementCount;
using refhost::detail::newArray;
using refhost::detail::seen;

namespace {

// The one error all invalid creations end the call with.
[[noreturn]] void invalidCreation(const char* identifier, const char* text) {
  throw refhost::MatlabError(identifier, text);
}

// Element k of an array's real or imaginary storage, read as a double.
double elementValue(const mxArray* array, std::size_t k, bool imaginary) {
  // Requires element k to exist in the chosen storage; nothing is checked here, and mxGetScalar
  // rules out empty arrays beforehand.
  const void* data = imaginary ? array->imag.data() : array->real.data();
  switch (array->classId) {
    case mxDOUBLE_CLASS: return static_cast<const double*>(data)[k];
    case mxSINGLE_CLASS: return static_cast<const float*>(data)[k];
    case mxINT8_CLASS: return static_cast<const std::int8_t*>(data)[k];
    case mxUINT8_CLASS: return static_cast<const std::uint8_t*>(data)[k];
    case mxINT16_CLASS: return static_cast<const std::int16_t*>(data)[k];
    case mxUINT16_CLASS: return static_cast<const std::uint16_t*>(data)[k];
    case mxINT32_CLASS: return static_cast<const std::int32_t*>(data)[k];
    case mxUINT32_CLASS: return static_cast<const std::uint32_t*>(data)[k];
    // A double holds 53 significant bits, so large 64-bit integers are rounded: 2^53 + 1 reads as
    // 2^53.
    case mxINT64_CLASS: return static_cast<double>(static_cast<const std::int64_t*>(data)[k]);
    case mxUINT64_CLASS: return static_cast<double>(static_cast<const std::uint64_t*>(data)[k]);
    case mxLOGICAL_CLASS: return static_cast<const std::uint8_t*>(data)[k] != 0 ? 1.0 : 0.0;
    case mxCHAR_CLASS: return static_cast<const mxChar*>(data)[k];
    default: return 0.0;
  }
}

// All names are checked before newArray runs, so a rejected call has created no array and counted
// no allocation.
mxArray* createStruct(mwSize ndim, const mwSize* dims, int fieldCount, const char** fieldNames) {
  if (fieldCount < 0 || (fieldCount > 0 && fieldNames == nullptr)) {
    invalidCreation("MATLAB:mxCreateStruct:invalidFieldCount", "Invalid number of fields.");
  }
  std::vector<std::string> names;
  for (int f = 0; f < fieldCount; ++f) {
    if (!refhost::detail::isValidFieldName(fieldNames[f])) {
      invalidCreation("MATLAB:mxCreateStruct:invalidFieldName", "Invalid field name.");
    }
    for (const std::string& name : names) {
      if (name == fieldNames[f]) {
        invalidCreation("MATLAB:mxCreateStruct:duplicateFieldName",
                        "Duplicate field names are not allowed.");
      }
    }
    names.emplace_back(fieldNames[f]);
  }
  mxArray* array = newArray(mxSTRUCT_CLASS, ndim, dims);
  array->fieldNames = std::move(names);
  // One null slot per element and field: a 2-by-3 struct with 4 fields gets 24, and field 1 of
  // element 2 sits at 2 * 4 + 1 = 9.
  array->slots.assign(elementCount(array) * array->fieldNames.size(), nullptr);
  return array;
}

}  // namespace

mxArray* mxCreateDoubleScalar(double value) {
  mxArray* array = mxCreateDoubleMatrix(1, 1, mxREAL);
  *reinterpret_cast<double*>(array->real.data()) = value;
  return array;
}

mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity) {
  const mwSize dims[2] = {m, n};
  return newArray(mxDOUBLE_CLASS, 2, dims, complexity == mxCOMPLEX);
}

mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID classId,
                              mxComplexity complexity) {
  bool numeric = refhost::detail::isNumericClass(classId);
  // Both checks precede the allocation. Logical and char are accepted, but just as real arrays.
  if (!numeric && classId != mxLOGICAL_CLASS && classId != mxCHAR_CLASS) {
    invalidCreation("MATLAB:mxCreateNumericArray:invalidClass",
                    "The class of a numeric array must be numeric, logical or char.");
  }
  if (!numeric && complexity == mxCOMPLEX) {
    invalidCreation("MATLAB:mxCreateNumericArray:complexNotNumeric",
                    "Only numeric arrays can be complex.");
  }
  return newArray(classId, ndim, dims, complexity == mxCOMPLEX);
}

// Goes through mxCreateNumericArray rather than newArray so that the class and complexity checks
// apply here too.
mxArray* mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID classId, mxComplexity complexity) {
  const mwSize dims[2] = {m, n};
  return mxCreateNumericArray(2, dims, classId, complexity);
}

mxArray* mxCreateLogicalScalar(bool value) {
  const mwSize dims[2] = {1, 1};
  mxArray* array = newArray(mxLOGICAL_CLASS, 2, dims);
  *reinterpret_cast<std::uint8_t*>(array->real.data()) = value ? 1 : 0;
  return array;
}

mxArray* mxCreateCharArray(mwSize ndim, const mwSize* dims) {
  return newArray(mxCHAR_CLASS, ndim, dims);
}

mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int fieldCount, const char** fieldNames) {
  const mwSize dims[2] = {m, n};
  return createStruct(2, dims, fieldCount, fieldNames);
}

mxArray* mxCreateStructArray(mwSize ndim, const mwSize* dims, int fieldCount,
                             const char** fieldNames) {
  return createStruct(ndim, dims, fieldCount, fieldNames);
}

mxArray* mxCreateCellMatrix(mwSize m, mwSize n) {
  const mwSize dims[2] = {m, n};
  return newArray(mxCELL_CLASS, 2, dims);
}

// Null gives the unknown class, and a reference gives the class of the array it designates. The
// class predicates and mxGetPr inherit both behaviours by asking here.
mxClassID mxGetClassID(const mxArray* array) {
  return array == nullptr ? mxUNKNOWN_CLASS : seen(array)->classId;
}

const char* mxArrayClassIDName(mxClassID classId) { return standardClassIdName(classId); }

const char* mxGetClassName(const mxArray* array) {
  if (array == nullptr) return "unknown";
  const mxArray* a = seen(array);
  // An object answers its own class name. The pointer goes into the array's string, so it lasts no
  // longer than the array.
  if (a->classId == mxOBJECT_CLASS) return a->className.c_str();
  const char* name = mxArrayClassIDName(a->classId);
  return name != nullptr ? name : "unknown";
}

bool mxIsComplex(const mxArray* array) { return array != nullptr && seen(array)->complex; }
bool mxIsNumeric(const mxArray* array) {
  return array != nullptr && refhost::detail::isNumericClass(seen(array)->classId);
}
bool mxIsLogical(const mxArray* array) { return mxGetClassID(array) == mxLOGICAL_CLASS; }
bool mxIsChar(const mxArray* array) { return mxGetClassID(array) == mxCHAR_CLASS; }
bool mxIsSparse(const mxArray* array) { return array != nullptr && seen(array)->sparse; }
bool mxIsStruct(const mxArray* array) { return mxGetClassID(array) == mxSTRUCT_CLASS; }
bool mxIsCell(const mxArray* array) { return mxGetClassID(array) == mxCELL_CLASS; }
bool mxIsEmpty(const mxArray* array) { return mxGetNumberOfElements(array) == 0; }

mwSize mxGetNumberOfDimensions(const mxArray* array) {
  return array == nullptr ? 0 : seen(array)->dims.size();
}
// Points into the array's own vector: the caller must not free it or use it after the array is
// destroyed.
const mwSize* mxGetDimensions(const mxArray* array) {
  return array == nullptr ? nullptr : seen(array)->dims.data();
}
std::size_t mxGetNumberOfElements(const mxArray* array) {
  return array == nullptr ? 0 : elementCount(seen(array));
}
std::size_t mxGetElementSize(const mxArray* array) {
  return refhost::detail::elementSize(mxGetClassID(array));
}
// Indexing the first size needs no check, since normalizedDims keeps at least two.
std::size_t mxGetM(const mxArray* array) { return array == nullptr ? 0 : seen(array)->dims[0]; }
// Folds every dimension after the first into the column count: a 2-by-3-by-4 array answers 12.
std::size_t mxGetN(const mxArray* array) {
  if (array == nullptr) return 0;
  const mxArray* a = seen(array);
  std::size_t n = 1;
  for (std::size_t d = 1; d < a->dims.size(); ++d) n *= a->dims[d];
  return n;
}

double* mxGetPr(const mxArray* array) {
  if (mxGetClassID(array) != mxDOUBLE_CLASS) return nullptr;
  return static_cast<double*>(mxGetData(array));
}
double* mxGetPi(const mxArray* array) {
  if (mxGetClassID(array) != mxDOUBLE_CLASS) return nullptr;
  return static_cast<double*>(mxGetImagData(array));
}
// For a reference this is the target's storage, so writing through it changes the designated
// array. Arrays without element words, such as empty ones, cells and structs, answer null.
void* mxGetData(const mxArray* array) {
  if (array == nullptr) return nullptr;
  mxArray* a = refhost::detail::seenMutable(array);
  return a->real.empty() ? nullptr : a->real.data();
}
void* mxGetImagData(const mxArray* array) {
  if (array == nullptr) return nullptr;
  mxArray* a = refhost::detail::seenMutable(array);
  return a->imag.empty() ? nullptr : a->imag.data();
}

// Reads the real part of the first element. Null, empty arrays and classes without element storage
// all answer 0.0.
double mxGetScalar(const mxArray* array) {
  if (array == nullptr) return 0.0;
  const mxArray* a = seen(array);
  if (elementCount(a) == 0 || a->real.empty()) return 0.0;
  return elementValue(a, 0, false);
}

void mxDestroyArray(mxArray* array) {
  if (array == nullptr) return;
  // Must come before `owner` is read, since a dead handle may not be dereferenced. The handle
  // itself is tested and destroyed, not the target of a reference.
  if (!refhost::detail::isLive(array)) refhost::detail::invalidHandle("mxDestroyArray", array);
  // a value destroyed while a container holds it leaves an empty slot, never a dangling one
  if (mxArray* owner = array->owner) {
    for (mxArray*& slot : owner->slots) {
      if (slot == array) slot = nullptr;
    }
    if (owner->wrapped == array) owner->wrapped = nullptr;
  }
  refhost::detail::destroyTree(array);
}

namespace {

// References are resolved at each level, so the copy holds real arrays in their place. Every node
// goes through newArray: it counts as an allocation, may fail, and belongs to the current frame.
// Owner and persistence are not copied from the source.
mxArray* duplicateTree(const mxArray* source) {
  const mxArray* s = seen(source);
  mxArray* copy = newArray(s->classId, s->dims.size(), s->dims.data(), s->complex);
  try {
    copy->sparse = s->sparse;
    copy->real = s->real;
    copy->imag = s->imag;
    copy->fieldNames = s->fieldNames;
    copy->className = s->className;
    copy->functionName = s->functionName;
    copy->enumeration = s->enumeration;
    // All slots start null, so if a later element fails, destroyTree meets nothing but finished
    // copies and nulls.
    copy->slots.assign(s->slots.size(), nullptr);
    for (std::size_t i = 0; i < s->slots.size(); ++i) {
      if (s->slots[i] == nullptr) continue;
      copy->slots[i] = duplicateTree(s->slots[i]);
      copy->slots[i]->owner = copy;
    }
    if (s->wrapped != nullptr) {
      copy->wrapped = duplicateTree(s->wrapped);
      copy->wrapped->owner = copy;
    }
  } catch (const refhost::MatlabError&) {
    // Frees the partial copy with the children already attached; in a nested call, the rethrow
    // lets each outer level do the same with its own.
    refhost::detail::destroyTree(copy);
    throw;
  } catch (const std::bad_alloc&) {
    // The vector and string copies above raise bad_alloc directly; after the cleanup it becomes
    // the host's own out-of-memory error.
    refhost::detail::destroyTree(copy);
    refhost::detail::outOfMemory();
  }
  return copy;
}

}  // namespace

mxArray* mxDuplicateArray(const mxArray* array) {
  if (array == nullptr) return nullptr;
  return duplicateTree(array);
}

}  // namespace host

namespace refhost {

using host::mxArray;

// Sets the flag on the designated array when given a reference, yet returns the handle it was
// passed. The elements are not moved, and null is refused with the same error as a wrong class or
// shape.
host::mxArray* makeSparse(mxArray* array) {
  mxArray* a = detail::seenMutable(array);
  if (a == nullptr || a->dims.size() != 2 ||
      (a->classId != host::mxDOUBLE_CLASS && a->classId != host::mxLOGICAL_CLASS)) {
    throw MatlabError("MATLAB:sparse:invalidArray",
                      "Only two-dimensional double and logical arrays can be sparse.");
  }
  a->sparse = true;
  return array;
}

// The object takes `value` over, and null is allowed. It is created first, so if that allocation
// fails `value` still belongs to whoever held it.
mxArray* createObject(const std::string& className, mxArray* value) {
  const host::mwSize dims[2] = {1, 1};
  mxArray* object = detail::newArray(host::mxOBJECT_CLASS, 2, dims);
  object->className = className;
  object->wrapped = value;
  detail::adopt(object, value);
  return object;
}

// The answer remains owned by the object and is not a copy. Null means no wrapped value or an
// array that is not an object.
mxArray* objectValue(const mxArray* object) {
  const mxArray* a = detail::seen(object);
  if (a == nullptr || a->classId != host::mxOBJECT_CLASS) return nullptr;
  return a->wrapped;
}

// An enumeration value is an object with a flag set, so mxGetClassName answers its class name and
// objectValue its underlying array.
mxArray* createEnumeration(const std::string& className, mxArray* underlying) {
  mxArray* value = createObject(className, underlying);
  value->enumeration = true;
  return value;
}

mxArray* createFunctionHandle(const std::string& functionName) {
  const host::mwSize dims[2] = {1, 1};
  mxArray* handle = detail::newArray(host::mxFUNCTION_CLASS, 2, dims);
  handle->className = "function_handle";
  handle->functionName = functionName;
  return handle;
}

// Null and arrays of another class answer an empty name instead of an error.
std::string functionHandleName(const mxArray* handle) {
  const mxArray* a = detail::seen(handle);
  if (a == nullptr || a->classId != host::mxFUNCTION_CLASS) return "";
  return a->functionName;
}

// Contained values count too: a cell holding two plain arrays adds three.
int liveArrays() { return detail::liveArrayCount(); }

}  // namespace refhost

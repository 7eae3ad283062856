// Data type and DWork registration: Stateflow's description of a chart's work vectors into the
// block's work-vector records and Simulink's type registry; the names they own.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bridge/error_trap.h"
#include "bridge/integer_conversion.h"
#include "bridge/matlab_call.h"
#include "sfunction/array_elements.h"
#include "sfunction/sfunction.h"

namespace quarvelin {
namespace {

constexpr std::size_t kTypeNameSize = 127;  // 126 characters
constexpr int kNoType = -10;                // what the type services answer when they fail
constexpr int kResolveTypeName = 101;       // host service: resolve a type name
constexpr int kSetRequiredStackSize = 203;  // host service: the chart's stack size

struct BuiltInType {
  const char* name;
  int id;
};

constexpr BuiltInType kBuiltInTypes[] = {
    {"double", 0}, {"single", 1}, {"int8", 2},   {"uint8", 3},   {"int16", 4},
    {"uint16", 5}, {"int32", 6},  {"uint32", 7}, {"boolean", 8}, {"vector_of_void_pointers", 11},
};

bool generatesCode(host::SimBlock* block) {
  return host::isCodeGeneration(block) || host::isExternalMode(block);
}

// Text field `name` of element `index` into `buffer` (zero-filled first): "" when missing.
void readTextField(const host::mxArray* description, std::size_t index, const char* name,
                   char* buffer, std::size_t size) {
  std::memset(buffer, 0, size);
  const host::mxArray* value = host::mxGetField(description, static_cast<host::mwIndex>(index), name);
  if (value != nullptr) host::mxGetString(value, buffer, static_cast<host::mwSize>(size));
}

// The work vector's width: the product of its "size" elements; 1 for a missing or empty size.
std::uint32_t widthOf(const host::mxArray* description, std::size_t index) {
  const host::mxArray* size = host::mxGetField(description, static_cast<host::mwIndex>(index), "size");
  std::uint32_t width = 1;
  if (size == nullptr) return width;
  const std::size_t count = host::mxGetNumberOfElements(size);
  for (std::size_t k = 0; k < count; ++k) width *= uintElement(size, k);
  return width;
}

// A named type's identifier: the host's type-name service, then the registry's lookup, then a
// new registration (with its size while generating code). kNoType when nothing resolves it.
int resolveNamedType(host::SimBlock* block, const char* name, bool gen,
                     const host::mxArray* description, std::size_t index) {
  if (host::hasHostService(block)) {
    host::TypeNameQuery query{name, kNoType};
    host::hostService(block, kResolveTypeName, 0, &query);
    if (query.typeId >= 0) return query.typeId;
  }
  int id = host::lookupTypeId(block, name);
  if (id >= 0) return id;
  id = host::registerTypeName(block, name);
  if (id == kNoType) return kNoType;
  if (gen) host::setTypeSize(block, id, static_cast<int>(uintField(description, index, "typeSize")));
  return id;
}

// The type identifier of a work vector's type name; kNoType for a named type nothing resolves.
// Clears the upload flag of fixed-point and named types while generating code.
int typeIdOf(host::SimBlock* block, const char* name, bool gen, bool records,
             const host::mxArray* description, std::size_t index) {
  for (const BuiltInType& builtIn : kBuiltInTypes)
    if (std::strcmp(name, builtIn.name) == 0) return builtIn.id;
  int id;
  if (std::strcmp(name, "fixpt") == 0) {
    id = host::ssRegisterDataTypeFxpFSlopeFixExpBias(
        block, intField(description, index, "isSigned"), intField(description, index, "wordLength"),
        numericField(description, index, "slope"), intField(description, index, "exponent"),
        numericField(description, index, "bias"), 0);
  } else {
    id = resolveNamedType(block, name, gen, description, index);
    if (id == kNoType) return kNoType;
  }
  if (gen && records) host::setDWorkUploadFlag(block, static_cast<int>(index), false);
  return id;
}

// Frees and clears the names that the block's work vectors from `first` on hold.
void freeNamesFrom(host::SimBlock* block, int first) {
  const int count = host::dworkCount(block);
  for (int i = first; i < count; ++i) {
    char* name = host::dworkName(block, i);
    if (name == nullptr) continue;
    host::setDWorkName(block, i, nullptr);
    host::mxFree(name);
  }
}

// Stores the work vector's code-generation name (a persistent copy owned by the block), after
// freeing the name a previous set-up stored.
void storeName(host::SimBlock* block, int index, const host::mxArray* varName) {
  char* previous = host::dworkName(block, index);
  if (previous != nullptr) {
    host::setDWorkName(block, index, nullptr);
    host::mxFree(previous);
  }
  char* name = varName != nullptr ? host::mxArrayToString(varName) : nullptr;
  // a text that cannot be copied means the memory ran out: never a work vector without its name
  if (name == nullptr && varName != nullptr && host::mxIsChar(varName))
    raiseError("Could not allocate memory for the name of work vector %d.", index);
  if (name != nullptr) host::mexMakeMemoryPersistent(name);
  host::setDWorkName(block, index, name);
}

// Registers the described work vectors. Answers true, or false with the name of the type that
// could not be registered in `failedType`; the work vectors before it stay registered.
bool registerWorkVectors(host::SimBlock* block, const host::mxArray* description,
                         char* failedType, std::size_t failedTypeSize) {
  if (description == nullptr || !host::mxIsStruct(description)) return true;
  const bool gen = generatesCode(block);
  const bool records = host::hasDWorkInfo(block);
  const std::size_t count = host::mxGetNumberOfElements(description);
  if (count == 0) return true;
  if (records) {
    // a repeated set-up with fewer work vectors gives up the names of those it drops
    freeNamesFrom(block, static_cast<int>(count));
    host::setDWorkCount(block, static_cast<int>(count));
  }
  for (std::size_t i = 0; i < count; ++i) {
    const int index = static_cast<int>(i);
    // width, then the upload flag, which a fixed-point or named type clears again
    if (records) host::setDWorkWidth(block, index, static_cast<int>(widthOf(description, i)));
    if (gen && records && uintField(description, i, "extModeUpload") != 0)
      host::setDWorkUploadFlag(block, index, true);

    // the type
    char typeName[kTypeNameSize];
    readTextField(description, i, "type", typeName, sizeof typeName);
    const int typeId = typeIdOf(block, typeName, gen, records, description, i);
    if (typeId == kNoType) {
      std::snprintf(failedType, failedTypeSize, "%s", typeName);
      return false;
    }
    if (!records) continue;
    host::setDWorkDataType(block, index, typeId);
    if (uintField(description, i, "isComplex") != 0) host::setDWorkComplex(block, index, true);

    // what generated code needs
    if (!gen) continue;
    storeName(block, index, host::mxGetField(description, i, "varName"));
    host::setDWorkResolve(block, index, uintField(description, i, "resolveToSignalObject") != 0 ? 1 : 2);
    const std::int32_t bitWidth = intField(description, i, "bitWidth");
    if (bitWidth > 0) host::setDWorkBitWidth(block, index, bitWidth);
  }
  return true;
}

[[noreturn]] void raiseTypeFailure(const char* typeName) {
  raiseError("Failed to register type '%s' with Simulink.", typeName);
}

// The struct {ptr: [low word; high word] of the block's address} that names the block to "sf".
host::mxArray* blockPointerStruct(host::SimBlock* block) {
  const char* fieldNames[1] = {"ptr"};
  host::mxArray* pointer = host::mxCreateStructMatrix(1, 1, 1, fieldNames);
  host::mxArray* words = host::mxCreateNumericMatrix(2, 1, host::mxUINT32_CLASS, host::mxREAL);
  const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(block));
  auto* data = static_cast<std::uint32_t*>(host::mxGetData(words));
  data[0] = static_cast<std::uint32_t>(address & 0xFFFFFFFFu);
  data[1] = static_cast<std::uint32_t>(address >> 32);
  host::mxSetField(pointer, 0, "ptr", words);
  return pointer;
}

}  // namespace

// Registers the work vectors of `dworkDescription` (a struct array, still the caller's) and their
// data types. Raises "Failed to register type '%s' with Simulink." for a named type that nothing
// resolves; the work vectors before it stay registered.
void registerDWorks(host::SimBlock* block, const host::mxArray* dworkDescription) {
  char failedType[kTypeNameSize];
  if (!registerWorkVectors(block, dworkDescription, failedType, sizeof failedType))
    raiseTypeFailure(failedType);
}

// Registers the chart's work vectors as its optimization information describes them, tells
// Stateflow which block owns the machine-parented data, and, while generating code, passes the
// chart's required stack size to the host.
void registerMachineParentedDWorks(host::SimBlock* block, const char* chartKey,
                                   host::mxArray* info, std::uint32_t chartFileNumber) {
  // the chart's own work vectors
  host::mxArray* dworkInfo = queryOptimizationArray(block, chartKey, info, chartFileNumber, "dworkInfo");
  if (dworkInfo != nullptr) {
    char failedType[kTypeNameSize];
    const bool registered = registerWorkVectors(block, dworkInfo, failedType, sizeof failedType);
    host::mxDestroyArray(dworkInfo);
    if (!registered) raiseTypeFailure(failedType);
  }

  // the machine-parented data and the block that owns them
  host::mxArray* machineData = queryOptimizationArray(nullptr, chartKey, info, 0, "machineDataVarInfo");
  if (machineData == nullptr) machineData = host::mxCreateDoubleMatrix(0, 0, host::mxREAL);
  host::mxArray* inputs[3] = {host::mxCreateString("RegisterMachineParentedDataDwork"),
                              blockPointerStruct(block), machineData};
  host::mxArray* noResult[1] = {nullptr};
  callMatlabTrapped(0, noResult, 3, inputs, "sf");
  for (host::mxArray* input : inputs) host::mxDestroyArray(input);
  if (noResult[0] != nullptr) host::mxDestroyArray(noResult[0]);

  // the stack size that generated code needs
  if (!generatesCode(block)) return;
  host::mxArray* stackSize =
      queryOptimizationArray(block, chartKey, info, chartFileNumber, "requiredStackSize");
  if (stackSize == nullptr) return;
  if (host::hasHostService(block))
    host::hostService(block, kSetRequiredStackSize, toInt32(numericElement(stackSize, 0)), nullptr);
  host::mxDestroyArray(stackSize);
}

// Frees the work-vector names that code generation stored in the block and clears them.
void releaseDWorkNames(host::SimBlock* block) {
  if (!generatesCode(block) || !host::hasDWorkInfo(block)) return;
  freeNamesFrom(block, 0);
}

}  // namespace quarvelin

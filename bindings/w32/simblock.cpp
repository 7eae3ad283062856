// The seam's block operations on the platform binding's block record (block_record.h).
#include "host/simblock.h"

#include "bindings/w32/block_record.h"

namespace host {

namespace {

// Gives null for an index outside 0 to count - 1, which callers turn into a default answer or an
// ignored write. The ports pointer itself is not tested, so a positive count must come with an
// array.
platform::PortRecord* port(platform::PortRecord* ports, int count, int index) {
  return index >= 0 && index < count ? &ports[index] : nullptr;
}
// The common gate of the work vector accessors: null when the block has no work vector table, the
// table has no records yet, or the index is out of range.
platform::DWorkRecord* dwork(SimBlock* block, int index) {
  platform::DWorkInfo* info = block->dworkInfo;
  if (info == nullptr || info->records == nullptr || index < 0 || index >= info->count) return nullptr;
  return &info->records[index];
}
// Replaces only the bits under mask and keeps the rest: flags 0xF with mask 0x6 and bits 0x2
// become 0x9 | 0x2 = 0xB. Bits outside mask are dropped, so a too wide value cannot disturb
// neighbouring flags.
void setPortFlag(platform::PortRecord* record, std::uint32_t mask, std::uint32_t bits) {
  if (record != nullptr) record->flags = (record->flags & ~mask) | (bits & mask);
}

}  // namespace

// --- naming and error status
const char* sfunctionName(SimBlock* block) { return block->sfunctionName; }
const char* blockPath(SimBlock* block) { return block->path; }
// A block without a root pointer is its own root, so the result is null only if block is.
SimBlock* rootBlock(SimBlock* block) { return block->root != nullptr ? block->root : block; }
// Only the pointer is stored, so the text must stay alive as long as the status may be read; a
// local buffer would dangle. The pending bit is cleared in the same step, also when text is null.
void setErrorStatus(SimBlock* block, const char* text) {
  block->errorStatus = text;
  block->hostFlags &= ~platform::kHostFlagErrorStatusPending;
}

// --- host services
bool hasHostService(SimBlock* block) { return block->hostService != nullptr; }
// Answers 0 when the block has no service, which looks the same as a service that returned 0; ask
// hasHostService where the difference matters.
int hostService(SimBlock* block, int code, int value, void* pointer) {
  return block->hostService != nullptr ? block->hostService(block, code, value, pointer) : 0;
}
// The handle comes back through the pointer, not the result, which is ignored. If no service is
// there to write it, the answer stays 0.0.
double blockHandle(SimBlock* block) {
  double handle = 0.0;
  hostService(block, 21, 0, &handle);
  return handle;
}

// --- time and mode
double currentTime(SimBlock* block) { return block->currentTime; }
// Both conditions must hold: run mode 2 with build kind 3 is code generation, while run mode 2
// with build kind 2 is not, nor is build kind 3 in another run mode.
bool isCodeGeneration(SimBlock* block) {
  return block->runMode == 2 &&
         (block->buildKind == 1 || block->buildKind == 3 || block->buildKind == 4);
}
bool isExternalMode(SimBlock* block) { return block->runMode == 3; }
bool isMajorTimeStep(SimBlock* block) { return block->majorTimeStep != 0; }
double stepStartTime(SimBlock* block) { return block->stepStartTime; }
// Out of range indexes and a missing table give -1.0 rather than an error.
double sampleTime(SimBlock* block, int index) {
  if (block->sampleTimes == nullptr || index < 0 || index >= block->sampleTimeCount) return -1.0;
  return block->sampleTimes[index];
}
// Only raises the flag; control returns to the caller, which has to stop by itself.
void setFatalErrorFlag(SimBlock* block) { block->fatalError = 1; }
std::uint32_t hostFlags(SimBlock* block) { return block->hostFlags; }

// --- ports
int inputPortCount(SimBlock* block) { return block->inputPortCount; }
int outputPortCount(SimBlock* block) { return block->outputPortCount; }
// Null either for a bad index or for a port whose signal is not set, so callers must test before
// reading.
double* inputPortSignal(SimBlock* block, int index) {
  platform::PortRecord* record = port(block->inputPorts, block->inputPortCount, index);
  return record != nullptr ? record->signal : nullptr;
}
double* outputPortSignal(SimBlock* block, int index) {
  platform::PortRecord* record = port(block->outputPorts, block->outputPortCount, index);
  return record != nullptr ? record->signal : nullptr;
}
// The bits are returned where they lie in the flag word, not shifted down, so the value can go
// straight back into setInputPortOptimFlags.
unsigned inputPortOptimFlags(SimBlock* block, int index) {
  platform::PortRecord* record = port(block->inputPorts, block->inputPortCount, index);
  return record != nullptr ? record->flags & platform::kPortOptimFlagsMask : 0;
}
// Other flags of the port, such as direct feed-through, survive because the mask limits the write.
// A bad index is ignored.
void setInputPortOptimFlags(SimBlock* block, int index, unsigned value) {
  setPortFlag(port(block->inputPorts, block->inputPortCount, index), platform::kPortOptimFlagsMask,
              value);
}
unsigned outputPortOptimFlags(SimBlock* block, int index) {
  platform::PortRecord* record = port(block->outputPorts, block->outputPortCount, index);
  return record != nullptr ? record->flags & platform::kPortOptimFlagsMask : 0;
}
void setOutputPortOptimFlags(SimBlock* block, int index, unsigned value) {
  setPortFlag(port(block->outputPorts, block->outputPortCount, index),
              platform::kPortOptimFlagsMask, value);
}
bool inputPortExpressionable(SimBlock* block, int index) {
  platform::PortRecord* record = port(block->inputPorts, block->inputPortCount, index);
  return record != nullptr && (record->flags & platform::kPortExpressionable) != 0;
}
// The bool is turned into the full mask or zero, since setPortFlag expects bits already in place.
void setInputPortExpressionable(SimBlock* block, int index, bool value) {
  setPortFlag(port(block->inputPorts, block->inputPortCount, index), platform::kPortExpressionable,
              value ? platform::kPortExpressionable : 0);
}
// A port that does not exist answers false, just like one without feed-through.
bool inputPortDirectFeedThrough(SimBlock* block, int index) {
  platform::PortRecord* record = port(block->inputPorts, block->inputPortCount, index);
  return record != nullptr && (record->flags & platform::kPortDirectFeedThrough) != 0;
}

// --- arguments of port methods
int methodPortIndex(SimBlock* block) { return block->method.portIndex; }
int proposedPortValue(SimBlock* block) { return block->method.proposedValue; }
// Points at the dimensions held by the method arguments, not at a copy, so read them before those
// arguments change.
const int* proposedDimensions(SimBlock* block) { return block->method.proposedDimensions; }
// Both pointers are written without a test, so a caller wanting just one value must still supply
// two.
void proposedSampleTime(SimBlock* block, double* period, double* offset) {
  *period = block->method.proposedPeriod;
  *offset = block->method.proposedOffset;
}

// --- parameters
int dialogParameterCount(SimBlock* block) { return block->dialogParameterCount; }
// Null when the table is missing or the index is outside the dialog parameter count. The array
// stays the block's, hence the const.
const mxArray* dialogParameter(SimBlock* block, int index) {
  if (block->dialogParameters == nullptr || index < 0 || index >= block->dialogParameterCount)
    return nullptr;
  return block->dialogParameters[index];
}
int runTimeParameterCount(SimBlock* block) { return block->runTimeParameterCount; }
// Reads as "nothing to update" when the table is missing or the index is out of range.
bool runTimeParameterNeedsUpdate(SimBlock* block, int index) {
  if (block->runTimeParameterNeedsUpdate == nullptr || index < 0 ||
      index >= block->runTimeParameterCount)
    return false;
  return block->runTimeParameterNeedsUpdate[index] != 0;
}

// --- module data on the block
void* userData(SimBlock* block) { return block->userData; }
void setUserData(SimBlock* block, void* data) { block->userData = data; }
// There are four checksum words, k from 0 to 3; any other k is ignored without a sign to the
// caller.
void setChecksum(SimBlock* block, int k, std::uint32_t value) {
  if (k >= 0 && k < 4) block->checksums[k] = value;
}
std::uint32_t options(SimBlock* block) { return block->options; }
void setOptions(SimBlock* block, std::uint32_t value) { block->options = value; }
std::uint32_t blockFlags(SimBlock* block) { return block->blockFlags; }
void setBlockFlags(SimBlock* block, std::uint32_t value) { block->blockFlags = value; }
int instanceSupportWord(SimBlock* block) { return block->instanceSupportWord; }
mxArray* simStateSlot(SimBlock* block) { return block->simState; }
void setSimStateSlot(SimBlock* block, mxArray* state) { block->simState = state; }
// Gives the block's own method table, so handlers stored through this pointer take effect on the
// block directly.
BlockMethods* blockMethods(SimBlock* block) { return &block->methods; }

// --- type registry
int lookupTypeId(SimBlock* block, const char* name) {
  // Both the registry and its single entry may be absent. The failure value is then returned
  // without a call, so callers must compare against it before using the id.
  platform::TypeRegistry* types = block->typeRegistry;
  if (types == nullptr || types->lookupTypeId == nullptr) return platform::kTypeRegistryFailure;
  return types->lookupTypeId(types->registry, name);
}
int registerTypeName(SimBlock* block, const char* name) {
  platform::TypeRegistry* types = block->typeRegistry;
  if (types == nullptr || types->registerTypeName == nullptr)
    return platform::kTypeRegistryFailure;
  return types->registerTypeName(types->registry, name);
}
// Takes an id obtained from the registry, so registration or lookup has to succeed first.
int setTypeSize(SimBlock* block, int typeId, int size) {
  platform::TypeRegistry* types = block->typeRegistry;
  if (types == nullptr || types->setTypeSize == nullptr) return platform::kTypeRegistryFailure;
  return types->setTypeSize(types->registry, typeId, size);
}
// (ssRegisterDataTypeFxpFSlopeFixExpBias is the platform's libfixedpoint entry: forwarders.cpp)

// --- work vectors
bool hasDWorkInfo(SimBlock* block) { return block->dworkInfo != nullptr; }
// Leaves the counting to the record's own setCount. It must come before the setters below, which
// ignore an index that is not under the current count.
void setDWorkCount(SimBlock* block, int count) {
  platform::DWorkInfo* info = block->dworkInfo;
  if (info != nullptr && info->setCount != nullptr) info->setCount(block, count);
}
int dworkCount(SimBlock* block) {
  return block->dworkInfo != nullptr ? block->dworkInfo->count : 0;
}
// The write is dropped silently when dwork finds no record; the same holds for the other work
// vector setters.
void setDWorkWidth(SimBlock* block, int index, int width) {
  if (platform::DWorkRecord* record = dwork(block, index)) record->width = width;
}
void setDWorkDataType(SimBlock* block, int index, int typeId) {
  if (platform::DWorkRecord* record = dwork(block, index)) record->dataTypeId = typeId;
}
void setDWorkComplex(SimBlock* block, int index, bool complex) {
  if (platform::DWorkRecord* record = dwork(block, index)) record->complex = complex ? 1 : 0;
}
// Stores the pointer without copying, so the characters must outlive the record's use of them.
void setDWorkName(SimBlock* block, int index, char* name) {
  if (platform::DWorkRecord* record = dwork(block, index)) record->name = name;
}
char* dworkName(SimBlock* block, int index) {
  platform::DWorkRecord* record = dwork(block, index);
  return record != nullptr ? record->name : nullptr;
}
// Sets or clears the upload bit alone, leaving the resolve setting in the same flag word
// untouched.
void setDWorkUploadFlag(SimBlock* block, int index, bool upload) {
  if (platform::DWorkRecord* record = dwork(block, index))
    record->flags = upload ? record->flags | platform::kDWorkUpload
                           : record->flags & ~platform::kDWorkUpload;
}
bool dworkUploadFlag(SimBlock* block, int index) {
  platform::DWorkRecord* record = dwork(block, index);
  return record != nullptr && (record->flags & platform::kDWorkUpload) != 0;
}
// Clears the old setting, then shifts the new one into its field. The cast to unsigned keeps the
// shift well defined for negative settings, and the final mask cuts off bits that do not fit: with
// a two-bit field, setting 5 (binary 101) would be stored as 1.
void setDWorkResolve(SimBlock* block, int index, int setting) {
  if (platform::DWorkRecord* record = dwork(block, index))
    record->flags = (record->flags & ~platform::kDWorkResolveMask) |
                    ((static_cast<std::uint32_t>(setting) << platform::kDWorkResolveShift) &
                     platform::kDWorkResolveMask);
}
void setDWorkBitWidth(SimBlock* block, int index, int bitWidth) {
  if (platform::DWorkRecord* record = dwork(block, index)) record->bitWidth = bitWidth;
}

// --- the code-generation record writer
bool hasRtwWriter(SimBlock* block) { return block->rtwWriter != nullptr; }
int rtwWriter(SimBlock* block, int valueType, const char* name, const void* value, int dataType,
              int rows, int columns) {
  // Without a writer nothing is written and 0 comes back, so use hasRtwWriter first to tell this
  // from a writer that answered 0.
  if (block->rtwWriter == nullptr) return 0;
  // The writer is called with its stored handle, not with the block.
  return block->rtwWriter(block->rtwWriterHandle, valueType, name, value, dataType, rows, columns);
}

}  // namespace host

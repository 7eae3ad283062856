// The SimBlock operations of host/simblock.h, answered from the reference block's state.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "simhost/block_state.h"

using refhost::BlockState;
using refhost::stateOf;

namespace host {

namespace {

// Kept cold and out of line so that the inlined null check in stateFor stays small in each
// operation.
[[noreturn, gnu::cold, gnu::noinline]] void abortWithoutBlock() {
  std::fprintf(stderr, "reference host: a block operation received no block\n");
  std::abort();
}

// The state of a block record; a null record is a host fault nobody can record, so it aborts.
inline BlockState& stateFor(SimBlock* block) {
  BlockState* state = stateOf(block);
  if (!state) [[unlikely]]
    abortWithoutBlock();
  return *state;
}

// Records the fault and returns, so the caller goes on with its own fallback, such as a null
// pointer or 0. A message reads "inputPortSignal: index 3 out of range".
[[gnu::cold, gnu::noinline]] void recordOutOfRange(BlockState& s, int index, const char* what) {
  s.fault(std::string(what) + ": index " + std::to_string(index) + " out of range");
}

// Whether `index` addresses one of `size` elements; a fault is recorded when it does not (out
// of line: the ports' signals are asked for on every output call).
inline bool inRange(BlockState& s, int index, std::size_t size, const char* what) {
  if (index >= 0 && static_cast<std::size_t>(index) < size) [[likely]]
    return true;
  recordOutOfRange(s, index, what);
  return false;
}

// The common guard of the work-vector operations: it records a fault and gives null when the block
// has no such information or the index is outside the count. The pointer leads into the vector, so
// a later setDWorkCount may invalidate it.
refhost::DWorkRecord* dwork(SimBlock* block, int index, const char* what) {
  BlockState& s = stateFor(block);
  if (!s.config.dworkInfo) {
    s.fault(std::string(what) + ": the block has no work-vector information");
    return nullptr;
  }
  if (!inRange(s, index, s.dworks.size(), what)) return nullptr;
  return &s.dworks[index];
}

// Turns the argument into text at the time of the request, because the record it points to may be
// gone when a test reads the log. The code alone decides how the pointer is read, so code and
// pointer type must match.
std::string renderServicePointer(int code, void* pointer) {
  // For code 152 a null is meaningful, as it empties the state slot, so it is logged as a word;
  // for other codes it leaves the text empty.
  if (!pointer) return code == 152 ? "null" : "";
  switch (code) {
    case 32: {
      const auto* record = static_cast<const RunTimeParameterRecord*>(pointer);
      return "dialogIndex=" + std::to_string(record->dialogIndex) +
             " runTimeIndex=" + std::to_string(record->runTimeIndex) +
             " name=" + (record->name ? record->name : "") +
             " dataTypeId=" + std::to_string(record->dataTypeId);
    }
    case 101: {
      const auto* query = static_cast<const TypeNameQuery*>(pointer);
      return query->name ? query->name : "";
    }
    case 197:
      // Widened to an integer, so a byte of 1 is logged as "1" and not as a control character.
      return std::to_string(*static_cast<const unsigned char*>(pointer));
    case 152:
      return mxGetClassName(static_cast<const mxArray*>(pointer));
    // Here the pointer is a place for the answer, which hostService fills in only after the
    // request is logged, so its present content is not read.
    case 21:
      return "";
    default:
      return "pointer";
  }
}

}  // namespace

// --- naming and error status
const char* sfunctionName(SimBlock* block) { return stateFor(block).config.sfunctionName.c_str(); }
const char* blockPath(SimBlock* block) {
  BlockState& s = stateFor(block);
  // The root stands for the model, so it answers with the path up to the first slash:
  // "model/Sub/Chart" gives "model". A path without a slash is returned whole.
  if (block == &s.root) {
    const std::string& path = s.config.path;
    // Static so that the returned pointer outlives the call; the next root query on the same
    // thread overwrites it.
    static thread_local std::string model;
    model = path.substr(0, path.find('/'));
    return model.c_str();
  }
  return s.config.path.c_str();
}
SimBlock* rootBlock(SimBlock* block) { return stateFor(block).record.root; }
void setErrorStatus(SimBlock* block, const char* text) {
  // Called only for its check, which aborts on a null block before the record is written.
  stateFor(block);
  // Only the pointer is kept, so the text must stay alive until Block::call has copied it. The
  // status lands on the record passed in, and Block::call reports one left on the block itself as
  // a fault.
  block->errorStatus = text;
  // Clears one bit on this record alone: 0x1003 becomes 0x0003, and the flags of the other record
  // stay as they were.
  block->hostFlags &= ~0x1000u;
}

// --- host services
bool hasHostService(SimBlock* block) { return stateFor(block).config.hostServiceEntry; }

// Logs the request, looks up the configured answer, then carries out the effect the code has on
// the block. A configured answer changes only the return value, not the effect.
int hostService(SimBlock* block, int code, int value, void* pointer) {
  BlockState& s = stateFor(block);
  if (!s.config.hostServiceEntry) {
    s.fault("hostService " + std::to_string(code) + " on a block without a host service entry");
    return 0;
  }
  // The log is bounded; requests past the capacity are only counted, yet they are still carried
  // out and answered below.
  if (s.requests.size() < refhost::kRecordCapacity)
    s.requests.push_back({code, value, renderServicePointer(code, pointer)});
  else
    ++s.requestsDropped;
  auto configured = s.config.serviceAnswers.find(code);
  int answer = configured != s.config.serviceAnswers.end() ? configured->second : 0;
  switch (code) {
    case 0:
      s.runTimeParameterCount = value;
      break;
    case 21:
      if (pointer) *static_cast<double*>(pointer) = s.config.handle;
      break;
    case 101: {
      auto* query = static_cast<TypeNameQuery*>(pointer);
      if (!query) break;
      // An unknown or null name leaves typeId as the caller set it, so the caller can recognize a
      // failed lookup by its own starting value.
      if (query->name) {
        auto known = s.config.serviceTypeIds.find(query->name);
        if (known != s.config.serviceTypeIds.end()) query->typeId = known->second;
      }
      // Without a configured answer the type id is returned as well as stored: a name mapped to 12
      // gives 12 both ways.
      if (configured == s.config.serviceAnswers.end()) answer = query->typeId;
      break;
    }
    case 152: {
      auto* state = static_cast<mxArray*>(pointer);
      // The slot owns its array, so the previous one is destroyed, except when the same array is
      // handed in again.
      if (s.simStateSlot && s.simStateSlot != state) mxDestroyArray(s.simStateSlot);
      if (state) mexMakeArrayPersistent(state);
      s.simStateSlot = state;
      break;
    }
    default:
      break;
  }
  return answer;
}

double blockHandle(SimBlock* block) { return stateFor(block).config.handle; }

// --- time and mode
double currentTime(SimBlock* block) { return stateFor(block).currentTime; }
bool isCodeGeneration(SimBlock* block) {
  const auto& c = stateFor(block).config;
  // Both conditions must hold: run mode 2 with build kind 3 counts as code generation, run mode 2
  // with build kind 2 does not.
  return c.runMode == 2 && (c.buildKind == 1 || c.buildKind == 3 || c.buildKind == 4);
}
bool isExternalMode(SimBlock* block) { return stateFor(block).config.runMode == 3; }
bool isMajorTimeStep(SimBlock* block) { return stateFor(block).majorTimeStep; }
double stepStartTime(SimBlock* block) { return stateFor(block).stepStartTime; }
double sampleTime(SimBlock* block, int index) {
  BlockState& s = stateFor(block);
  // Another index is recorded as a fault but still gets the block's one sample time.
  if (index != 0) [[unlikely]]
    recordOutOfRange(s, index, "sampleTime");
  return s.config.sampleTime;
}
void setFatalErrorFlag(SimBlock* block) { stateFor(block).fatalError = true; }
std::uint32_t hostFlags(SimBlock* block) {
  // Aborts on a null block; the flags themselves come from the record passed in, so block and root
  // can answer differently.
  stateFor(block);
  return block->hostFlags;
}

// --- ports
int inputPortCount(SimBlock* block) { return static_cast<int>(stateFor(block).inputs.size()); }
int outputPortCount(SimBlock* block) { return static_cast<int>(stateFor(block).outputs.size()); }
double* inputPortSignal(SimBlock* block, int port) {
  BlockState& s = stateFor(block);
  if (!inRange(s, port, s.inputs.size(), "inputPortSignal")) return nullptr;
  const auto& has = s.config.inputHasSignal;
  // A port configured without a signal gives null with no fault, unlike a bad index. Ports beyond
  // the end of the configured list count as having one.
  if (static_cast<std::size_t>(port) < has.size() && !has[port]) return nullptr;
  // Points into the block's own storage, so values a test writes through Block::input are what the
  // module reads.
  return s.inputs[port].data();
}
double* outputPortSignal(SimBlock* block, int port) {
  BlockState& s = stateFor(block);
  if (!inRange(s, port, s.outputs.size(), "outputPortSignal")) return nullptr;
  const auto& has = s.config.outputHasSignal;
  // Same rule as for inputs: only an explicit false in the configuration withholds the signal.
  if (static_cast<std::size_t>(port) < has.size() && !has[port]) return nullptr;
  return s.outputs[port].data();
}
unsigned inputPortOptimFlags(SimBlock* block, int port) {
  BlockState& s = stateFor(block);
  return inRange(s, port, s.inputOptim.size(), "inputPortOptimFlags") ? s.inputOptim[port] : 0;
}
void setInputPortOptimFlags(SimBlock* block, int port, unsigned value) {
  BlockState& s = stateFor(block);
  // Only the low two bits are kept, so 7 reads back as 3.
  if (inRange(s, port, s.inputOptim.size(), "setInputPortOptimFlags")) s.inputOptim[port] = value & 3u;
}
unsigned outputPortOptimFlags(SimBlock* block, int port) {
  BlockState& s = stateFor(block);
  return inRange(s, port, s.outputOptim.size(), "outputPortOptimFlags") ? s.outputOptim[port] : 0;
}
void setOutputPortOptimFlags(SimBlock* block, int port, unsigned value) {
  BlockState& s = stateFor(block);
  if (inRange(s, port, s.outputOptim.size(), "setOutputPortOptimFlags")) s.outputOptim[port] = value & 3u;
}
bool inputPortExpressionable(SimBlock* block, int port) {
  BlockState& s = stateFor(block);
  return inRange(s, port, s.inputExpressionable.size(), "inputPortExpressionable") &&
         s.inputExpressionable[port];
}
void setInputPortExpressionable(SimBlock* block, int port, bool value) {
  BlockState& s = stateFor(block);
  if (inRange(s, port, s.inputExpressionable.size(), "setInputPortExpressionable"))
    s.inputExpressionable[port] = value;
}
bool inputPortDirectFeedThrough(SimBlock* block, int port) {
  BlockState& s = stateFor(block);
  if (!inRange(s, port, s.inputs.size(), "inputPortDirectFeedThrough")) return false;
  const auto& feed = s.config.inputDirectFeedThrough;
  // A port the configuration doesn't mention has direct feedthrough; only an explicit false turns
  // it off.
  return static_cast<std::size_t>(port) >= feed.size() || feed[port];
}

// --- arguments of port methods
int methodPortIndex(SimBlock* block) { return stateFor(block).methodPortIndex; }
int proposedPortValue(SimBlock* block) { return stateFor(block).proposedPortValue; }
const int* proposedDimensions(SimBlock* block) {
  BlockState& s = stateFor(block);
  // An empty list is reported as null, so callers have to test the pointer before reading
  // dimensions. It stays valid until setPortMethodArguments replaces the list.
  return s.proposedDimensions.empty() ? nullptr : s.proposedDimensions.data();
}
void proposedSampleTime(SimBlock* block, double* period, double* offset) {
  BlockState& s = stateFor(block);
  // Either pointer may be null when the caller wants just one of the values.
  if (period) *period = s.proposedPeriod;
  if (offset) *offset = s.proposedOffset;
}

// --- parameters
int dialogParameterCount(SimBlock* block) {
  // Null slots count too: after setting only index 4 on an empty block this answers 5.
  return static_cast<int>(stateFor(block).dialogParameters.size());
}
const mxArray* dialogParameter(SimBlock* block, int index) {
  BlockState& s = stateFor(block);
  // Null means either a bad index, which is also recorded as a fault, or a slot without an array.
  // The array stays the block's own, so callers must duplicate it before changing or destroying
  // it.
  return inRange(s, index, s.dialogParameters.size(), "dialogParameter") ? s.dialogParameters[index]
                                                                         : nullptr;
}
int runTimeParameterCount(SimBlock* block) { return stateFor(block).runTimeParameterCount; }
bool runTimeParameterNeedsUpdate(SimBlock* block, int index) {
  BlockState& s = stateFor(block);
  return inRange(s, index, s.runTimeNeedsUpdate.size(), "runTimeParameterNeedsUpdate") &&
         s.runTimeNeedsUpdate[index];
}

// --- module data on the block
void* userData(SimBlock* block) { return stateFor(block).userData; }
// The host stores the pointer only; the block's destructor does not free what it points to.
void setUserData(SimBlock* block, void* data) { stateFor(block).userData = data; }
void setChecksum(SimBlock* block, int k, std::uint32_t value) {
  BlockState& s = stateFor(block);
  // Valid positions are 0 to 3; another one is recorded as a fault and nothing is stored.
  if (inRange(s, k, 4, "setChecksum")) s.checksums[k] = value;
}
std::uint32_t options(SimBlock* block) { return stateFor(block).options; }
void setOptions(SimBlock* block, std::uint32_t value) { stateFor(block).options = value; }
std::uint32_t blockFlags(SimBlock* block) { return stateFor(block).blockFlags; }
void setBlockFlags(SimBlock* block, std::uint32_t value) { stateFor(block).blockFlags = value; }
int instanceSupportWord(SimBlock* block) { return stateFor(block).config.instanceSupportWord; }
mxArray* simStateSlot(SimBlock* block) { return stateFor(block).simStateSlot; }
void setSimStateSlot(SimBlock* block, mxArray* state) {
  BlockState& s = stateFor(block);
  // Takes ownership as Block::setSimStateSlot does: the old array is destroyed unless it is the
  // one being stored, and null empties the slot.
  if (s.simStateSlot && s.simStateSlot != state) mxDestroyArray(s.simStateSlot);
  if (state) mexMakeArrayPersistent(state);
  s.simStateSlot = state;
}
// Hands out the state's own table, so what the module installs here is what Block::methods shows.
BlockMethods* blockMethods(SimBlock* block) { return &stateFor(block).methods; }

// --- type registry
int lookupTypeId(SimBlock* block, const char* name) {
  BlockState& s = stateFor(block);
  // A block without a registry, a null name and an unknown name all give the same answer, -10.
  if (!s.config.typeRegistry || !name) return -10;
  auto known = s.config.knownTypeIds.find(name);
  return known != s.config.knownTypeIds.end() ? known->second : -10;
}
int registerTypeName(SimBlock* block, const char* name) {
  BlockState& s = stateFor(block);
  // Checked before the counter moves, so a failed registration uses up no id.
  if (!s.config.typeRegistry || s.config.typeRegistrationFails || !name) return -10;
  // Ids run upwards from the configured first one: starting at 40, two registrations get 40 and
  // 41. Registering a name again gives it a new id, and lookupTypeId then finds the newer one,
  // while both stay in the record.
  int id = s.nextTypeId++;
  s.config.knownTypeIds[name] = id;
  s.registeredTypes.emplace_back(name, id);
  return id;
}
int setTypeSize(SimBlock* block, int typeId, int size) {
  BlockState& s = stateFor(block);
  if (!s.config.typeRegistry || s.config.typeSizeFails) return -10;
  s.typeSizes.emplace_back(typeId, size);
  // Success is reported by giving the id back; whether that id was registered is not checked.
  return typeId;
}
int ssRegisterDataTypeFxpFSlopeFixExpBias(SimBlock* block, int isSigned, int wordLength,
                                          double slope, int exponent, double bias,
                                          int obeyDataTypeOverride) {
  BlockState& s = stateFor(block);
  s.fixedPoint.push_back({isSigned, wordLength, slope, exponent, bias, obeyDataTypeOverride});
  // Each registration gets the same configured id, whatever its format; the arguments are kept for
  // tests to compare.
  return s.config.fixedPointTypeId;
}

// --- work vectors (DWork)
bool hasDWorkInfo(SimBlock* block) { return stateFor(block).config.dworkInfo; }
void setDWorkCount(SimBlock* block, int count) {
  BlockState& s = stateFor(block);
  if (!s.config.dworkInfo) {
    s.fault("setDWorkCount: the block has no work-vector information");
    return;
  }
  if (count < 0) {
    s.fault("setDWorkCount: negative count " + std::to_string(count));
    return;
  }
  // Set for a count of 0 too, so a test can tell a module that asked for none from one that didn't
  // ask.
  s.dworkCountSet = true;
  // Entries below the new count keep their settings and added ones start with defaults. The count
  // has to be set before the setters below, which record a fault for an index outside it.
  s.dworks.resize(count);
}
int dworkCount(SimBlock* block) { return static_cast<int>(stateFor(block).dworks.size()); }
void setDWorkWidth(SimBlock* block, int index, int width) {
  // A null from dwork needs no report here, since the fault is already recorded.
  if (auto* d = dwork(block, index, "setDWorkWidth")) d->width = width;
}
void setDWorkDataType(SimBlock* block, int index, int typeId) {
  if (auto* d = dwork(block, index, "setDWorkDataType")) d->dataTypeId = typeId;
}
void setDWorkComplex(SimBlock* block, int index, bool complex) {
  if (auto* d = dwork(block, index, "setDWorkComplex")) d->complex = complex;
}
void setDWorkName(SimBlock* block, int index, char* name) {
  // Keeps the pointer without copying the text, so the name must stay alive as long as dworkName
  // or a test may read it.
  if (auto* d = dwork(block, index, "setDWorkName")) d->name = name;
}
char* dworkName(SimBlock* block, int index) {
  auto* d = dwork(block, index, "dworkName");
  return d ? d->name : nullptr;
}
void setDWorkUploadFlag(SimBlock* block, int index, bool upload) {
  if (auto* d = dwork(block, index, "setDWorkUploadFlag")) d->upload = upload;
}
bool dworkUploadFlag(SimBlock* block, int index) {
  auto* d = dwork(block, index, "dworkUploadFlag");
  // False stands for a cleared flag as well as for a bad index; only the fault list tells them
  // apart.
  return d && d->upload;
}
void setDWorkResolve(SimBlock* block, int index, int setting) {
  // Two bits are kept, so a setting of 5 is stored as 1.
  if (auto* d = dwork(block, index, "setDWorkResolve")) d->resolve = setting & 3;
}
void setDWorkBitWidth(SimBlock* block, int index, int bitWidth) {
  if (auto* d = dwork(block, index, "setDWorkBitWidth")) d->bitWidth = bitWidth;
}

// --- the code-generation record writer entry
bool hasRtwWriter(SimBlock* block) { return stateFor(block).config.rtwWriterEntry; }

// Renders the value as text and records it with its arguments, then gives the configured answer. A
// value that can't be rendered, such as type 2 or numbers with a nonzero data type, is still
// recorded, with empty text.
int rtwWriter(SimBlock* block, int valueType, const char* name, const void* value, int dataType,
              int rows, int columns) {
  BlockState& s = stateFor(block);
  if (!s.config.rtwWriterEntry) {
    s.fault("rtwWriter on a block without a writer entry");
    return 0;
  }
  std::string rendered;
  if (valueType == 0 || valueType == 1) {
    if (value) rendered = static_cast<const char*>(value);
  } else if (value && dataType == 0 && valueType >= 3 && valueType <= 8) {
    const double* numbers = static_cast<const double*>(value);
    // Types 5 and 8 hold rows times columns numbers, 3 and 6 a single one, 4 and 7 one per row: a
    // 2-by-3 value of type 5 reads six numbers, one of type 4 reads two. The value must hold at
    // least that many doubles.
    long count = (valueType == 5 || valueType == 8) ? static_cast<long>(rows) * columns
                 : (valueType == 3 || valueType == 6) ? 1
                                                      : rows;
    for (long k = 0; k < count; ++k) {
      char number[32];
      // Seventeen significant digits let a double be read back exactly, so 0.1 appears as
      // 0.10000000000000001; the longest such text fits the 32 bytes.
      std::snprintf(number, sizeof number, "%.17g", numbers[k]);
      if (k) rendered += ",";
      rendered += number;
    }
  }
  s.rtwPairs.push_back({valueType, name ? name : "", rendered, dataType, rows, columns});
  return s.config.rtwWriterAnswer;
}

}  // namespace host

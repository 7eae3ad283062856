// The block record (SimBlock) as the platform binding reads and writes it.
//
// This layout is our own: the platform's block record is not public, and nothing here has
// been checked against it. Every block operation of host/simblock.h reaches the record only
// through the fields below, so that fitting the binding to the platform's real layout is a
// change of this file and of simblock.cpp alone.
#pragma once

#include <cstdint>

#include "host/matrix.h"
#include "host/simblock.h"

namespace host::platform {

// The host's entry for the numbered host services; null when the host has none.
using HostServiceEntry = int (*)(SimBlock* block, int code, int value, void* pointer);
// The host's code-generation record writer.
using RtwWriterEntry = int (*)(void* writer, int valueType, const char* name, const void* value,
                               int dataType, int rows, int columns);

// One input or output port.
struct PortRecord {
  int width;
  double* signal;  // null when the host provides none
  std::uint32_t flags;
};
inline constexpr std::uint32_t kPortOptimFlagsMask = 0x3;      // bits 0..1
inline constexpr std::uint32_t kPortExpressionable = 1u << 2;
inline constexpr std::uint32_t kPortDirectFeedThrough = 1u << 3;

// One work vector (DWork).
struct DWorkRecord {
  int width;
  int dataTypeId;
  int complex;
  char* name;  // kept by pointer; owned by whoever set it
  std::uint32_t flags;
  int bitWidth;
};
inline constexpr std::uint32_t kDWorkUpload = 1u << 0;
inline constexpr unsigned kDWorkResolveShift = 1;  // bits 1..2
inline constexpr std::uint32_t kDWorkResolveMask = 0x3u << kDWorkResolveShift;

// The block's work vectors; the host owns the records and resizes them when asked.
struct DWorkInfo {
  void (*setCount)(SimBlock* block, int count);
  int count;
  DWorkRecord* records;
};

// The host's data type registry; each entry answers -10 when it fails.
struct TypeRegistry {
  void* registry;
  int (*lookupTypeId)(void* registry, const char* name);
  int (*registerTypeName)(void* registry, const char* name);
  int (*setTypeSize)(void* registry, int typeId, int size);
};

// The arguments of the port method being called (also the task of an outputs call).
struct MethodArguments {
  int portIndex;
  int proposedValue;
  const int* proposedDimensions;
  double proposedPeriod;
  double proposedOffset;
};

inline constexpr std::uint32_t kHostFlagErrorStatusPending = 0x1000;
inline constexpr int kTypeRegistryFailure = -10;

}  // namespace host::platform

namespace host {

struct SimBlock {
  // naming and error status
  const char* sfunctionName;
  const char* path;
  SimBlock* root;              // the model-level block; null on the root itself
  const char* errorStatus;     // kept by reference
  std::uint32_t hostFlags;
  int fatalError;
  platform::HostServiceEntry hostService;

  // time and mode
  double currentTime;
  double stepStartTime;
  int majorTimeStep;
  int runMode;                 // 2 with build kind 1, 3 or 4: code generation; 3: external mode
  int buildKind;
  int sampleTimeCount;
  const double* sampleTimes;

  // ports and the arguments of the current method
  int inputPortCount;
  platform::PortRecord* inputPorts;
  int outputPortCount;
  platform::PortRecord* outputPorts;
  platform::MethodArguments method;

  // parameters
  int dialogParameterCount;
  const mxArray* const* dialogParameters;
  int runTimeParameterCount;
  const int* runTimeParameterNeedsUpdate;

  // module data on the block
  void* userData;
  std::uint32_t checksums[4];
  std::uint32_t options;
  std::uint32_t blockFlags;
  int instanceSupportWord;
  mxArray* simState;
  BlockMethods methods;

  // registries and writers; each null when the host offers none
  platform::TypeRegistry* typeRegistry;
  platform::DWorkInfo* dworkInfo;
  void* rtwWriterHandle;
  platform::RtwWriterEntry rtwWriter;
};

}  // namespace host

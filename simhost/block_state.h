// The reference block's state behind host::SimBlock: the layout the block operations read and
// write (shared by the block record, its operations and the driver).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simhost/reference_block.h"

namespace refhost {
struct BlockState;
}

namespace host {

// One Simulink block record. A Block has two: the block itself and its model-level root, which
// carries the error status; both read everything else from the Block's state.
struct SimBlock {
  refhost::BlockState* state;
  SimBlock* root;             // the model-level record (the root points to itself)
  const char* errorStatus;    // kept by reference, as the module handed it over
  std::uint32_t hostFlags;
};

}  // namespace host

namespace refhost {

struct BlockState {
  Block* owner = nullptr;
  BlockConfig config;
  host::SimBlock record{};
  host::SimBlock root{};

  // signals and port settings
  std::vector<std::vector<double>> inputs, outputs;
  std::vector<unsigned> inputOptim, outputOptim;
  std::vector<bool> inputExpressionable;

  // arguments of port methods
  int methodPortIndex = 0;
  int proposedPortValue = 0;
  std::vector<int> proposedDimensions;
  double proposedPeriod = 0, proposedOffset = 0;

  // parameters
  std::vector<host::mxArray*> dialogParameters;  // persistent, owned by the block
  std::vector<bool> runTimeNeedsUpdate;
  int runTimeParameterCount = 0;

  // the four right-hand arguments of the driver's calls (persistent, the block's own): made at
  // the first call, kept until a terminate call has returned or the block goes
  host::mxArray* callArguments[4] = {};

  // time
  double currentTime = 0, stepStartTime = 0;
  bool majorTimeStep = true;

  // module data on the block
  void* userData = nullptr;
  std::uint32_t checksums[4] = {0, 0, 0, 0};
  std::uint32_t options = 0;
  std::uint32_t blockFlags = 0;
  host::mxArray* simStateSlot = nullptr;  // persistent, owned by the block
  host::BlockMethods methods{};
  bool fatalError = false;

  // what the module asked for
  std::string errorStatusCopy;
  std::vector<ServiceRequest> requests;
  std::size_t requestsDropped = 0;  // beyond kRecordCapacity
  bool dworkCountSet = false;
  std::vector<DWorkRecord> dworks;
  std::vector<std::pair<std::string, int>> registeredTypes;
  std::vector<std::pair<int, int>> typeSizes;
  std::vector<FixedPointRegistration> fixedPoint;
  int nextTypeId = 0;
  std::vector<Block::RtwPair> rtwPairs;
  std::vector<std::string> faults;

  // records a host fault (an operation a real host would not survive)
  void fault(const std::string& text) { faults.push_back(text); }
};

// Destroys the driver's right-hand arguments of a block (the next call makes them anew).
void releaseCallArguments(BlockState& s);

// The state behind a record handed to the module; null for a null record.
inline BlockState* stateOf(host::SimBlock* block) { return block ? block->state : nullptr; }

}  // namespace refhost

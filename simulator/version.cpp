// The project's version, given to this one file by the build (QUARVELIN_VERSION).
#include "simulator/version.h"

#ifndef QUARVELIN_VERSION
#error "QUARVELIN_VERSION is set by simulator/CMakeLists.txt from the project's VERSION"
#endif

namespace simulator {

const char* projectVersion() { return QUARVELIN_VERSION; }

}  // namespace simulator

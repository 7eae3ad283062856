// The project's version, as the build's CMake project sets it, for the tool and result files.
#pragma once

namespace simulator {

// The version of the project this build was made from ("0.2.0"): CMake's PROJECT_VERSION.
const char* projectVersion();

}  // namespace simulator

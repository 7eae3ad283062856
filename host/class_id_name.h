// The name MATLAB gives each class identifier of host/matrix.h, shared by the bindings whose
// host answers mxArrayClassIDName itself.
#pragma once

#include "host/matrix.h"

namespace host {

// The class's name, or null for an identifier without a name of its own (void, objects).
inline const char* standardClassIdName(mxClassID classId) {
  switch (classId) {
    case mxUNKNOWN_CLASS: return "unknown";
    case mxCELL_CLASS: return "cell";
    case mxSTRUCT_CLASS: return "struct";
    case mxLOGICAL_CLASS: return "logical";
    case mxCHAR_CLASS: return "char";
    case mxDOUBLE_CLASS: return "double";
    case mxSINGLE_CLASS: return "single";
    case mxINT8_CLASS: return "int8";
    case mxUINT8_CLASS: return "uint8";
    case mxINT16_CLASS: return "int16";
    case mxUINT16_CLASS: return "uint16";
    case mxINT32_CLASS: return "int32";
    case mxUINT32_CLASS: return "uint32";
    case mxINT64_CLASS: return "int64";
    case mxUINT64_CLASS: return "uint64";
    case mxFUNCTION_CLASS: return "function_handle";
    default: return nullptr;
  }
}

}  // namespace host

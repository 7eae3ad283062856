// The RTW name-value writer: checks one code-generation record pair and hands it to the host.
#include "gateway/simulink.h"

namespace quarvelin {
namespace {

constexpr int kComplexImaginaryBit = 0x10000;  // data type bit: the imaginary part is present

bool isMatrixType(int valueType) { return valueType == 5 || valueType == 8 || valueType == 10; }
bool isComplexType(int valueType) { return valueType == 9 || valueType == 10; }

void refuse(host::SimBlock* block, const char* text) {
  host::setErrorStatus(host::rootBlock(block), text);
}

}  // namespace

// Writes one name-value pair into the block's code-generation record. Only the extras that the
// value type carries are taken from the call (type 2: rows; 3, 6: data type; 4, 7, 9: data type
// and rows; 5, 8, 10: data type, rows and columns); the others are data type 0, rows 1,
// columns 1. For the complex types 9 and 10 `value` points to the pair (real part, imaginary
// part). Answers the host writer's answer, or 0 after leaving a refusal on the root block.
int writeRtwNameValue(host::SimBlock* block, int valueType, const char* name, const void* value,
                      int dataType, int rows, int columns) {
  if (valueType < 0 || valueType > 10) {
    refuse(block, "Invalid SSWRITE_VALUE_type passed to ssWriteRTWNameValuePair");
    return 0;
  }
  // the extras that this value type does not carry keep their defaults
  const bool carriesType = valueType >= 3;
  const bool carriesRows = valueType == 2 || valueType == 4 || valueType == 5 || valueType >= 7;
  const bool carriesColumns = isMatrixType(valueType);
  if (!carriesType) dataType = 0;
  if (!carriesRows) rows = 1;
  if (!carriesColumns) columns = 1;

  if (name == nullptr || name[0] == '\0') {
    refuse(block, "Invalid name passed to ssWriteRTWNameValuePair");
    return 0;
  }
  if (rows < 0 || columns < 0 || (isMatrixType(valueType) && ((rows == 0) != (columns == 0)))) {
    refuse(block, "Invalid number of rows or columns passed to ssWriteRTWNameValuePair");
    return 0;
  }
  if (rows != 0) {
    bool present = value != nullptr;
    if (present && isComplexType(valueType)) {
      const void* const* parts = static_cast<const void* const*>(value);
      present = parts[0] != nullptr && ((dataType & kComplexImaginaryBit) == 0 || parts[1] != nullptr);
    }
    if (!present) {
      refuse(block, "Invalid value (NULL) passed to ssWriteRTWNameValuePair");
      return 0;
    }
  }
  if (!host::hasRtwWriter(block)) return 0;
  return host::rtwWriter(block, valueType, name, value, dataType, rows, columns);
}

}  // namespace quarvelin

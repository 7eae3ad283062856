// The one rule by which a double becomes an integer anywhere in the module.
#pragma once

#include <cmath>
#include <cstdint>

namespace quarvelin {

// NaN and infinities give 0; otherwise truncation toward zero; a truncation outside the signed
// 64-bit range gives 0; the rest wraps to 32 bits, so values from 2^31 keep their unsigned value.
inline std::uint32_t toUint32(double value) {
  if (!std::isfinite(value)) return 0;
  double t = std::trunc(value);
  if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return 0;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(t)));
}

// The same rule, read back as a signed 32-bit value.
inline std::int32_t toInt32(double value) { return static_cast<std::int32_t>(toUint32(value)); }

}  // namespace quarvelin

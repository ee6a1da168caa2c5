#pragma once
// Bounds on one script value read by native code (ValueConversion.h). The
// snapshot script gets them with each value; messages quote them.
#include <cstddef>

namespace scripthost {

inline constexpr int kMaxDepth = 256;
// Bounds on one converted argument: its values (each takes native memory
// however short its text) and its JSON text in UTF-8 bytes.
inline constexpr std::size_t kMaxValues = 4'000'000;
inline constexpr std::size_t kMaxJSONBytes = std::size_t{64} << 20;

} // namespace scripthost

#pragma once
// A number's text as the script writes it (String(d), and so JSON.stringify):
// the shortest digits that read back as the same double, placed as
// Number.prototype.toString places them ("0.05", "1e+21", "1.5e-7").

#include <cstddef>

namespace scripthost {

// Writes finite `d` at `out`, which has room for 32 bytes; the end of what it wrote.
char* writeScriptNumber(double d, char* out);

// The bytes writeScriptNumber writes for finite `d` (whole ones counted, not written).
std::size_t scriptNumberTextLength(double d);
// The longest it writes ("-1.2345678901234567e-308").
inline constexpr std::size_t kMaxScriptNumberText = 25;

} // namespace scripthost

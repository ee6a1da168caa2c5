#pragma once
// A script string's UTF-16 units as UTF-8, counting what JSON text adds to
// escape them, in one pass (8 plain ASCII units at a time).
#include <JavaScriptCore/JavaScript.h>

#include <cstddef>

namespace scripthost {

// `n` UTF-16 units as UTF-8 at `o`, which has room for 3 bytes per unit; the
// end of what it wrote. `escapes` grows by what JSON text adds to them (\n,
// \u0001, \"). A lone surrogate ends it with null, unless `lossy` (then it
// is U+FFFD).
char* writeUtf8(const JSChar* p, std::size_t n, char* o, std::size_t& escapes, bool lossy = false);

} // namespace scripthost

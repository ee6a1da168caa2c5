#pragma once
// Text the tool reads must be UTF-8 without a byte-order mark. Files saved
// by some editors start with a mark or are UTF-16; their bytes would only
// be "a syntax error", so they are named for what they are, with how to fix
// them.
#include <optional>
#include <string>
#include <string_view>

// Why `text` is not plain UTF-8 as far as its first bytes tell ("a
// byte-order mark: save as UTF-8 without it", "UTF-16: save as UTF-8"), or
// nothing. UTF-16 is told by its mark, or without one by a NUL as one of
// its first two bytes (an ASCII character in UTF-16), which UTF-8 text of
// JSON or of trace lines never has.
std::optional<std::string> encodingProblem(std::string_view text);

/*
 * Names a byte-order mark or UTF-16 from at most three leading bytes; empty or one-byte text gives
 * nothing.
 */
#include "TextEncoding.h"

std::optional<std::string> encodingProblem(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        return "a byte-order mark: save as UTF-8 without it";
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF") ||
        (text.size() >= 2 && (text[0] == '\0') != (text[1] == '\0')))
        return "UTF-16: save as UTF-8";
    return std::nullopt;
}

/*
 * Cuts the declaration at its first colon, or keeps it whole without one, then trims; whitespace
 * alone gives an empty name.
 */
#include "MethodExport.h"

namespace host {

std::string MethodExport::scriptName() const
{
    std::string_view text(declaration);
    text = text.substr(0, text.find(':'));
    constexpr std::string_view kSpace = " \t\r\n";
    auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(kSpace);
    return std::string(text.substr(first, last - first + 1));
}

} // namespace host

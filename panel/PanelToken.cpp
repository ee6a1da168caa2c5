#include "PanelToken.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace panel {

std::optional<PanelToken> PanelToken::generate()
{
    unsigned char bytes[kBytes];
    std::size_t got = 0;
    while (got < kBytes) {
        ssize_t n = getrandom(bytes + got, kBytes - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        got += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(kBytes * 2);
    for (unsigned char b : bytes) {
        text.push_back(kHex[b >> 4]);
        text.push_back(kHex[b & 15]);
    }
    return PanelToken(std::move(text));
}

bool PanelToken::matches(std::string_view candidate) const
{
    // Every character of the token is looked at, whatever the candidate.
    std::uint8_t difference = candidate.size() == m_text.size() ? 0 : 1;
    for (std::size_t i = 0; i < m_text.size(); ++i) {
        char c = i < candidate.size() ? candidate[i] : '\0';
        difference |= static_cast<std::uint8_t>(c ^ m_text[i]);
    }
    // Through a volatile, so the compiler can't end the loop early.
    volatile std::uint8_t result = difference;
    return result == 0;
}

} // namespace panel

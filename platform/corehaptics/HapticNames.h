#pragma once
// Comparing the short names of event types, parameter identifiers and
// dictionary keys, which patterns repeat thousands of times: inline, in
// words where the length allows, rather than through a library call. Equal
// exactly when the two texts are.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

[[gnu::always_inline]] inline bool sameHapticName(std::string_view a, std::string_view b)
{
    std::size_t size = a.size();
    if (size != b.size())
        return false;
    if (size >= 8 && size <= 16) { // the first and last 8 bytes, overlapping below 16
        std::uint64_t a0, b0, a1, b1;
        std::memcpy(&a0, a.data(), 8);
        std::memcpy(&b0, b.data(), 8);
        std::memcpy(&a1, a.data() + size - 8, 8);
        std::memcpy(&b1, b.data() + size - 8, 8);
        return a0 == b0 && a1 == b1;
    }
    if (size >= 4 && size < 8) {
        std::uint32_t a0, b0, a1, b1;
        std::memcpy(&a0, a.data(), 4);
        std::memcpy(&b0, b.data(), 4);
        std::memcpy(&a1, a.data() + size - 4, 4);
        std::memcpy(&b1, b.data() + size - 4, 4);
        return a0 == b0 && a1 == b1;
    }
    return a == b;
}

// A name from a fixed list of known ones shares the list's string, so a
// pattern of thousands of events copies and allocates no name (some are past
// the small-string buffer); another name is held once and shared by copies.
class HapticName {
public:
    template<std::size_t N>
    HapticName(std::string_view name, const std::string (&known)[N])
    {
        for (const auto& candidate : known)
            if (sameHapticName(candidate, name)) {
                m_name = &candidate;
                return;
            }
        m_owned = std::make_shared<const std::string>(name);
        m_name = m_owned.get();
    }

    const std::string& str() const { return *m_name; }

private:
    const std::string* m_name; // a known name, or *m_owned
    std::shared_ptr<const std::string> m_owned;
};

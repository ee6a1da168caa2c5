#pragma once
// Comparing the short names of event types, parameter identifiers and
// dictionary keys, which patterns repeat thousands of times: inline, in
// words where the length allows, rather than through a library call. Equal
// exactly when the two texts are.
#include <cstdint>
#include <cstring>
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

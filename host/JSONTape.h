#pragma once
// A JSON value laid out flat for reading in place: one slot per value in
// document order (an object's members as a key slot followed by the value's
// slots), and the UTF-8 of every string and key in one buffer. A
// container's slot says how many items it has and where its last one ends,
// so a reader steps over a whole subtree at once.
//
// Made once, then only read (host::JSONDocument shares it between queues).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace host {

struct JSONSlot {
    enum class Kind : std::uint8_t { Null, False, True, Double, Int64, UInt64, String, Array, Object, Key };
    Kind kind;
    // String and Key: bytes; Array: items; Object: members.
    std::uint32_t length;
    union {
        double number;       // Double
        std::int64_t int64;  // Int64
        std::uint64_t uint64; // UInt64
        std::uint64_t offset; // String and Key: where its bytes start
        std::uint64_t end;    // Array and Object: the slot just past its last item
    };
};
static_assert(sizeof(JSONSlot) == 16);

struct JSONTape {
    // Slots are not zeroed when made: the maker writes each.
    std::unique_ptr<JSONSlot[]> slots;
    std::size_t size = 0;
    std::unique_ptr<char[]> bytes;
    std::size_t byteCount = 0;
    // What the memory holds, for a maker that reuses it.
    std::size_t slotCapacity = 0;
    std::size_t byteCapacity = 0;

    std::string_view text(const JSONSlot& slot) const { return {bytes.get() + slot.offset, slot.length}; }
};

} // namespace host

#pragma once
// One value of a host::JSONDocument, read in place. Cheap to copy; valid as
// long as a copy of its document lives.
#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>
#include <type_traits>

#include "JSONTape.h"

namespace host {

template<bool Members>
struct JSONRange;

class JSONElement {
public:
    using Kind = JSONSlot::Kind;

    JSONElement(const JSONTape* tape, std::size_t index) : m_tape(tape), m_index(index) {}

    Kind kind() const { return slot().kind; }
    bool isObject() const { return kind() == Kind::Object; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isString() const { return kind() == Kind::String; }
    bool isNumber() const { return kind() == Kind::Double || kind() == Kind::Int64 || kind() == Kind::UInt64; }

    // Any number, as a double; nothing for what is not a number.
    std::optional<double> number() const
    {
        const JSONSlot& s = slot();
        switch (s.kind) {
        case Kind::Double: return s.number;
        case Kind::Int64: return static_cast<double>(s.int64);
        case Kind::UInt64: return static_cast<double>(s.uint64);
        default: return std::nullopt;
        }
    }
    std::optional<std::string_view> string() const
    {
        return isString() ? std::optional<std::string_view>(m_tape->text(slot())) : std::nullopt;
    }
    // Items of a list, members of an object; 0 for anything else.
    std::size_t size() const { return isArray() || isObject() ? slot().length : 0; }

    // A list's items; empty for anything else.
    JSONRange<false> items() const;
    // An object's members in the order written; empty for anything else.
    JSONRange<true> members() const;

    // The slot just past this value and everything inside it.
    std::size_t next() const
    {
        const JSONSlot& s = slot();
        return s.kind == Kind::Array || s.kind == Kind::Object ? static_cast<std::size_t>(s.end) : m_index + 1;
    }

private:
    const JSONSlot& slot() const { return m_tape->slots[m_index]; }
    template<bool Members>
    JSONRange<Members> range(bool is) const;

    const JSONTape* m_tape;
    std::size_t m_index;
};

// An object's member, read from its key slot.
struct JSONMember {
    std::string_view key;
    JSONElement value;
};

// Steps through a list's items (or an object's members) in order.
template<bool Members>
class JSONIterator {
public:
    using value_type = std::conditional_t<Members, JSONMember, JSONElement>;
    using difference_type = std::ptrdiff_t;
    JSONIterator() = default;
    JSONIterator(const JSONTape* tape, std::size_t index) : m_tape(tape), m_index(index) {}
    value_type operator*() const
    {
        if constexpr (Members)
            return JSONMember{m_tape->text(m_tape->slots[m_index]), JSONElement(m_tape, m_index + 1)};
        else
            return JSONElement(m_tape, m_index);
    }
    JSONIterator& operator++()
    {
        m_index = JSONElement(m_tape, Members ? m_index + 1 : m_index).next();
        return *this;
    }
    JSONIterator operator++(int)
    {
        JSONIterator was = *this;
        ++*this;
        return was;
    }
    bool operator==(const JSONIterator& other) const { return m_index == other.m_index; }

private:
    const JSONTape* m_tape = nullptr;
    std::size_t m_index = 0;
};

template<bool Members>
struct JSONRange {
    JSONIterator<Members> first, last;
    JSONIterator<Members> begin() const { return first; }
    JSONIterator<Members> end() const { return last; }
};

template<bool Members>
JSONRange<Members> JSONElement::range(bool is) const
{
    std::size_t first = is ? m_index + 1 : m_index;
    return {JSONIterator<Members>(m_tape, first), JSONIterator<Members>(m_tape, is ? next() : first)};
}

inline JSONRange<false> JSONElement::items() const { return range<false>(isArray()); }
inline JSONRange<true> JSONElement::members() const { return range<true>(isObject()); }

} // namespace host

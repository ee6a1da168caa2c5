/*
 * Writes a snapshot tape as JSON text in one forward pass over its slots. write() keeps a stack of
 * open containers, each with the slot where it ends, and places commas and closing brackets from
 * it; strings and new keys go through writeString(), which turns UTF-16 into escaped UTF-8. They
 * append at m_size in one shared buffer that a reservation may move, so a pointer into it must be
 * taken again after each one. Learnt key texts carry over to the next tape.
 */
#include "ValueTapeText.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ScriptNumberText.h"

namespace scripthost {

namespace {

// The visit's kinds (ValueSnapshot.js): ops[i] = kind + 8 × length.
enum Kind : std::uint32_t { Null, False, True, Number, String, Array, Object };

// Escaping works through a string this many units at a time, so the room it
// asks for stays near what it writes.
constexpr std::size_t kChunk = 4096;

char* writeEscaped(char32_t c, char* o)
{
    static constexpr char kHex[] = "0123456789abcdef";
    *o++ = '\\';
    switch (c) {
    case '"': *o++ = '"'; return o;
    case '\\': *o++ = '\\'; return o;
    case '\b': *o++ = 'b'; return o;
    case '\f': *o++ = 'f'; return o;
    case '\n': *o++ = 'n'; return o;
    case '\r': *o++ = 'r'; return o;
    case '\t': *o++ = 't'; return o;
    default: break;
    }
    *o++ = 'u';
    for (int shift = 12; shift >= 0; shift -= 4)
        *o++ = kHex[(c >> shift) & 0xF];
    return o;
}

// Whether none of 8 units needs more than copying: ASCII, not a control
// character, not a quote or a backslash.
bool plain8(const JSChar* p)
{
    // A unit is ASCII when its top nine bits are clear. The less-than test is signed, so units
    // from 0x8000 up also count as bad, which changes nothing because they already fail the ASCII
    // test.
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(a, _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128());
    __m128i bad = _mm_or_si128(_mm_cmplt_epi16(a, _mm_set1_epi16(0x20)),
                               _mm_or_si128(_mm_cmpeq_epi16(a, _mm_set1_epi16('"')),
                                            _mm_cmpeq_epi16(a, _mm_set1_epi16('\\'))));
    return _mm_movemask_epi8(_mm_andnot_si128(bad, ascii)) == 0xFFFF;
}

} // namespace

// The bound is tested only when the buffer must grow, and against the bytes already written:
// `more` is often a worst case, and refusing on it would turn away text that fits. write() makes
// the exact test at its end.
bool ValueTapeText::grow(std::size_t more, std::size_t maxBytes)
{
    if (m_size > maxBytes) {
        m_tooLong = true;
        return false;
    }
    if (m_size + more <= m_capacity)
        return true;
    // Doubling keeps the total copying low over a long text. The padding comes on top of
    // m_capacity, so it is still there when the text fills the buffer.
    std::size_t capacity = std::max({m_capacity * 2, m_size + more, std::size_t{4096}});
    std::unique_ptr<char[]> grown(new char[capacity + m_padding]); // not zeroed: only what is written is read
    if (m_size)
        std::memcpy(grown.get(), m_buffer.get(), m_size);
    m_buffer = std::move(grown);
    m_capacity = capacity;
    return true;
}

bool ValueTapeText::writeString(const ValueTape& tape, std::size_t offset, std::size_t n, std::size_t maxBytes)
{
    // With offset tested first, the subtraction cannot wrap, as offset + n could.
    if (offset > tape.charCount || n > tape.charCount - offset || !reserve(2, maxBytes))
        return false;
    m_buffer[m_size++] = '"';
    const JSChar* p = tape.chars + offset;
    const JSChar* end = p + n;
    while (p < end) {
        std::size_t chunk = std::min<std::size_t>(end - p, kChunk);
        if (!reserve(6 * chunk + 1, maxBytes))
            return false;
        char* o = m_buffer.get() + m_size;
        const JSChar* stop = p + chunk;
        while (p < stop) {
            // Packing to bytes loses nothing here, since plain8() has found all eight units below
            // 0x80.
            while (p + 8 <= stop && plain8(p)) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(o),
                                 _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128()));
                o += 8;
                p += 8;
            }
            if (p == stop)
                break;
            char32_t c = *p++;
            // For a surrogate pair the two halves are joined first: D83D DE00 gives 0x10000 +
            // 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
            if (c < 0x80) {
                if (c < 0x20 || c == '"' || c == '\\')
                    o = writeEscaped(c, o);
                else
                    *o++ = static_cast<char>(c);
            } else if (c < 0x800) {
                *o++ = static_cast<char>(0xC0 | (c >> 6));
                *o++ = static_cast<char>(0x80 | (c & 0x3F));
            } else if (c >= 0xD800 && c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
                // A pair may end past this chunk: four bytes fit the room of its first unit.
                c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
                *o++ = static_cast<char>(0xF0 | (c >> 18));
                *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                *o++ = static_cast<char>(0x80 | (c & 0x3F));
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                o = writeEscaped(c, o); // as JSON.stringify writes a lone surrogate
            } else {
                *o++ = static_cast<char>(0xE0 | (c >> 12));
                *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                *o++ = static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        m_size = static_cast<std::size_t>(o - m_buffer.get());
    }
    if (!reserve(1, maxBytes))
        return false;
    m_buffer[m_size++] = '"';
    return true;
}

std::optional<std::string_view> ValueTapeText::write(const ValueTape& tape, std::size_t maxBytes)
{
    // Keys numbered from firstKey on are new in this tape; earlier ones are
    // the ones this side learnt, unless the visit started again from none.
    if (tape.firstKey > m_keys.size())
        return std::nullopt;
    // Drops keys that a refused tape may have left past this number, so that new keys get the
    // numbers the visit gave them. A firstKey of 0 forgets them all.
    m_keys.resize(tape.firstKey);
    m_size = 0;
    m_tooLong = false;
    struct Open {
        std::size_t end;
        bool object;
        bool first;
    };
    std::vector<Open> open;
    const std::int32_t* ops = tape.ops;
    const double* vals = tape.vals;
    std::size_t i = 0;
    auto close = [&] {
        m_buffer[m_size++] = open.back().object ? '}' : ']';
        open.pop_back();
    };
    while (i < tape.slots) {
        // Several containers can end at one slot, and an empty one ends right after its own. For
        // [[],1] the outer array ends at 3 and the inner at 2: the inner closes when slot 2 is
        // reached, before the comma and the 1, and the outer after the loop.
        while (!open.empty() && i == open.back().end) {
            if (!reserve(1, maxBytes))
                return std::nullopt;
            close();
        }
        if (!reserve(40, maxBytes))
            return std::nullopt;
        if (!open.empty()) {
            Open& top = open.back();
            if (!top.first)
                m_buffer[m_size++] = ',';
            top.first = false;
            if (top.object) {
                std::int32_t key = ops[i];
                // An object member takes two slots, key then value. A negative key slot is a new
                // key of -1 - key units, so -4 means three units and -1 the empty key; otherwise
                // it is the number of a learnt key.
                if (key < 0) {
                    std::size_t start = m_size;
                    if (!writeString(tape, static_cast<std::size_t>(vals[i]), static_cast<std::size_t>(-1 - std::int64_t{key}),
                                     maxBytes) ||
                        !reserve(1, maxBytes))
                        return std::nullopt;
                    m_buffer[m_size++] = ':';
                    // Stored with its quotes, escapes and colon, so a later use is a plain copy.
                    m_keys.emplace_back(m_buffer.get() + start, m_size - start);
                } else {
                    if (static_cast<std::size_t>(key) >= m_keys.size())
                        return std::nullopt;
                    const std::string& text = m_keys[static_cast<std::size_t>(key)];
                    if (!reserve(text.size() + 40, maxBytes))
                        return std::nullopt;
                    std::memcpy(m_buffer.get() + m_size, text.data(), text.size());
                    m_size += text.size();
                }
                if (++i == tape.slots)
                    return std::nullopt;
            }
        }
        auto op = static_cast<std::uint32_t>(ops[i]);
        // The low three bits are the kind and the rest the length: 20 is a String (4) of 2 units.
        std::size_t n = op >> 3;
        char* o = m_buffer.get() + m_size;
        switch (op & 7) {
        case Null: o = std::copy_n("null", 4, o); break;
        case False: o = std::copy_n("false", 5, o); break;
        case True: o = std::copy_n("true", 4, o); break;
        case Number: o = std::isfinite(vals[i]) ? writeScriptNumber(vals[i], o) : std::copy_n("null", 4, o); break;
        case String:
            if (!writeString(tape, static_cast<std::size_t>(vals[i]), n, maxBytes))
                return std::nullopt;
            // writeString() has advanced m_size and may have replaced the buffer, so the earlier
            // pointer is stale.
            o = m_buffer.get() + m_size;
            break;
        case Array:
        case Object: {
            auto end = static_cast<std::size_t>(vals[i]);
            // An end at or before its own slot would never be reached by the closing loop above.
            if (end <= i || end > tape.slots)
                return std::nullopt;
            bool object = (op & 7) == Object;
            *o++ = object ? '{' : '[';
            open.push_back({end, object, true});
            break;
        }
        default: return std::nullopt;
        }
        m_size = static_cast<std::size_t>(o - m_buffer.get());
        ++i;
    }
    if (!reserve(open.size(), maxBytes))
        return std::nullopt;
    while (!open.empty())
        close();
    // grow() may not have run since the text passed the bound, so the final length is tested here.
    if (m_size > maxBytes) {
        m_tooLong = true;
        return std::nullopt;
    }
    // The view points into the shared buffer: the next write() overwrites it and keepFor() may
    // free it.
    return std::string_view(m_buffer.get(), m_size);
}

// With 1 MiB of text, a buffer of up to 6 MiB stays. After a release the next write() starts from
// m_size 0 and allocates anew.
void ValueTapeText::keepFor(std::size_t text)
{
    // A run of huge values reuses its pages; a single one does not stay resident.
    if (m_capacity > 2 * text + (std::size_t{4} << 20)) {
        m_buffer.reset();
        m_capacity = 0;
    }
}

} // namespace scripthost

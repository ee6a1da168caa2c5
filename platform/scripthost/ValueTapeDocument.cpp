/*
 * Lays a tape out as a document in one forward pass: tape slot i becomes output slot i, and the
 * text of strings and keys goes as UTF-8 into one byte buffer. make() keeps a stack of open
 * containers to tell keys from values, while m_json adds up how long the JSON text would be, so
 * the byte bound is checked without writing that text. Key numbers stay valid from one tape to the
 * next through the owner's m_keys, so a visit's tapes have to go, in order, through the same
 * ValueTapeDocument.
 */
#include "ValueTapeDocument.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "ScriptNumberText.h"
#include "ScriptStringUtf8.h"

namespace scripthost {

namespace {

using SlotKind = host::JSONSlot::Kind;

// The visit's kinds (ValueSnapshot.js): ops[i] = kind + 8 × length.
enum Kind : std::uint32_t { Null, False, True, Number, String, Array, Object };

// Tape memory up to this much is kept from one value to the next; past it,
// what the last value needed, let go at the next smaller one.
constexpr std::size_t kKeptMemory = std::size_t{4} << 20;

} // namespace

// One document from one tape.
class ValueTapeDocument::Maker {
public:
    // Borrows the owner's lists, so their memory serves later tapes too. The new document number
    // makes every key's placedIn stale at once, with no pass over the keys to reset them.
    Maker(ValueTapeDocument& owner, const ValueTape& tape, Refusal& refusal)
        : m_keys(owner.m_keys), m_number(++owner.m_documents), m_open(owner.m_open), m_spare(*owner.m_spare),
          m_kept(owner.m_kept),
          m_tape(tape), m_refusal(refusal)
    {
    }

    std::optional<host::JSONDocument> make(std::size_t maxBytes)
    {
        const ValueTape& tape = m_tape;
        // More keys assumed than were learnt would leave numbers without text, so the tape is
        // refused. Fewer is fine: the resize drops the rest, all of them when the visit has
        // started again from none.
        if (tape.firstKey > m_keys.size() || tape.slots == 0)
            return unreadable();
        m_keys.resize(tape.firstKey);
        // One byte per unit plus 64 is only a first size; reserve() grows the buffer when text
        // needs more.
        m_out = m_spare.take(tape.slots, tape.charCount + 64);
        m_slots = m_out->slots.get();
        m_capacity = m_out->byteCapacity;
        const std::int32_t* ops = tape.ops;
        std::vector<Open>& open = m_open;
        open.clear();
        for (std::size_t i = 0; i < tape.slots; ++i) {
            // A loop, because several containers can end at one slot. In [[[1]],2] the two inner
            // lists both end at slot 4, where the 2 stands.
            while (!open.empty() && i == open.back().end)
                open.pop_back();
            if (!open.empty()) {
                // An object's slots alternate between key and value: {"a":1} is the object at 0,
                // its key at 1 and the number at 2, with end 3. A key in the tape's last slot has
                // no value, so such a tape is refused.
                if (open.back().object) {
                    if (!key(i))
                        return std::nullopt;
                    if (++i == tape.slots)
                        return unreadable();
                } else {
                    // A list's numbers in a row, without going back to the stack.
                    std::size_t end = open.back().end;
                    while (i < end && (ops[i] & 7) == Number)
                        number(i++);
                    if (i == end) {
                        // Undone by the loop's own ++i, so the next round starts at `end` and pops
                        // this list first.
                        --i;
                        continue;
                    }
                }
            }
            if (!value(i, maxBytes))
                return std::nullopt;
        }
        if (!fits(maxBytes))
            return tooLong();
        m_out->size = tape.slots;
        m_out->byteCount = m_size;
        std::size_t keep = std::max(kKeptMemory, SpareTape::memoryOf(*m_out));
        if (keep != m_kept) { // most values leave it as it was: no lock taken for them
            m_spare.keepUpTo(keep);
            m_kept = keep;
        }
        return host::JSONDocument(m_spare.share(std::move(m_out)), host::JSONDocument::Numbers::ScriptDoubles);
    }

private:
    void number(std::size_t i)
    {
        host::JSONSlot& s = m_slots[i];
        double d = m_tape.vals[i];
        s.length = 0;
        if (std::isfinite(d)) {
            s.kind = SlotKind::Double;
            s.number = d;
            // Only counted here; fits() deals with the length of the digits.
            ++m_numbers;
        } else {
            s.kind = SlotKind::Null; // as JSON writes NaN and the infinities
            s.uint64 = 0;
            m_json += 4;
        }
    }

    bool value(std::size_t i, std::size_t maxBytes)
    {
        // Unsigned, so the shift brings in zeros. The low three bits are the kind and the rest the
        // length: 21 is 5 + 8 × 2, an array of two.
        auto op = static_cast<std::uint32_t>(m_tape.ops[i]);
        std::uint32_t n = op >> 3;
        host::JSONSlot& s = m_slots[i];
        s.length = 0;
        s.uint64 = 0;
        switch (op & 7) {
        case Null: s.kind = SlotKind::Null; m_json += 4; return true;
        case False: s.kind = SlotKind::False; m_json += 5; return true;
        case True: s.kind = SlotKind::True; m_json += 4; return true;
        case Number: number(i); return true;
        case String:
            s.kind = SlotKind::String;
            if (!string(i, n, s, 2))
                return false;
            // Checked after each string value so that an oversized tape stops early; what other
            // slots add is checked in fits() at the end.
            if (m_json > maxBytes) {
                tooLong();
                return false;
            }
            return true;
        case Array:
        case Object: {
            double end = m_tape.vals[i];
            // Written as a negated "in range" so that NaN fails as well. The cast to an integer
            // below relies on it, and an end past i means that even an empty container closes at a
            // later slot.
            if (!(end > static_cast<double>(i) && end <= static_cast<double>(m_tape.slots))) {
                unreadable();
                return false;
            }
            bool object = (op & 7) == Object;
            s.kind = object ? SlotKind::Object : SlotKind::Array;
            s.length = n;
            s.end = static_cast<std::uint64_t>(end);
            // Three elements add 4 bytes, two brackets and two commas. The test on n keeps an
            // empty container at 2 instead of wrapping. An object's colons are counted with its
            // keys.
            m_json += 2 + (n ? n - 1 : 0); // brackets and commas
            m_open.push_back({static_cast<std::size_t>(end), object});
            return true;
        }
        default: unreadable(); return false;
        }
    }

    std::nullopt_t unreadable()
    {
        m_refusal = {RefusalKind::Unreadable, {}, "a tape the visit does not write"};
        return std::nullopt;
    }
    std::nullopt_t tooLong()
    {
        m_refusal = {RefusalKind::Text, {}, {}};
        return std::nullopt;
    }

    // Makes room for `more` bytes past m_size, at least doubling so that many small strings do not
    // each cause a copy. Growing moves the buffer, so bytes() must be read after this call; slots
    // hold offsets, which stay right.
    void reserve(std::size_t more)
    {
        if (m_size + more <= m_capacity)
            return;
        std::size_t capacity = std::max({m_capacity * 2, m_size + more, std::size_t{256}});
        std::unique_ptr<char[]> grown(new char[capacity]); // not zeroed: only what is written is read
        if (m_size)
            std::memcpy(grown.get(), m_out->bytes.get(), m_size);
        m_out->bytes = std::move(grown);
        m_out->byteCapacity = m_capacity = capacity;
    }
    char* bytes() const { return m_out->bytes.get(); }

    // The string of `n` units at the offset in vals[i] into `s` (quotes:
    // what JSON text adds around it).
    bool string(std::size_t i, std::size_t n, host::JSONSlot& s, std::size_t quotes)
    {
        double offset = m_tape.vals[i];
        // n is compared with what is left after the offset: with 10 units, offset 8 and length 3,
        // only 2 are left and the tape is refused. NaN fails the first comparison.
        if (!(offset >= 0 && offset <= static_cast<double>(m_tape.charCount) &&
              n <= m_tape.charCount - static_cast<std::size_t>(offset))) {
            unreadable();
            return false;
        }
        // The worst case: one unit makes at most three bytes, and a surrogate pair makes four from
        // two units.
        reserve(3 * n);
        std::size_t escapes = 0;
        char* o = writeUtf8(m_tape.chars + static_cast<std::size_t>(offset), n, bytes() + m_size, escapes);
        if (!o) {
            m_refusal = {RefusalKind::LoneSurrogate, pathTo(i), {}};
            return false;
        }
        auto written = static_cast<std::size_t>(o - (bytes() + m_size));
        if (written > std::numeric_limits<std::uint32_t>::max()) {
            tooLong();
            return false;
        }
        s.offset = m_size;
        s.length = static_cast<std::uint32_t>(written);
        m_size += written;
        // For the text a"b this adds 2 for the quotes, 3 for the bytes and 1 for the escape: 6 in
        // all.
        m_json += quotes + written + escapes;
        return true;
    }

    // The key slot i: a key first seen here (its text is next in the joined
    // text) is learnt; each key's UTF-8 is held once per document.
    bool key(std::size_t i)
    {
        // A negative number brings a new key of -1 - number units: -1 is the empty key, -4 one of
        // three units. Otherwise it is the index of a learnt key. New keys are appended as they
        // come, so their order here has to match the visit's numbering.
        std::int32_t number = m_tape.ops[i];
        host::JSONSlot& s = m_slots[i];
        s.kind = SlotKind::Key;
        if (number < 0) {
            // Written where strings go, then learnt from there.
            std::size_t before = m_json;
            // The 3 covers two quotes and the colon. If this fails the key is not learnt, and the
            // visit's numbering no longer matches m_keys.
            if (!string(i, static_cast<std::size_t>(-1 - std::int64_t{number}), s, 3))
                return false;
            Key& learnt = m_keys.emplace_back();
            learnt.utf8.assign(bytes() + s.offset, s.length);
            learnt.json = m_json - before;
            learnt.offset = s.offset;
            learnt.placedIn = m_number;
            return true;
        }
        if (static_cast<std::size_t>(number) >= m_keys.size()) {
            unreadable();
            return false;
        }
        Key* k = &m_keys[static_cast<std::size_t>(number)];
        // The first use in this document copies the bytes and later uses point at them. A thousand
        // objects with the key "id" hold its 2 bytes once, yet each adds the 5 bytes of "id": to
        // m_json.
        if (k->placedIn != m_number) {
            reserve(k->utf8.size());
            std::memcpy(bytes() + m_size, k->utf8.data(), k->utf8.size());
            k->offset = m_size;
            k->placedIn = m_number;
            m_size += k->utf8.size();
        }
        s.offset = k->offset;
        s.length = static_cast<std::uint32_t>(k->utf8.size());
        m_json += k->json;
        return true;
    }

    // Whether the JSON text fits `maxBytes`, counting the numbers' digits
    // only when the bound is near.
    bool fits(std::size_t maxBytes) const
    {
        // A number takes at least one byte, so this sum is the least the text can be; the next
        // test uses the most. With m_json at 50, ten numbers and a bound of 55, 60 is already too
        // much. Only between the two are the digits counted.
        if (m_json + m_numbers > maxBytes)
            return false;
        if (m_json + m_numbers * kMaxScriptNumberText <= maxBytes)
            return true;
        std::size_t json = m_json;
        for (std::size_t i = 0; i < m_tape.slots; ++i)
            if (m_slots[i].kind == SlotKind::Double && (json += scriptNumberTextLength(m_slots[i].number)) > maxBytes)
                return false;
        return true;
    }

    // Where slot `target` is, from the top: keys (lossy UTF-8, clipped) and indexes.
    std::vector<PathSegment> pathTo(std::size_t target) const
    {
        struct Open {
            std::size_t end;
            bool object;
            std::size_t index;
        };
        std::vector<Open> open;
        std::vector<PathSegment> path;
        // Repeats make()'s walk, keeping one path segment per open container. For {"a":[1,"x"]}
        // and target 4 the path ends as "a", 1. Slots up to the target have passed the checks in
        // value() and key(), so their ends and offsets are used as they are.
        for (std::size_t i = 0; i < m_tape.slots; ++i) {
            while (!open.empty() && i == open.back().end) {
                open.pop_back();
                path.pop_back();
            }
            if (!open.empty()) {
                Open& top = open.back();
                if (top.object) {
                    // Set before the comparison, so a refused key is itself the last segment. If
                    // the key is not the target, i moves on to its value.
                    path.back() = clipKey(keyText(i));
                    if (i++ == target)
                        return path;
                } else {
                    path.back() = top.index++;
                }
            }
            if (i == target)
                return path;
            auto op = static_cast<std::uint32_t>(m_tape.ops[i]);
            if ((op & 7) == Array || (op & 7) == Object) {
                open.push_back({static_cast<std::size_t>(m_tape.vals[i]), (op & 7) == Object, 0});
                // A placeholder that the container's first child overwrites; an empty container's
                // is popped unused.
                path.emplace_back(std::size_t{0});
            }
        }
        return path;
    }

    std::string keyText(std::size_t i) const
    {
        // A key new on this tape is read from the tape's text again, since the refused one never
        // reached m_keys. The last argument asks for lossy output, so a lone surrogate does not
        // stop it here.
        std::int32_t number = m_tape.ops[i];
        if (number >= 0)
            return static_cast<std::size_t>(number) < m_keys.size() ? m_keys[static_cast<std::size_t>(number)].utf8
                                                                    : std::string();
        auto n = static_cast<std::size_t>(-1 - std::int64_t{number});
        std::string text(3 * n, '\0');
        std::size_t escapes = 0;
        char* end = writeUtf8(m_tape.chars + static_cast<std::size_t>(m_tape.vals[i]), n, text.data(), escapes, true);
        text.resize(static_cast<std::size_t>(end - text.data()));
        return text;
    }

    std::vector<Key>& m_keys;
    std::uint64_t m_number;
    std::vector<Open>& m_open;
    SpareTape& m_spare;
    std::size_t& m_kept;
    const ValueTape& m_tape;
    Refusal& m_refusal;
    std::unique_ptr<host::JSONTape> m_out;
    host::JSONSlot* m_slots = nullptr;
    std::size_t m_size = 0, m_capacity = 0;
    std::size_t m_json = 0;    // JSON text so far, but for the numbers' digits
    std::size_t m_numbers = 0; // finite numbers
};

ValueTapeDocument::ValueTapeDocument() : m_spare(std::make_shared<SpareTape>()) {}

// One Maker serves one tape. After a failure m_keys may hold only part of the tape's new keys, so
// the caller must have the visit start its numbering again before the next tape.
std::optional<host::JSONDocument> ValueTapeDocument::make(const ValueTape& tape, std::size_t maxBytes, Refusal& refusal)
{
    return Maker(*this, tape, refusal).make(maxBytes);
}

} // namespace scripthost

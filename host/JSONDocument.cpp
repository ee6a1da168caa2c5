/*
 * Converts between JSON text, host::Value and the flat tape. Text is parsed by Boost.JSON into a
 * temporary value, which a tape maker lays out as slots and bytes; a builder goes the other way,
 * from tape to value. Both walk with a stack of frames kept in a vector instead of recursion, so
 * deep nesting does not use up the call stack. A finished tape is shared as const by the documents
 * that hold it.
 */
#include "JSONDocument.h"

#include <boost/json/monotonic_resource.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace host {

namespace {

using Kind = JSONSlot::Kind;

// Made on first use and then shared. It gives a document without content a slot 0, which root()
// needs.
std::shared_ptr<const JSONTape> nullTape()
{
    static const std::shared_ptr<const JSONTape> tape = [] {
        auto made = std::make_shared<JSONTape>();
        made->slots.reset(new JSONSlot[1]);
        made->slots[0].kind = Kind::Null;
        made->slots[0].length = 0;
        made->slots[0].uint64 = 0;
        made->size = 1;
        return made;
    }();
    return tape;
}

// Slots and bytes as they are laid out, then the tape.
class TapeWriter {
public:
    std::shared_ptr<const JSONTape> tape()
    {
        auto made = std::make_shared<JSONTape>();
        made->size = m_slots.size();
        made->slots.reset(new JSONSlot[m_slots.size()]);
        std::copy(m_slots.begin(), m_slots.end(), made->slots.get());
        made->byteCount = m_bytes.size();
        // One byte longer than the text; byteCount leaves that byte out and it is not written.
        made->bytes.reset(new char[m_bytes.size() + 1]);
        std::copy(m_bytes.begin(), m_bytes.end(), made->bytes.get());
        return made;
    }

protected:
    // The reference holds only until the next slot is added, since the vector may then move its
    // elements.
    JSONSlot& slot(Kind kind)
    {
        JSONSlot& s = m_slots.emplace_back();
        s.kind = kind;
        s.length = 0;
        s.uint64 = 0;
        return s;
    }

    // Fails before writing anything when the length does not fit the slot's 32 bits. The offset is
    // taken before the append: with "ab" already stored, "cde" gets offset 2 and length 3.
    bool text(Kind kind, std::string_view bytes)
    {
        if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
            return false;
        JSONSlot& s = slot(kind);
        s.length = static_cast<std::uint32_t>(bytes.size());
        s.offset = m_bytes.size();
        m_bytes.append(bytes);
        return true;
    }

    std::vector<JSONSlot> m_slots;
    std::string m_bytes;
};

// Lays a host::Value out as a tape, without recursion.
class ValueTapeMaker : public TapeWriter {
public:
    // Each turn takes the innermost open container and either lays out one child or closes it. For
    // {"a":[5]} the slots are Object, Key, Array, Int64; the array closes first with length 1 and
    // end 4, then the object with the same two numbers.
    bool make(const Value& root)
    {
        if (!put(root))
            return false;
        while (!m_frames.empty()) {
            Frame& f = m_frames.back();
            if (f.next == f.size) {
                // The end is known only once the children are laid out. The slot is looked up by
                // index because a reference from its creation could have gone stale as the vector
                // grew.
                JSONSlot& container = m_slots[f.slot];
                container.end = m_slots.size();
                container.length = static_cast<std::uint32_t>(f.size);
                m_frames.pop_back();
                continue;
            }
            // Advanced before put, whose push can move the frames and leave f dangling.
            std::size_t i = f.next++;
            if (const Object* object = f.object) {
                const auto& field = object->begin()[i];
                if (!text(Kind::Key, field.key()) || !put(field.value())) // `f` may be gone from here
                    return false;
            } else if (!put(f.array->begin()[i])) {
                return false;
            }
        }
        return true;
    }

private:
    // A container still being laid out. One of object and array is set; both point into the value
    // given to make, which must stay unchanged until make returns.
    struct Frame {
        std::size_t slot;
        const Object* object;
        const Array* array;
        std::size_t next, size;
    };

    // Writes a scalar completely, but a container only as an opening slot plus a frame; make sets
    // its length and end later.
    bool put(const Value& v)
    {
        switch (v.kind()) {
        case boost::json::kind::array:
        case boost::json::kind::object: {
            const Object* object = v.if_object();
            const Array* array = v.if_array();
            std::size_t size = object ? object->size() : array->size();
            if (size > std::numeric_limits<std::uint32_t>::max())
                return false;
            // The size is read before slot() appends, so it is the index the container's slot will
            // get.
            m_frames.push_back({m_slots.size(), object, array, 0, size});
            slot(object ? Kind::Object : Kind::Array);
            return true;
        }
        case boost::json::kind::int64: slot(Kind::Int64).int64 = v.get_int64(); return true;
        case boost::json::kind::uint64: slot(Kind::UInt64).uint64 = v.get_uint64(); return true;
        case boost::json::kind::double_: slot(Kind::Double).number = v.get_double(); return true;
        case boost::json::kind::string: return text(Kind::String, v.get_string());
        case boost::json::kind::bool_: slot(v.get_bool() ? Kind::True : Kind::False); return true;
        case boost::json::kind::null: slot(Kind::Null); return true;
        }
        return false;
    }

    std::vector<Frame> m_frames;
};

// Builds a host::Value from a tape without recursion: each array and object
// is sized from its slot before its items are placed, so none grows, and the
// slots of the containers being filled stay where they are.
class ValueBuilder {
public:
    ValueBuilder(const JSONTape& tape, JSONDocument::Numbers numbers, std::size_t maxValues)
        : m_tape(tape), m_script(numbers == JSONDocument::Numbers::ScriptDoubles), m_maxValues(maxValues)
    {
    }

    // The root counts as one value and each container adds its items when opened, so [1,2] counts
    // as three. When this answers false, out may be partly filled.
    bool build(Value& out)
    {
        if (!count(1) || !place(0, out))
            return false;
        while (!m_frames.empty()) {
            Frame& f = m_frames.back();
            if (f.at == f.end) {
                m_frames.pop_back();
                continue;
            }
            if (f.array) {
                // Scalars in a row without going back to the frame stack.
                Array& items = f.container->get_array();
                // Scalars push no frame, so f and items stay valid through this loop.
                const JSONSlot* s = &m_tape.slots[f.at];
                // The end is tested first because s may by then point just past the tape's last
                // slot.
                while (f.at != f.end && s->kind != Kind::Array && s->kind != Kind::Object) {
                    setScalar(*s, items[f.index++]);
                    s = &m_tape.slots[++f.at];
                }
                if (f.at == f.end)
                    continue;
                std::size_t at = f.at;
                // Skips the whole subtree now; the child's own frame covers the slots in between.
                f.at = static_cast<std::size_t>(s->end);
                if (!place(at, items[f.index++])) // `f` may be gone from here
                    return false;
                continue;
            }
            // JSON.parse keeps a repeated key's last value.
            Value& slot = f.container->get_object().insert_or_assign(m_tape.text(m_tape.slots[f.at]), nullptr).first->value();
            // The value directly follows its key, so the slot after the value is the next key or
            // the object's end.
            std::size_t at = f.at + 1;
            f.at = JSONElement(&m_tape, at).next();
            if (!place(at, slot)) // `f` may be gone from here
                return false;
        }
        return true;
    }

private:
    // The container pointer leads into the parent's storage, or to the result itself for the root.
    struct Frame {
        Value* container;
        bool array;
        std::size_t index; // arrays: the next item
        std::size_t at, end; // slots
    };

    bool count(std::size_t n)
    {
        // Subtracting avoids the overflow that adding could cause, and m_values never exceeds the
        // limit, so the difference cannot wrap.
        if (n > m_maxValues - m_values)
            return false;
        m_values += n;
        return true;
    }

    // Slot `at` into `out` (which has the value's storage): a container is
    // sized and left for the loop to fill.
    bool place(std::size_t at, Value& out)
    {
        const JSONSlot& s = m_tape.slots[at];
        if (s.kind == Kind::Array) {
            // Counted before allocating, so a list over the limit fails without being sized.
            if (!count(s.length))
                return false;
            // Emplacing keeps the storage that out already has, so nested items come from the same
            // arena.
            out.emplace_array().resize(s.length); // nulls at once, each then set in place
            m_frames.push_back({&out, true, 0, at + 1, static_cast<std::size_t>(s.end)});
        } else if (s.kind == Kind::Object) {
            if (!count(s.length))
                return false;
            // If a key repeats, fewer members are made than reserved.
            out.emplace_object().reserve(s.length);
            m_frames.push_back({&out, false, 0, at + 1, static_cast<std::size_t>(s.end)});
        } else {
            setScalar(s, out);
        }
        return true;
    }

    // For script numbers, 3.0 becomes int64 3, 1e19 becomes uint64 because it is past the int64
    // range, and 1e20 stays a double because it fits neither. Negative zero becomes integer 0.
    void setScalar(const JSONSlot& s, Value& out) const
    {
        switch (s.kind) {
        case Kind::Double: {
            double d = s.number;
            // scriptNumber's rule, set in place (no Value made to be moved in)
            if (m_script && d == std::trunc(d) && std::fabs(d) < 1e21) {
                // The upper bound is exclusive: 2^63 is exact as a double but does not fit int64,
                // and casting it would be undefined.
                if (d >= -0x1p63 && d < 0x1p63) {
                    out.emplace_int64() = static_cast<std::int64_t>(d);
                    return;
                }
                if (d >= 0 && d < 0x1p64) {
                    out.emplace_uint64() = static_cast<std::uint64_t>(d);
                    return;
                }
            }
            // JSON has no NaN or infinity, and JSON.stringify writes null for them.
            if (m_script && !std::isfinite(d))
                out.emplace_null();
            else
                out.emplace_double() = d;
            return;
        }
        case Kind::Int64: out.emplace_int64() = s.int64; return;
        case Kind::UInt64: out.emplace_uint64() = s.uint64; return;
        case Kind::String: out.emplace_string() = m_tape.text(s); return;
        case Kind::True: out.emplace_bool() = true; return;
        case Kind::False: out.emplace_bool() = false; return;
        case Kind::Null:
        case Kind::Key:
        case Kind::Array:
        case Kind::Object: break;
        }
        out.emplace_null();
    }

    const JSONTape& m_tape;
    bool m_script;
    std::size_t m_maxValues;
    std::size_t m_values = 0;
    std::vector<Frame> m_frames;
};

} // namespace

JSONDocument::JSONDocument() : m_tape(nullTape()) {}

// A missing or empty tape is replaced by the null one, so slot 0 can be read in either case.
JSONDocument::JSONDocument(std::shared_ptr<const JSONTape> tape, Numbers numbers)
    : m_tape(tape && tape->size ? std::move(tape) : nullTape()), m_numbers(numbers)
{
}

std::optional<JSONDocument> JSONDocument::parse(std::string_view text, std::string* error, std::size_t maxDepth)
{
    boost::json::parse_options options;
    options.max_depth = maxDepth;
    boost::json::monotonic_resource arena; // dropped whole: no value is destroyed one by one
    boost::system::error_code failed;
    Value parsed = boost::json::parse(text, failed, &arena, options);
    if (failed) {
        if (error)
            *error = failed.message();
        return std::nullopt;
    }
    // The maker copies strings and numbers out of the parsed value, so the document does not
    // depend on the arena, which ends with this function.
    ValueTapeMaker maker;
    if (!maker.make(parsed)) {
        if (error)
            *error = "a string or list too long to hold";
        return std::nullopt;
    }
    return JSONDocument(maker.tape());
}

// A value that cannot be laid out, such as one with a string longer than 32 bits can count, gives
// the null document and no error.
JSONDocument JSONDocument::of(const Value& value)
{
    ValueTapeMaker maker;
    return maker.make(value) ? JSONDocument(maker.tape()) : JSONDocument();
}

Value JSONDocument::toValue() const
{
    // No tape in memory reaches this limit, so the optional is dereferenced without a check.
    return *toValue({}, std::numeric_limits<std::size_t>::max());
}

std::optional<Value> JSONDocument::toValue(boost::json::storage_ptr storage, std::size_t maxValues) const
{
    // The storage must be set before building, since the containers made inside take it from here.
    Value out(std::move(storage));
    ValueBuilder builder(*m_tape, m_numbers, maxValues);
    if (!builder.build(out))
        return std::nullopt;
    return out;
}

} // namespace host

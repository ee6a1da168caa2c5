#include "JSONDocument.h"

#include <simdjson.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

namespace host {

namespace {

const simdjson::dom::document& nullDocument()
{
    static const simdjson::dom::document* document = [] {
        auto* made = new simdjson::dom::document;
        simdjson::dom::parser parser;
        (void)parser.parse_into_document(*made, "null", 4);
        return made;
    }();
    return *document;
}

// Integers up to this size are the script's doubles exactly. Past it the
// engine writes the shortest digits that read back as the same double,
// which name another integer, so the double is taken.
constexpr std::int64_t kExactIntegers = std::int64_t{1} << 53;

// The document keeps a container's size up to this value, and this value
// for any larger one.
constexpr std::size_t kSaturatedSize = 0xFFFFFF;

template<typename Container>
std::size_t sizeOf(const Container& container)
{
    std::size_t n = container.size();
    return n < kSaturatedSize ? n : static_cast<std::size_t>(std::distance(container.begin(), container.end()));
}

// Builds a host::Value from a document without recursion: each array and
// object is sized from the document before its items are placed, so none
// grows, and the slots of the containers being filled stay where they are.
// (An array's items are made as nulls first: the items of a long list are
// mostly scalars, each then set where it is.)
class Builder {
public:
    Builder(JSONDocument::Numbers numbers, std::size_t maxValues) : m_numbers(numbers), m_maxValues(maxValues) {}

    bool build(simdjson::dom::element root, Value& out)
    {
        if (!count(1) || !place(root, out))
            return false;
        while (!m_frames.empty()) {
            Frame& f = m_frames.back();
            if (f.array) {
                std::size_t depth = m_frames.size();
                Array& items = f.container->get_array();
                bool descended = false;
                // Scalars in a row without going back to the frame stack.
                while (f.item != f.itemsEnd) {
                    simdjson::dom::element e = *f.item;
                    ++f.item;
                    Value& slot = items[f.index++];
                    if (!isContainer(e)) {
                        setScalar(e, slot);
                        continue;
                    }
                    if (!place(e, slot))
                        return false;
                    if (m_frames.size() != depth) { // the frames may have moved: `f` is not used again
                        descended = true;
                        break;
                    }
                }
                if (!descended)
                    m_frames.pop_back();
            } else {
                if (f.field == f.fieldsEnd) {
                    m_frames.pop_back();
                    continue;
                }
                simdjson::dom::key_value_pair field = *f.field;
                ++f.field;
                // JSON.parse keeps a repeated key's last value.
                Value& slot = f.container->get_object().insert_or_assign(field.key, nullptr).first->value();
                if (!place(field.value, slot))
                    return false;
            }
        }
        return true;
    }

private:
    struct Frame {
        Value* container;
        bool array;
        std::size_t index; // arrays: the next slot
        simdjson::dom::array::iterator item, itemsEnd;
        simdjson::dom::object::iterator field, fieldsEnd;
    };

    static bool isContainer(simdjson::dom::element e)
    {
        auto type = e.type();
        return type == simdjson::dom::element_type::ARRAY || type == simdjson::dom::element_type::OBJECT;
    }

    bool count(std::size_t n)
    {
        if (n > m_maxValues - m_values)
            return false;
        m_values += n;
        return true;
    }

    // `e` into `slot` (which has the value's storage): a container is sized
    // and left for the loop to fill.
    bool place(simdjson::dom::element e, Value& slot)
    {
        using Type = simdjson::dom::element_type;
        if (e.type() == Type::ARRAY) {
            simdjson::dom::array items = e.get_array().value_unsafe();
            std::size_t n = sizeOf(items);
            if (!count(n))
                return false;
            // Made as nulls at once, then each set in place.
            slot.emplace_array().resize(n);
            if (n > 0)
                m_frames.push_back({&slot, true, 0, items.begin(), items.end(), {}, {}});
            return true;
        }
        if (e.type() == Type::OBJECT) {
            simdjson::dom::object fields = e.get_object().value_unsafe();
            std::size_t n = sizeOf(fields);
            if (!count(n))
                return false;
            slot.emplace_object().reserve(n);
            if (n > 0)
                m_frames.push_back({&slot, false, 0, {}, {}, fields.begin(), fields.end()});
            return true;
        }
        setScalar(e, slot);
        return true;
    }

    void setScalar(simdjson::dom::element e, Value& slot) const
    {
        using Type = simdjson::dom::element_type;
        bool script = m_numbers == JSONDocument::Numbers::ScriptDoubles;
        switch (e.type()) {
        case Type::INT64: {
            std::int64_t i = e.get_int64().value_unsafe();
            if (!script || (i <= kExactIntegers && i >= -kExactIntegers))
                slot.emplace_int64() = i;
            else
                slot = scriptNumber(static_cast<double>(i));
            return;
        }
        case Type::UINT64: {
            std::uint64_t u = e.get_uint64().value_unsafe();
            if (script)
                slot = scriptNumber(static_cast<double>(u));
            else
                slot.emplace_uint64() = u;
            return;
        }
        case Type::DOUBLE: {
            double d = e.get_double().value_unsafe();
            if (script)
                slot = scriptNumber(d);
            else
                slot.emplace_double() = d;
            return;
        }
        case Type::STRING: slot.emplace_string() = e.get_string().value_unsafe(); return;
        case Type::BOOL: slot.emplace_bool() = e.get_bool().value_unsafe(); return;
        case Type::NULL_VALUE:
        case Type::ARRAY:
        case Type::OBJECT: break;
        }
        slot.emplace_null();
    }

    JSONDocument::Numbers m_numbers;
    std::size_t m_maxValues;
    std::size_t m_values = 0;
    std::vector<Frame> m_frames;
};

} // namespace

JSONDocument::JSONDocument() = default;

JSONDocument::JSONDocument(std::shared_ptr<const simdjson::dom::document> document, Numbers numbers)
    : m_document(std::move(document)), m_numbers(numbers)
{
}

std::optional<JSONDocument> JSONDocument::parse(std::string_view text, std::string* error, std::size_t maxDepth)
{
    simdjson::dom::parser parser;
    if (auto failed = parser.allocate(text.size(), maxDepth)) {
        if (error)
            *error = simdjson::error_message(failed);
        return std::nullopt;
    }
    auto document = std::make_shared<simdjson::dom::document>();
    auto root = parser.parse_into_document(*document, text.data(), text.size());
    if (root.error()) {
        if (error)
            *error = simdjson::error_message(root.error());
        return std::nullopt;
    }
    return JSONDocument(std::move(document));
}

simdjson::dom::element JSONDocument::root() const
{
    return m_document ? m_document->root() : nullDocument().root();
}

Value JSONDocument::toValue() const
{
    return *toValue({}, std::numeric_limits<std::size_t>::max());
}

std::optional<Value> JSONDocument::toValue(boost::json::storage_ptr storage, std::size_t maxValues) const
{
    Value out(std::move(storage));
    Builder builder(m_numbers, maxValues);
    if (!builder.build(root(), out))
        return std::nullopt;
    return out;
}

} // namespace host

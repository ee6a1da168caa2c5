#include "JSONDocument.h"

#include <simdjson.h>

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

Value valueOf(simdjson::dom::element element)
{
    using Type = simdjson::dom::element_type;
    switch (element.type()) {
    case Type::ARRAY: {
        simdjson::dom::array items;
        Array out;
        if (element.get(items) == simdjson::SUCCESS)
            for (auto item : items)
                out.push_back(valueOf(item));
        return out;
    }
    case Type::OBJECT: {
        simdjson::dom::object fields;
        Object out;
        if (element.get(fields) == simdjson::SUCCESS)
            for (auto field : fields)
                out[field.key] = valueOf(field.value);
        return out;
    }
    case Type::INT64: return element.get_int64().value_unsafe();
    case Type::UINT64: return element.get_uint64().value_unsafe();
    case Type::DOUBLE: return element.get_double().value_unsafe();
    case Type::STRING: return boost::json::string(element.get_string().value_unsafe());
    case Type::BOOL: return element.get_bool().value_unsafe();
    case Type::NULL_VALUE: break;
    }
    return nullptr;
}

} // namespace

JSONDocument::JSONDocument() = default;

JSONDocument::JSONDocument(std::shared_ptr<const simdjson::dom::document> document) : m_document(std::move(document)) {}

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

} // namespace host

namespace host {

Value JSONDocument::toValue() const
{
    return valueOf(root());
}

} // namespace host

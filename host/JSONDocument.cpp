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

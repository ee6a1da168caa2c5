#pragma once
// Parses a value's JSON text, as the snapshot renders it, once, into a
// read-only document (host::JSONDocument), reusing its memory from one value
// to the next.
//
// Guarantees: a text the document parser refuses only for an integer past
// 64 bits still gives the value (read by ValueTextWalk, each number as the
// script's double); any other refusal says what and where. A document lives
// as long as the module holds it, on whichever queue; its memory comes back
// for the next parse when the last copy is dropped.
#include <simdjson.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "JSONDocument.h"
#include "ValueRefusal.h"
#include "Value.h"

namespace scripthost {

class ValueTextParser {
public:
    ValueTextParser();
    ~ValueTextParser();
    ValueTextParser(const ValueTextParser&) = delete;
    ValueTextParser& operator=(const ValueTextParser&) = delete;

    // A parse's outcome: the document, or (an integer past 64 bits) the
    // value, allocated from the storage given.
    struct Parsed {
        std::optional<host::JSONDocument> document;
        std::optional<host::Value> value;
    };

    // `json` must be followed by ValueSnapshot::kTextPadding readable bytes.
    // Nothing, with `refusal` set, when the text does not parse.
    std::optional<Parsed> parse(std::string_view json, boost::json::storage_ptr storage, Refusal& refusal);
    // The document of a value the walk built, whose numbers the document
    // parser takes.
    std::optional<host::JSONDocument> documentOf(const host::Value& value, Refusal& refusal);

    // After a value of `text` bytes: memory past what such values need is let go.
    void keepFor(std::size_t text);

private:
    class SpareDocument;

    simdjson::dom::parser m_parser;
    std::shared_ptr<SpareDocument> m_spare;
};

} // namespace scripthost

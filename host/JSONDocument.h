#pragma once
// A JSON value that native code only reads: the parsed text itself, with no
// host::Value built from it. For an argument a module reads once and drops,
// where building a host::Value would cost more than the reading (a pattern
// of thousands of events).
//
// Same rules as host::Value: a value from the script is what the engine's
// JSON.stringify made of it, with numbers as int64, uint64 or double and
// strings in UTF-8. Read it through root(), a simdjson::dom::element
// (include <simdjson.h> where it is read). Copies share the document; it
// lives as long as any of them.
//
// A document of the script's value holds the engine's text as parsed: an
// integer past 2^53 is the engine's digits (2^63 is 9223372036854776000),
// which name the script's double when read as a double (get_double());
// toValue() gives each number the kind a host::Value has for it.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Value.h"

namespace simdjson::dom {
class document;
class element;
} // namespace simdjson::dom

namespace host {

class JSONDocument {
public:
    // How toValue() reads numbers: as the text writes them, or as the
    // script's doubles (scriptNumber) for a document of a script's value.
    enum class Numbers { AsWritten, ScriptDoubles };

    // Null.
    JSONDocument();
    explicit JSONDocument(std::shared_ptr<const simdjson::dom::document> document,
                          Numbers numbers = Numbers::AsWritten);

    // Parses JSON text (tests, tools, files); nothing, with `error` set, when
    // it is not JSON or nests deeper than `maxDepth`.
    static std::optional<JSONDocument> parse(std::string_view text, std::string* error = nullptr,
                                             std::size_t maxDepth = 1000);

    simdjson::dom::element root() const;

    // The same value as a host::Value, for code that keeps or changes it.
    Value toValue() const;
    // The same, allocated from `storage` (an arena the value shares, say);
    // nothing when it holds more than `maxValues` values (each container and
    // each item counts). Built in one pass, each container sized once.
    std::optional<Value> toValue(boost::json::storage_ptr storage, std::size_t maxValues) const;

private:
    std::shared_ptr<const simdjson::dom::document> m_document;
    Numbers m_numbers = Numbers::AsWritten;
};

} // namespace host

#pragma once
// A JSON value that native code only reads: a flat tape (JSONTape.h) read
// in place through JSONElement, with no host::Value built from it. For an
// argument a module reads once and drops, where building a host::Value would
// cost more than the reading (a pattern of thousands of events).
//
// Same rules as host::Value: a value from the script is what the engine's
// JSON.stringify made of it, with strings in UTF-8 and each number the
// script's double. Copies share the tape; it lives as long as any of them.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "JSONElement.h"
#include "JSONTape.h"
#include "Value.h"

namespace host {

class JSONDocument {
public:
    // How toValue() reads a tape's doubles: as written (a parsed text's
    // 1.0 stays a double), or as the script's numbers (scriptNumber: whole
    // ones below 1e21 as integers), for a tape of a script's value.
    enum class Numbers { AsWritten, ScriptDoubles };

    // Null.
    JSONDocument();
    explicit JSONDocument(std::shared_ptr<const JSONTape> tape, Numbers numbers = Numbers::AsWritten);

    // Parses JSON text (tests, tools, files) with Boost.JSON; nothing, with
    // `error` set, when it is not JSON or nests deeper than `maxDepth`.
    // Numbers keep the kind the text gives them: integers as int64 (uint64
    // past it), others double; a key written twice means its last value.
    static std::optional<JSONDocument> parse(std::string_view text, std::string* error = nullptr,
                                             std::size_t maxDepth = 1000);

    // The document of a value native code holds.
    static JSONDocument of(const Value& value);

    JSONElement root() const { return JSONElement(m_tape.get(), 0); }

    // The same value as a host::Value, for code that keeps or changes it.
    Value toValue() const;
    // The same, allocated from `storage` (an arena the value shares, say);
    // nothing when it holds more than `maxValues` values (each container and
    // each item counts). Built in one pass, each container sized once.
    std::optional<Value> toValue(boost::json::storage_ptr storage, std::size_t maxValues) const;

    // Bytes an arena for toValue() may start with.
    std::size_t sizeHint() const { return m_tape->size * 32 + m_tape->byteCount; }

private:
    std::shared_ptr<const JSONTape> m_tape;
    Numbers m_numbers = Numbers::AsWritten;
};

} // namespace host

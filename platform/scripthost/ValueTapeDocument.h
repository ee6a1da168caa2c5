#pragma once
// Lays the tape the snapshot visit writes (ValueSnapshot.js) out as a
// read-only document (host::JSONDocument): the same slots, strings and keys
// turned into UTF-8 once, numbers kept as the script's doubles. No JSON text
// is written and nothing is parsed.
//
// Guarantees: the document is what JSON.parse(JSON.stringify(v)) gives for
// the value the visit read (a non-finite number is null). Refused, with a
// place: a string or key with a lone surrogate (UTF-8 cannot carry one).
// Refused without one: a value whose JSON text (counted exactly, escapes and
// the script's digits included) would be longer than the bound. Keys keep
// their UTF-8 from one value to the next, numbered as the visit numbers them.
#include <JavaScriptCore/JavaScript.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "JSONDocument.h"
#include "SpareTape.h"
#include "ValueRefusal.h"

namespace scripthost {

struct ValueTape {
    const std::int32_t* ops = nullptr;
    const double* vals = nullptr;
    std::size_t slots = 0;
    std::size_t firstKey = 0;      // the number of the first key new in this tape
    const JSChar* chars = nullptr; // the joined text of strings and new keys
    std::size_t charCount = 0;
};

class ValueTapeDocument {
public:
    ValueTapeDocument();

    // Nothing, with `refusal` set, when the value is refused or the tape is
    // not one the visit writes (then the keys it brought are not learnt).
    std::optional<host::JSONDocument> make(const ValueTape& tape, std::size_t maxBytes, Refusal& refusal);

private:
    struct Key {
        std::string utf8;
        std::size_t json = 0; // bytes of `"key":` in JSON text
        // Where this document holds it, when `placedIn` is this document's number.
        std::uint64_t offset = 0;
        std::uint64_t placedIn = 0;
    };
    class Maker;
    struct Open {
        std::size_t end;
        bool object;
    };

    std::vector<Key> m_keys;
    std::uint64_t m_documents = 0;
    std::vector<Open> m_open; // kept from one value to the next
    std::shared_ptr<SpareTape> m_spare;
    std::size_t m_kept = 0; // what m_spare was last told to keep
};

} // namespace scripthost

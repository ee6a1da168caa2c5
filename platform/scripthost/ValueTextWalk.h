#pragma once
// Walks a value's JSON text with the library's on-demand parser, which reads
// any number as a double, integers past 64 bits too. Run only when the
// document parse refused the text: to say where it stopped, and to build the
// value when what it refused is such an integer (the engine writes whole
// doubles below 1e21 in plain digits). Recursive, at most kMaxDepth levels;
// counts values against kMaxValues.
#include <simdjson.h>

#include <cstddef>
#include <vector>

#include "ValueRefusal.h"
#include "Value.h"

namespace scripthost {

class ValueTextWalk {
public:
    std::vector<PathSegment> path; // where the walk is, or stopped
    bool tooMany = false;

    // `text` (padded for the parser) into `out`, which has the value's storage.
    simdjson::error_code run(simdjson::padded_string_view text, host::Value& out);

    // Why the document parser refused the text with `failed`, placed where
    // this walk, run over the same text, stopped.
    Refusal refusal(simdjson::error_code failed) const;

private:
    template<typename Value>
    simdjson::error_code walk(Value& value, host::Value& out, int depth);
    bool count();

    simdjson::ondemand::parser m_parser;
    std::size_t m_values = 0;
};

} // namespace scripthost

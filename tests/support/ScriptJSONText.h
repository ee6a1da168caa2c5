/*
 * Walks a parsed document depth first and appends its JSON text to one growing string, without
 * whitespace. Strings and object keys go through the same escaping, numbers through the script
 * number writer. Members and items keep the order in which the document yields them, so a
 * difference in order shows up in a comparison as well.
 */
#pragma once
// A read-only document written back as JSON text the way the engine's
// JSON.stringify writes it (the script's digits for numbers, its escapes for
// strings), to compare a document with the engine's own text byte for byte.
#include <cstdio>
#include <string>
#include <string_view>

#include "JSONDocument.h"
#include "ScriptNumberText.h"

namespace testsupport {

inline void writeScriptJSONText(host::JSONElement e, std::string& out)
{
    using Kind = host::JSONElement::Kind;
    auto quoted = [&](std::string_view s) {
        out += '"';
        // unsigned char keeps UTF-8 bytes from 0x80 up out of the escape branches; as negative
        // signed values they would pass c < 0x20 and be escaped.
        for (unsigned char c : s) {
            static const char* const kShort[] = {"\\b", "\\t", "\\n", nullptr, "\\f", "\\r"};
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c >= 8 && c <= 13 && kShort[c - 8]) {
                out += kShort[c - 8];
            } else if (c < 0x20) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\u%04x", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
        out += '"';
    };
    switch (e.kind()) {
    case Kind::Null: out += "null"; return;
    case Kind::True: out += "true"; return;
    case Kind::False: out += "false"; return;
    case Kind::String: quoted(*e.string()); return;
    case Kind::Array: {
        out += '[';
        bool first = true;
        for (auto item : e.items()) {
            out += first ? "" : ",";
            first = false;
            writeScriptJSONText(item, out);
        }
        out += ']';
        return;
    }
    case Kind::Object: {
        out += '{';
        bool first = true;
        for (auto member : e.members()) {
            out += first ? "" : ",";
            first = false;
            quoted(member.key);
            out += ':';
            writeScriptJSONText(member.value, out);
        }
        out += '}';
        return;
    }
    default: {
        char digits[32];
        out.append(digits, scripthost::writeScriptNumber(*e.number(), digits));
        return;
    }
    }
}

inline std::string scriptJSONText(host::JSONElement e)
{
    std::string out;
    writeScriptJSONText(e, out);
    return out;
}

} // namespace testsupport

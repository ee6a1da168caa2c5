#pragma once
// Reads what another invocation hands over on the URL socket: one URL per
// line, each ended by "\n" (a "\r" before it is dropped).
//
// Guarantees: memory stays bounded whatever the input: a line longer than
// kMaxLineLength bytes is not kept, only reported once it ends. Every
// non-empty line yields exactly one item, in input order: a URL (see NSURL
// for the accepted form) or a reason it was dropped, naming the line number
// but never repeating the line's content. Empty lines are skipped.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "NSURL.h"

struct HandoffItem {
    std::optional<NSURL> url; // set for a good line
    std::string dropReason;   // set for a dropped line
    std::size_t line = 0;     // its number, from 1
};

class URLHandoffParser {
public:
    static constexpr std::size_t kMaxLineLength = NSURL::kMaxLength;

    // Consumes `bytes`, appending an item for each line they complete.
    void feed(std::string_view bytes, std::vector<HandoffItem>& out);
    // Ends the input: a last line without "\n" counts as a line.
    void finish(std::vector<HandoffItem>& out);

private:
    void endLine(std::vector<HandoffItem>& out);

    std::string m_line;
    bool m_overlong = false;
    std::size_t m_lineNumber = 0;
};

// The whole input at once (tests and fuzzing).
std::vector<HandoffItem> parseURLHandoff(std::string_view input);

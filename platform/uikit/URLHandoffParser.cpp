/*
 * Cuts bytes that arrive in arbitrary pieces into lines and turns each non-empty one into a URL or
 * a drop reason. feed keeps the unfinished line between calls, endLine judges and resets it, and
 * finish must come last to settle a line without a newline.
 */
#include "URLHandoffParser.h"

void URLHandoffParser::feed(std::string_view bytes, std::vector<HandoffItem>& out)
{
    while (!bytes.empty()) {
        auto newline = bytes.find('\n');
        auto part = bytes.substr(0, newline);
        if (!m_overlong) {
            // Keep one byte beyond the limit: a trailing "\r" may still go.
            if (m_line.size() + part.size() > kMaxLineLength + 1) {
                // From here the flag alone remembers the line; its remaining bytes are skipped
                // until the newline.
                m_overlong = true;
                m_line.clear();
            } else {
                m_line.append(part);
            }
        }
        if (newline == std::string_view::npos)
            return;
        endLine(out);
        bytes.remove_prefix(newline + 1);
    }
}

void URLHandoffParser::finish(std::vector<HandoffItem>& out)
{
    if (!m_line.empty() || m_overlong)
        endLine(out);
}

void URLHandoffParser::endLine(std::vector<HandoffItem>& out)
{
    ++m_lineNumber;
    if (!m_overlong && !m_line.empty() && m_line.back() == '\r')
        m_line.pop_back();
    if (m_overlong || m_line.size() > kMaxLineLength) {
        out.push_back({std::nullopt,
                       "line " + std::to_string(m_lineNumber) + " is longer than " + std::to_string(kMaxLineLength) +
                           " bytes",
                       m_lineNumber});
    } else if (!m_line.empty()) {
        if (auto why = NSURL::whyNotAURL(m_line))
            out.push_back({std::nullopt, "line " + std::to_string(m_lineNumber) + " is not a URL: " + *why, m_lineNumber});
        else
            out.push_back({NSURL::URLWithString(m_line), {}, m_lineNumber});
    }
    m_line.clear();
    m_overlong = false;
}

std::vector<HandoffItem> parseURLHandoff(std::string_view input)
{
    std::vector<HandoffItem> items;
    URLHandoffParser parser;
    parser.feed(input, items);
    parser.finish(items);
    return items;
}

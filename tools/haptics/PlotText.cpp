/*
 * Prepares a picture's words for drawing. Raw bytes are turned into valid UTF-8 by one step and
 * markup is escaped by another, which passes other bytes through unchanged. Long text is either
 * trimmed by a measure the caller supplies or, for notes, broken at a fixed length. The functions
 * share no state and return new strings.
 */
#include "PlotText.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "PlotCanvas.h"

std::string shownText(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so two bytes. A stray
        // continuation byte gives 0 and is refused.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool valid = n > 0 && i + n <= s.size();
        for (std::size_t k = 1; valid && k < n; ++k)
            valid = (static_cast<unsigned char>(s[i + k]) >> 6) == 2;
        if (valid && n == 1 && (c < 0x20 || c == 0x7F))
            valid = false;
        if (valid && n > 1) {
            // Overlong forms and surrogates are not UTF-8 either.
            std::uint32_t cp = c & (0xFF >> (n + 1));
            for (std::size_t k = 1; k < n; ++k)
                cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
            // The smallest code point that needs n bytes: C0 80 decodes to 0, below 0x80, and is
            // refused, while C3 A9 gives 0xE9 and stays.
            static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = cp >= kLeast[n] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (valid)
            out.append(s.substr(i, n));
        else
            out += "\xEF\xBF\xBD";
        // After a bad sequence only one byte is skipped, so a good character right behind a broken
        // lead byte still shows.
        i += valid ? n : 1;
    }
    return out;
}

std::string xmlEscaped(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string fitted(std::string s, double width, const std::function<double(const std::string&)>& widthOf)
{
    if (widthOf(s) <= width)
        return s;
    // If even the lone ellipsis is too wide, the text is emptied and the ellipsis is returned
    // anyway.
    while (!s.empty() && widthOf(s + "\u2026") > width) {
        s.pop_back();
        while (!s.empty() && (static_cast<unsigned char>(s.back()) >> 6) == 2)
            s.pop_back();
        if (!s.empty() && static_cast<unsigned char>(s.back()) >= 0xC0)
            s.pop_back();
    }
    return s + "\u2026";
}

std::vector<std::pair<std::size_t, std::string>> noteLinesOf(const std::vector<std::string>& notes)
{
    // By characters, not by measure: the layout needs the count before any drawing.
    constexpr std::size_t kWidth = 125;
    std::vector<std::pair<std::size_t, std::string>> lines;
    for (std::size_t n = 0; n < notes.size(); ++n) {
        std::string_view rest = notes[n];
        const char* indent = "";
        while (!rest.empty()) {
            std::size_t cut = rest.size();
            if (cut > kWidth) {
                // Searching back from kWidth lets a space at index 125 end a full line; a cut at 0
                // would give an empty line.
                cut = rest.rfind(' ', kWidth);
                if (cut == std::string_view::npos || cut == 0)
                    cut = kWidth;
            }
            lines.emplace_back(n, indent + std::string(rest.substr(0, cut)));
            rest.remove_prefix(cut);
            while (!rest.empty() && rest.front() == ' ')
                rest.remove_prefix(1);
            indent = "    ";
        }
    }
    return lines;
}

std::string countOf(std::size_t n, const std::string& thing)
{
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}


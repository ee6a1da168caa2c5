/*
 * Maps the snapshot script's tag numbers to refusal kinds and puts a Refusal into words. message()
 * picks the sentence by kind and adds the place from pathText() for the kinds that have one. Keys
 * and thrown details both pass through clipKey(), which bounds their share of the message.
 */
#include "ValueRefusal.h"

#include <iterator>

#include "ValueLimits.h"

namespace scripthost {

namespace {

std::string pathText(const std::vector<PathSegment>& path)
{
    if (path.empty())
        return "top level";
    std::string out;
    auto append = [&](const PathSegment& s) {
        if (auto* key = std::get_if<std::string>(&s))
            out += "." + clipKey(*key);
        else
            out += "[" + std::to_string(std::get<std::size_t>(s)) + "]";
    };
    // Up to 16 segments are written whole. With 20, the first 8 and last 8 stay around "(4 more)".
    // Returning here also keeps the subtraction below from wrapping and the two ends from
    // overlapping.
    if (path.size() <= 2 * kPathEnds) {
        for (auto& s : path)
            append(s);
        return out;
    }
    for (std::size_t i = 0; i < kPathEnds; ++i)
        append(path[i]);
    out += " \u2026 (" + std::to_string(path.size() - 2 * kPathEnds) + " more) \u2026 ";
    for (std::size_t i = path.size() - kPathEnds; i < path.size(); ++i)
        append(path[i]);
    return out;
}

} // namespace

std::optional<RefusalKind> snapshotRefusal(double tag)
{
    // The tag is compared as a double, not cast to an index, so NaN, a fraction or a negative
    // number simply matches nothing.
    for (std::size_t i = 0; i < std::size(kSnapshotTags); ++i)
        if (tag == static_cast<double>(i))
            return kSnapshotTags[i].kind;
    return std::nullopt;
}

std::string clipKey(std::string_view key)
{
    if (key.size() <= kMaxKeyInMessage)
        return std::string(key);
    std::size_t n = kMaxKeyInMessage;
    // key[n] is the first byte dropped. If it continues a character, the cut moves back to that
    // character's start: one at bytes 39 to 41 leaves 39 bytes.
    while (n > 0 && (static_cast<unsigned char>(key[n]) & 0xC0) == 0x80)
        --n;
    return std::string(key.substr(0, n)) + "\u2026";
}

std::string Refusal::message() const
{
    switch (kind) {
    case RefusalKind::Values:
        return "value holds more than " + std::to_string(kMaxValues) + " values";
    case RefusalKind::Text:
        return "value holds more than " + std::to_string(kMaxJSONBytes) + " bytes as JSON";
    case RefusalKind::Threw:
        // Where cannot be told without running the script again.
        return "reading the value threw " + clipKey(detail);
    case RefusalKind::Cycle:
        return "cyclic value at " + pathText(path);
    case RefusalKind::Depth:
        return "value nested deeper than " + std::to_string(kMaxDepth) + " levels at " + pathText(path);
    case RefusalKind::BigInt:
        return "a BigInt cannot be passed to native code at " + pathText(path);
    case RefusalKind::LoneSurrogate:
        return "a string with a lone surrogate cannot be passed to native code at " + pathText(path);
    case RefusalKind::Unreadable:
        return "unreadable value (" + detail + ") at " + pathText(path);
    }
    return "unreadable value";
}

} // namespace scripthost

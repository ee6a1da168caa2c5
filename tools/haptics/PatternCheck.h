#pragma once
// Checks a pattern dictionary the way the app plays it: the app's own
// conversion (HapticPatternObject, lenient and silent) runs with a report
// listening, so every event and parameter it skips is listed with the
// reason; each event it keeps is then put to the haptics service's checks
// (unknown event type or parameter, value out of range, times past the
// limit), as a pattern request would, but every reason of every event, not
// only the first (an intensity of 1.5 and a sharpness of -0.2 in one event
// are two lines).
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <string>
#include <vector>

#include "CHHapticEvent.h"
#include "PatternFile.h"
#include "Value.h"

struct PatternCheck {
    std::vector<std::string> skipped; // "event 3: no number under \"duration\""
    std::vector<std::string> refused; // the service's reasons, all of each refused event
    std::vector<CHHapticEvent> events; // what the conversion kept, in list order
    // Lines past those kept of each list (checkPatternText), counted only.
    std::size_t skippedPast = 0, refusedPast = 0;
    bool hasEventList = false;
    bool clean() const { return hasEventList && skipped.empty() && refused.empty(); }
};

// Events are named by their place in the list ("event 3"), or, given the
// AHAP entry each came from, by that ("Pattern[5].Event").
// The dictionary is taken by value: a caller done with it moves it in, so a
// large file's value is not held twice.
PatternCheck checkPattern(host::Value dictionary, std::span<const std::size_t> ahapEntries = {});

// What `check` says of a file's text, read as it streams: each event of its
// list (a dictionary's "hapticEvents", an AHAP file's "Pattern") is checked
// as soon as it is read and then let go, so a large file costs its text and
// little more, never its whole value. The lines are those of readPatternText
// and checkPattern, at most `keepLines` of each list kept, the rest counted.
struct CheckedText {
    PatternCheck check; // `events` stays empty: `eventCount` counts them
    std::size_t eventCount = 0;
    std::vector<std::string> notCarried, malformed;
    std::size_t notCarriedPast = 0, malformedPast = 0;
};
std::variant<CheckedText, PatternFileError> checkPatternText(std::string_view text, std::size_t keepLines);

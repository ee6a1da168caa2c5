#pragma once
// Patterns as files: a pattern dictionary (the JSON a script passes to
// HapticEngine.vibrate) or an AHAP file (the haptics service's own format,
// written by design tools), read into a pattern dictionary, and a pattern
// written back as AHAP.
//
// AHAP → pattern dictionary: every "Event" entry of the "Pattern" list
// becomes an event dictionary with the same type, time, duration (0 when
// absent) and parameters. What a pattern dictionary cannot hold is reported
// as not carried, one note per entry or field: "Parameter" (dynamic
// parameters) and "ParameterCurve" entries, events that play an audio file
// ("EventWaveformPath"), unknown entry kinds, the file's "Metadata", and any
// field AHAP does not define (top level, entry, event or parameter).
// "Version" is the format's and needs no note. Nothing is dropped silently.
//
// What is not carried is still read for the picture, where it can be: each
// curve's and dynamic parameter's identifier, time and values (`controls`),
// and each audio-file event (`audioFiles`). One whose time or values are not
// numbers is only noted.
//
// Errors: text that is not JSON, or an AHAP file whose "Pattern" is not a
// list, give one line saying where: "line 3, column 14: ...". An AHAP entry
// whose structure is wrong (not a dictionary, an event without a number
// under "Time", ...) is left out of the dictionary and listed in
// `malformed`, one line per fault with its path ("Pattern[2].Event.Time:
// ..."); every entry is read, so all faults are listed, not only the first.
// A file with any is not whole: a caller that needs the whole file takes it
// as an error.
// A file is AHAP when its top level holds "Pattern"; otherwise it is a
// pattern dictionary, taken as it is (the app's lenient conversion decides
// what of it plays).
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CHHapticEvent.h"
#include "JsonText.h"
#include "Value.h"

// A "ParameterCurve" (points in time from `time` on, joined by straight
// lines) or a "Parameter" (one point at `time`, held).
struct AhapControl {
    std::string parameterID;           // "HapticIntensityControl", ...
    double time = 0;                   // seconds from the pattern's start
    std::vector<std::pair<double, float>> points; // (seconds from `time`, value), by time
    bool curve = false;
};

// An event that plays an audio file.
struct AhapAudioFile {
    std::string eventType;
    std::string path;     // as written in the file
    double time = 0, duration = 0;
    float volume = 1;     // AudioVolume
};

struct PatternFile {
    bool ahap = false;           // read from AHAP
    host::Value dictionary;      // the pattern dictionary
    std::vector<std::string> notCarried; // what the dictionary could not hold
    std::vector<AhapControl> controls;   // in file order
    std::vector<AhapAudioFile> audioFiles;
    std::vector<std::string> malformed;  // AHAP faults of structure; their entries are left out
    std::vector<std::size_t> eventEntries; // AHAP: the "Pattern" index of each event of the dictionary
};

struct PatternFileError {
    std::string message; // one line, with the location
};

// Reads `text` (the contents of a .json or .ahap file).
std::variant<PatternFile, PatternFileError> readPatternText(std::string_view text);
// The same, from text the caller is done with: it is let go once parsed,
// before the dictionary is made.
std::variant<PatternFile, PatternFileError> takePatternText(std::string&& text);

// The same from text already parsed (JsonText.h), or where it is not JSON.
std::variant<PatternFile, PatternFileError> readParsed(std::variant<host::Value, JsonTextError> parsed);

// AHAP read piece by piece, for a reader that takes the "Pattern" list
// entry by entry (JsonListReader): the notes on the top level (a root whose
// "Pattern" is a list), and entry `index`, whose event, if it has one, is
// appended to `events`. Together they give what readPatternText gives.
void readAhapTopLevel(const host::Value& root, PatternFile& file);
void readAhapEntry(const host::Value& entry, std::size_t index, host::Array& events, PatternFile& file);

// AHAP text (indented JSON) of `events`, in their order.
std::string writeAhap(const std::vector<CHHapticEvent>& events);
// The pattern dictionary of `events`, as a script would pass it.
host::Value patternDictionaryOf(const std::vector<CHHapticEvent>& events);

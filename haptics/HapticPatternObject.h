#pragma once
// Turns one pattern dictionary from the script into a haptic pattern, or into
// nothing.
//
// Guarantees:
// - Lenient: a malformed event or parameter is skipped on its own; only a
//   missing or malformed "hapticEvents" list, or the service refusing the
//   pattern, yields nothing. No error is reported and no text produced.
// - The dictionary (`json`, or the document) is as received, never changed.
//   Conversion reads it in place: no copy of any part of it per event, and
//   no recursion (the format has a fixed depth), so a large or deeply nested
//   input costs one pass over what the format reads and nothing more.
// - Numbers are read as doubles; parameter values are narrowed to the
//   nearest single-precision number. Booleans, strings and null are not
//   numbers.
//
// - Silent unless asked: a caller that wants to know what was left out (the
//   pattern checker) passes a HapticPatternReport, which hears of every
//   skipped event or parameter and every value taken as 0, with the reason.
//   The app passes none; the conversion's results are the same either way.
//
// - One set of rules for both forms of the dictionary: a host::Value, or a
//   host::JSONDocument (read-only, as the bridge hands a pattern
//   argument over). The same JSON text gives the same pattern and the same
//   report through either.
// - A key written twice in one dictionary (only a pattern file can hold
//   that; JSON.stringify never writes it) means its last value, as
//   host::Value's parser and the script's JSON.parse take it.
//
// Build one object per play request, call makePattern once, discard it.
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "CHHapticEvent.h"
#include "CHHapticEventParameter.h"
#include "CHHapticPattern.h"
#include "JSONDocument.h"
#include "Value.h"

// Hears what the lenient conversion leaves out. `event` and `parameter` are
// positions in the dictionary's lists (nothing: the whole pattern or event).
class HapticPatternReport {
public:
    virtual ~HapticPatternReport() = default;
    virtual void skipped(std::optional<std::size_t> event, std::optional<std::size_t> parameter,
                         std::string_view reason) = 0;
};

class HapticPatternObject {
public:
    explicit HapticPatternObject(host::Value json) : m_json(std::move(json)) {}
    explicit HapticPatternObject(host::JSONDocument document) : m_document(std::move(document)) {}

    // The host::Value form only: null for an object made from a document.
    const host::Value& json() const { return m_json; }

    // The host::Value form only: "hapticEvents" read as a list of
    // dictionaries; nothing when absent, not a list, or holding anything but
    // dictionaries (and for an object made from a document).
    std::optional<std::span<const host::Value>> eventDictionaries(HapticPatternReport* report = nullptr) const;

    // Either form.
    std::shared_ptr<CHHapticPattern> makePattern(HapticPatternReport* report = nullptr) const;
    // `index` (and `event`) place the dictionary in its list, for the report only.
    static std::optional<CHHapticEvent> makeEvent(const host::Value& eventDictionary,
                                                  HapticPatternReport* report = nullptr, std::size_t index = 0);
    static std::optional<CHHapticEventParameter> makeParameter(const host::Value& parameterDictionary,
                                                               HapticPatternReport* report = nullptr,
                                                               std::size_t event = 0, std::size_t index = 0);

    // The nearest single-precision number (±infinity past the largest one).
    static float narrow(double value);

private:
    host::Value m_json;
    std::optional<host::JSONDocument> m_document;
};

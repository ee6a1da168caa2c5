#pragma once
// Turns one pattern dictionary from the script into a haptic pattern, or into
// nothing.
//
// Guarantees:
// - Lenient: a malformed event or parameter is skipped on its own; only a
//   missing or malformed "hapticEvents" list, or the service refusing the
//   pattern, yields nothing. No error is reported and no text produced.
// - `json` is the dictionary as received, never changed. Conversion reads it
//   in place: no copy of any part of it per event, and no recursion (the
//   format has a fixed depth), so a large or deeply nested input costs one
//   pass over what the format reads and nothing more.
// - Numbers are read as doubles; parameter values are narrowed to the
//   nearest single-precision number. Booleans, strings and null are not
//   numbers.
//
// Build one object per play request, call makePattern once, discard it.
#include <memory>
#include <optional>
#include <span>

#include "CHHapticEvent.h"
#include "CHHapticEventParameter.h"
#include "CHHapticPattern.h"
#include "Value.h"

class HapticPatternObject {
public:
    explicit HapticPatternObject(host::Value json) : m_json(std::move(json)) {}

    const host::Value& json() const { return m_json; }

    // "hapticEvents" read as a list of dictionaries; nothing when absent, not a
    // list, or holding anything but dictionaries.
    std::optional<std::span<const host::Value>> eventDictionaries() const;

    std::shared_ptr<CHHapticPattern> makePattern() const;
    static std::optional<CHHapticEvent> makeEvent(const host::Value& eventDictionary);
    static std::optional<CHHapticEventParameter> makeParameter(const host::Value& parameterDictionary);

    // The nearest single-precision number (±infinity past the largest one).
    static float narrow(double value);

private:
    host::Value m_json;
};

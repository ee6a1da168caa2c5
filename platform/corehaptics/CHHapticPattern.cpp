/*
 * Checks the events of a haptic pattern against the engine's limits and builds the pattern only
 * when each one passes. One template, refusalsOfEvent, holds the rules and hands each reason to a
 * callback, whose answer decides whether checking goes on: initWithEvents and refusalOf stop at
 * the first reason, refusalsOf collects them all. A rule changed there therefore changes for the
 * pattern request and for both queries alike.
 */
#include "CHHapticPattern.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

#include "CHHapticErrors.h"
#include "HapticNames.h"

namespace {

struct ParameterRange {
    std::string_view id;
    float min;
    float max;
};

// Both limits are inclusive. An identifier missing from this table is refused as unknown, so a new
// parameter needs a row here before a pattern can carry it.
constexpr ParameterRange kParameterRanges[] = {
    {"HapticIntensity", 0, 1}, {"HapticSharpness", 0, 1}, {"AttackTime", -1, 1},  {"DecayTime", -1, 1},
    {"ReleaseTime", 0, 1},     {"Sustained", 0, 1},       {"AudioVolume", 0, 1},  {"AudioPitch", -1, 1},
    {"AudioPan", -1, 1},       {"AudioBrightness", 0, 1},
};

const ParameterRange* rangeOf(std::string_view id)
{
    for (const auto& range : kParameterRanges)
        if (sameHapticName(range.id, id))
            return &range;
    return nullptr;
}

// As views, so a comparison needs no strlen.
constexpr std::string_view kTransient = kCHHapticEventTypeHapticTransient;
constexpr std::string_view kContinuous = kCHHapticEventTypeHapticContinuous;
constexpr std::string_view kAudio = kCHHapticEventTypeAudioContinuous;

bool knownEventType(std::string_view type)
{
    return sameHapticName(type, kTransient) || sameHapticName(type, kContinuous) || sameHapticName(type, kAudio);
}

// %g keeps six significant digits and drops trailing zeros, so 3600.0 reads 3600 and 0.025 stays
// 0.025. The longest results, such as -1.23457e+308, fit the buffer.
std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Names come from the script or a file and may be huge or hold line breaks:
// messages quote the start only, cut on a character boundary, with quotes,
// backslashes and control characters escaped so that a message stays one line.
std::string inQuotes(std::string_view text)
{
    constexpr std::size_t kMaxQuoted = 64;
    std::size_t shown = text.size();
    if (shown > kMaxQuoted) {
        shown = kMaxQuoted;
        // In UTF-8 the bytes after a character's first have the form 10xxxxxx. If a three-byte
        // character fills bytes 63 to 65, text[64] is such a byte, so the cut steps back to 63 and
        // leaves the whole character out. Reading text[shown] is in range because shown is below
        // the size here.
        while (shown > 0 && (static_cast<unsigned char>(text[shown]) & 0xC0) == 0x80)
            --shown;
    }
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up do not compare as negative and get taken for control
    // characters; they pass through unchanged.
    for (unsigned char c : text.substr(0, shown)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (shown < text.size())
        return out + "\u2026\" (" + std::to_string(text.size()) + " bytes)";
    return out + "\"";
}

// Tells `refuse` each reason the service has to refuse `event`, in the
// order it checks them, until `refuse` answers false. `name()` names the
// event in the message; it runs only for a refusal, so a pattern that is
// taken builds no text. A duration is held to the continuous limit only when
// it is within range and the type is known, so one fault gives one reason.
template<typename Name, typename Refuse>
void refusalsOfEvent(const CHHapticEvent& event, const Name& name, const Refuse& refuse)
{
    const bool knownType = knownEventType(event.type());
    if (!knownType && !refuse(makeHapticError(CHHapticErrorCode::InvalidEventType,
                                              "Unknown event type " + inQuotes(event.type()) + " in " + name())))
        return;
    double t = event.relativeTime();
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too. The error is built only after the range test has failed.
    if (!(t >= 0 && t <= kMaximumRelativeTime) &&
        !refuse(makeHapticError(CHHapticErrorCode::InvalidEventTime, "Relative time " + number(t) + " s of " + name() +
                                                                         " is outside 0..." +
                                                                         number(kMaximumRelativeTime) + " s")))
        return;
    double d = event.duration();
    // A continuous event of 5000 s is refused here and gets no second reason below; one of 40 s
    // passes this test and meets the 30 s limit instead; a transient of 40 s is accepted.
    if (!(d >= 0 && d <= kMaximumRelativeTime)) {
        if (!refuse(makeHapticError(CHHapticErrorCode::InvalidEventDuration,
                                    "Duration " + number(d) + " s of " + name() + " is outside 0..." +
                                        number(kMaximumRelativeTime) + " s")))
            return;
    } else if (knownType && std::string_view(event.type()) != kTransient && d > kMaximumContinuousDuration) {
        if (!refuse(makeHapticError(CHHapticErrorCode::InvalidEventDuration,
                                    "Duration " + number(d) + " s of " + name() + " is longer than the " +
                                        number(kMaximumContinuousDuration) + " s a continuous event may last")))
            return;
    }
    for (const auto& parameter : event.eventParameters()) {
        const ParameterRange* range = rangeOf(parameter.parameterID());
        if (!range) {
            if (!refuse(makeHapticError(CHHapticErrorCode::InvalidParameterType,
                                        "Unknown event parameter " + inQuotes(parameter.parameterID()) + " in " +
                                            name())))
                return;
            // Without a range there is no value to check, so one unknown identifier gives one
            // reason.
            continue;
        }
        float v = parameter.value();
        if (!(v >= range->min && v <= range->max) &&
            !refuse(makeHapticError(CHHapticErrorCode::InvalidParameterValue,
                                    "Value " + number(v) + " of " + parameter.parameterID() + " in " + name() +
                                        " is outside " + number(range->min) + "..." + number(range->max))))
            return;
    }
}

template<typename Name>
std::optional<NSError> refusalOfEvent(const CHHapticEvent& event, const Name& name)
{
    std::optional<NSError> first;
    refusalsOfEvent(event, name, [&](NSError error) {
        first = std::move(error);
        return false;
    });
    return first;
}

} // namespace

std::optional<NSError> CHHapticPattern::refusalOf(const CHHapticEvent& event, const std::string& which)
{
    return refusalOfEvent(event, [&] { return which; });
}

std::vector<NSError> CHHapticPattern::refusalsOf(const CHHapticEvent& event, const std::string& which)
{
    std::vector<NSError> all;
    refusalsOfEvent(event, [&] { return which; }, [&](NSError error) {
        all.push_back(std::move(error));
        return true;
    });
    return all;
}

// A transient's own duration is ignored here, though the checks above still hold it to 0...3600.
double CHHapticPattern::playedDuration(const CHHapticEvent& event)
{
    return std::string_view(event.type()) == kTransient ? kTransientDuration : event.duration();
}

std::shared_ptr<CHHapticPattern> CHHapticPattern::initWithEvents(std::vector<CHHapticEvent> events,
                                                                 const std::vector<CHHapticDynamicParameter>& parameters,
                                                                 NSError* error)
{
    // Refused before any event is looked at, so this error wins over a fault in an event.
    if (!parameters.empty()) {
        setError(error, makeHapticError(CHHapticErrorCode::Unsupported,
                                        "Dynamic parameters are not supported by this engine"));
        return nullptr;
    }
    double duration = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        // Events count from 0 in messages. The check comes before the sum below, so NaN or
        // infinite times never reach the maximum.
        if (auto refused = refusalOfEvent(events[i], [i] { return "event " + std::to_string(i); })) {
            setError(error, *refused);
            return nullptr;
        }
        // A continuous event at 1 s lasting 2 s ends at 3; a transient at 3.5 s ends at 3.525, so
        // the two give a duration of 3.525.
        duration = std::max(duration, events[i].relativeTime() + playedDuration(events[i]));
    }
    // The constructor is private, which std::make_shared could not reach.
    return std::shared_ptr<CHHapticPattern>(new CHHapticPattern(std::move(events), duration));
}

/*
 * Runs each event through the app's conversion and then the service's checks, gathering the
 * complaints of both as lines of text. One entry point takes a finished value and keeps the
 * converted events; the other takes text and checks events from callbacks while the parser is
 * still running, keeping only lines and counts. Both go through checkEvent, so an event is judged
 * the same way on either path. The streamed path settles which list counts, and adds the faults of
 * the file as a whole, only after parsing ends.
 */
#include "PatternCheck.h"

#include "CHHapticPattern.h"
#include "HapticPatternObject.h"
#include "JsonText.h"

namespace {

// Turns an event's place in the list into the name used in its lines. The span is not owned, so
// the array behind it must outlive this object. With entries {5}, event 0 becomes
// "Pattern[5].Event"; with no entries, event 3 stays "event 3".
class EventNames {
public:
    explicit EventNames(std::span<const std::size_t> ahapEntries) : m_ahapEntries(ahapEntries) {}
    std::string operator()(std::size_t event) const
    {
        if (event < m_ahapEntries.size())
            return "Pattern[" + std::to_string(m_ahapEntries[event]) + "].Event";
        return "event " + std::to_string(event);
    }

private:
    std::span<const std::size_t> m_ahapEntries;
};

// Keeps lines up to a number, counts the rest.
class Lines {
public:
    // Holds references to the caller's list and counter, so a new Lines over the same pair carries
    // on where the last one stopped. With a limit of 100, the 101st line only raises the counter.
    Lines(std::vector<std::string>& kept, std::size_t& past, std::size_t keep) : m_kept(kept), m_past(past), m_keep(keep) {}
    bool full() const { return m_kept.size() >= m_keep; }
    void add(std::string line)
    {
        if (full())
            ++m_past;
        else
            m_kept.push_back(std::move(line));
    }

private:
    std::vector<std::string>& m_kept;
    std::size_t& m_past;
    const std::size_t m_keep;
};

class Listing final : public HapticPatternReport {
public:
    Listing(Lines& lines, const EventNames& names) : m_lines(lines), m_names(names) {}
    void skipped(std::optional<std::size_t> event, std::optional<std::size_t> parameter, std::string_view reason) override
    {
        // A full list needs only the count, so an empty line is passed and the text is never
        // built.
        if (m_lines.full()) {
            m_lines.add({});
            return;
        }
        std::string line = event ? m_names(*event) : "pattern";
        if (parameter)
            line += ", parameter " + std::to_string(*parameter);
        m_lines.add(line + ": " + std::string(reason));
    }

private:
    Lines& m_lines;
    const EventNames& m_names;
};

// One event of a list, as the app converts it and the service checks it:
// the event, or nothing when the conversion skips it.
std::optional<CHHapticEvent> checkEvent(const host::Value& eventDictionary, std::size_t index, const EventNames& names,
                                        Lines& skipped, Lines& refused)
{
    Listing listing(skipped, names);
    auto event = HapticPatternObject::makeEvent(eventDictionary, &listing, index);
    // Only an event that survived conversion has anything for the service to check. Refusals do
    // not drop it: the event is still returned, with one line added for each reason.
    if (event)
        for (const auto& refusal : CHHapticPattern::refusalsOf(*event, names(index)))
            refused.add(refusal.localizedDescription());
    return event;
}

} // namespace

PatternCheck checkPattern(host::Value dictionary, std::span<const std::size_t> ahapEntries)
{
    PatternCheck check;
    EventNames names(ahapEntries);
    // With SIZE_MAX as the limit, every line is kept and both counters stay 0.
    Lines skipped(check.skipped, check.skippedPast, SIZE_MAX), refused(check.refused, check.refusedPast, SIZE_MAX);
    Listing listing(skipped, names);
    HapticPatternObject object(std::move(dictionary));
    auto dictionaries = object.eventDictionaries(&listing);
    // Returning here leaves hasEventList false, so clean() is false even if no line was added.
    if (!dictionaries)
        return check;
    check.hasEventList = true;
    for (std::size_t i = 0; i < dictionaries->size(); ++i)
        if (auto event = checkEvent((*dictionaries)[i], i, names, skipped, refused))
            check.events.push_back(std::move(*event));
    return check;
}

namespace {

// What one list gave as it was read (a key written twice starts over).
struct ListLines {
    // Lines and counters of one list, kept together so that assigning a fresh ListLines forgets
    // all of them at once.
    std::vector<std::string> skipped, refused, notCarried, malformed;
    std::size_t skippedPast = 0, refusedPast = 0, notCarriedPast = 0, malformedPast = 0;
    std::size_t events = 0;
    std::optional<std::size_t> notADictionary; // the first element of "hapticEvents" that is not one
};

class StreamedCheck final : public JsonListReader {
public:
    explicit StreamedCheck(std::size_t keep) : m_keep(keep) {}
    // Both keys are wanted because the kind of file is known only once the whole text has been
    // parsed; until then each list gathers into its own ListLines.
    bool wants(std::string_view key) const override { return key == "hapticEvents" || key == "Pattern"; }
    // Of the other top-level values, a check reads no more than their keys.
    bool keeps(std::string_view key) const override { return wants(key); }
    void listBegins(std::string_view key) override { (key == "Pattern" ? ahap : dictionary) = ListLines{}; }
    void element(std::string_view key, std::size_t index, host::Value value) override
    {
        if (key == "Pattern")
            ahapEntry(index, value);
        else
            dictionaryEvent(index, value);
    }

    ListLines dictionary, ahap;

private:
    // As checkPattern checks each event of a list.
    void checkListed(const host::Value& eventDictionary, std::size_t index, const EventNames& names, ListLines& lines)
    {
        // These are rebuilt for each element, yet the limit holds for the whole list, since
        // fullness is judged by the size of the shared vector.
        Lines skipped(lines.skipped, lines.skippedPast, m_keep), refused(lines.refused, lines.refusedPast, m_keep);
        if (checkEvent(eventDictionary, index, names, skipped, refused))
            ++lines.events;
    }
    void dictionaryEvent(std::size_t index, const host::Value& value)
    {
        // Once one element has failed, later ones are ignored, so the index kept is that of the
        // first. It is cleared only when the key opens its list again.
        if (dictionary.notADictionary)
            return;
        if (!value.is_object()) {
            // The app takes no event of such a list.
            dictionary = ListLines{};
            // Set after the reset, which would otherwise wipe it. If elements 0 and 1 were events
            // and element 2 is a number, the count drops from 2 to 0, their lines go, and 2 is
            // stored.
            dictionary.notADictionary = index;
            return;
        }
        checkListed(value, index, EventNames({}), dictionary);
    }
    void ahapEntry(std::size_t index, const host::Value& value)
    {
        PatternFile entry;
        host::Array events;
        readAhapEntry(value, index, events, entry);
        Lines notCarried(ahap.notCarried, ahap.notCarriedPast, m_keep), malformed(ahap.malformed, ahap.malformedPast, m_keep);
        for (auto& line : entry.malformed)
            malformed.add(std::move(line));
        for (auto& line : entry.notCarried)
            notCarried.add(std::move(line));
        const std::size_t entries[] = {index};
        // The entry is read as a list of its own, so its event has place 0 there and the
        // one-element array maps that back to the file: entry 5 is reported as "Pattern[5].Event".
        // An entry that yields no event adds nothing to the count.
        if (!events.empty())
            checkListed(events[0], 0, EventNames(entries), ahap);
    }

    const std::size_t m_keep;
};

// Cuts a list to the limit and adds what was cut to the lines already counted as past it.
void keep(std::vector<std::string>& lines, std::size_t& past, std::size_t keep)
{
    if (lines.size() > keep) {
        past += lines.size() - keep;
        lines.resize(keep);
    }
}

} // namespace

std::variant<CheckedText, PatternFileError> checkPatternText(std::string_view text, std::size_t keepLines)
{
    StreamedCheck stream(keepLines);
    // The callbacks fill the stream during this call, so its lists are complete only once it
    // returns. On an error, whatever they gathered is dropped.
    auto read = readParsed(parseJsonText(text, &stream));
    if (auto* error = std::get_if<PatternFileError>(&read))
        return std::move(*error);
    PatternFile& file = std::get<PatternFile>(read);
    CheckedText out;
    ListLines* lines;
    if (file.ahap) {
        // The top level's notes come first, as readPatternText lists them.
        lines = &stream.ahap;
        out.notCarried = std::move(file.notCarried);
        out.notCarried.insert(out.notCarried.end(), std::make_move_iterator(lines->notCarried.begin()),
                              std::make_move_iterator(lines->notCarried.end()));
        out.notCarriedPast = lines->notCarriedPast;
        // The entries' lines were already limited, but the top level's notes come on top. With a
        // limit of 100, 3 notes and 100 entry lines with 7 more counted, the last 3 entry lines
        // are cut and the count becomes 10.
        keep(out.notCarried, out.notCarriedPast, keepLines);
        out.malformed = std::move(lines->malformed);
        out.malformedPast = lines->malformedPast;
    } else {
        // The list's own faults, as checkPattern finds them; the list is
        // empty in the value, its events were checked as they came.
        lines = &stream.dictionary;
        Lines skipped(out.check.skipped, out.check.skippedPast, keepLines);
        EventNames none({});
        Listing listing(skipped, none);
        // Without a usable list the result goes back at once, holding the lines just reported and
        // hasEventList still false.
        if (!HapticPatternObject(std::move(file.dictionary)).eventDictionaries(&listing))
            return out;
        // The conversion cannot see this fault, because the elements never reached the value it
        // was given; the index stored while streaming supplies the line.
        if (lines->notADictionary) {
            skipped.add("pattern: element " + std::to_string(*lines->notADictionary) +
                        " of \"hapticEvents\" is not a dictionary");
            return out;
        }
    }
    out.check.hasEventList = true;
    out.check.skipped = std::move(lines->skipped);
    out.check.skippedPast = lines->skippedPast;
    out.check.refused = std::move(lines->refused);
    out.check.refusedPast = lines->refusedPast;
    // Counts the events the conversion kept, including those the service refuses.
    out.eventCount = lines->events;
    return out;
}

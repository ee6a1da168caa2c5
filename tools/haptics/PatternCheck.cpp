#include "PatternCheck.h"

#include "CHHapticPattern.h"
#include "HapticPatternObject.h"

namespace {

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

} // namespace

PatternCheck checkPattern(host::Value dictionary, std::span<const std::size_t> ahapEntries, std::size_t keepLines)
{
    PatternCheck check;
    EventNames names(ahapEntries);
    Lines skipped(check.skipped, check.skippedPast, keepLines), refused(check.refused, check.refusedPast, keepLines);
    Listing listing(skipped, names);
    HapticPatternObject object(std::move(dictionary));
    auto dictionaries = object.eventDictionaries(&listing);
    if (!dictionaries)
        return check;
    check.hasEventList = true;
    for (std::size_t i = 0; i < dictionaries->size(); ++i) {
        auto event = HapticPatternObject::makeEvent((*dictionaries)[i], &listing, i);
        if (!event)
            continue;
        for (const auto& refusal : CHHapticPattern::refusalsOf(*event, names(i)))
            refused.add(refusal.localizedDescription());
        check.events.push_back(std::move(*event));
    }
    return check;
}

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

class Listing final : public HapticPatternReport {
public:
    Listing(std::vector<std::string>& lines, const EventNames& names) : m_lines(lines), m_names(names) {}
    void skipped(std::optional<std::size_t> event, std::optional<std::size_t> parameter, std::string_view reason) override
    {
        std::string line = event ? m_names(*event) : "pattern";
        if (parameter)
            line += ", parameter " + std::to_string(*parameter);
        m_lines.push_back(line + ": " + std::string(reason));
    }

private:
    std::vector<std::string>& m_lines;
    const EventNames& m_names;
};

} // namespace

PatternCheck checkPattern(const host::Value& dictionary, std::span<const std::size_t> ahapEntries)
{
    PatternCheck check;
    EventNames names(ahapEntries);
    Listing listing(check.skipped, names);
    HapticPatternObject object(dictionary);
    auto dictionaries = object.eventDictionaries(&listing);
    if (!dictionaries)
        return check;
    check.hasEventList = true;
    for (std::size_t i = 0; i < dictionaries->size(); ++i) {
        auto event = HapticPatternObject::makeEvent((*dictionaries)[i], &listing, i);
        if (!event)
            continue;
        for (const auto& refusal : CHHapticPattern::refusalsOf(*event, names(i)))
            check.refused.push_back(refusal.localizedDescription());
        check.events.push_back(std::move(*event));
    }
    return check;
}

#include "PatternCheck.h"

#include "CHHapticPattern.h"
#include "HapticPatternObject.h"

namespace {

class Listing final : public HapticPatternReport {
public:
    explicit Listing(std::vector<std::string>& lines) : m_lines(lines) {}
    void skipped(std::optional<std::size_t> event, std::optional<std::size_t> parameter, std::string_view reason) override
    {
        std::string line = event ? "event " + std::to_string(*event) : "pattern";
        if (parameter)
            line += ", parameter " + std::to_string(*parameter);
        m_lines.push_back(line + ": " + std::string(reason));
    }

private:
    std::vector<std::string>& m_lines;
};

} // namespace

PatternCheck checkPattern(const host::Value& dictionary)
{
    PatternCheck check;
    Listing listing(check.skipped);
    HapticPatternObject object(dictionary);
    auto dictionaries = object.eventDictionaries(&listing);
    if (!dictionaries)
        return check;
    check.hasEventList = true;
    for (std::size_t i = 0; i < dictionaries->size(); ++i) {
        auto event = HapticPatternObject::makeEvent((*dictionaries)[i], &listing, i);
        if (!event)
            continue;
        for (const auto& refusal : CHHapticPattern::refusalsOf(*event, "event " + std::to_string(i)))
            check.refused.push_back(refusal.localizedDescription());
        check.events.push_back(std::move(*event));
    }
    return check;
}

#include "PanelFeed.h"

#include <utility>

namespace panel {

std::string clipLine(const std::string& text, std::size_t max)
{
    if (text.size() <= max)
        return text;
    std::size_t cut = max;
    // Back to the start of a UTF-8 character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut) + "… " + std::to_string(text.size() - cut) + " more bytes";
}

void PanelFeed::traced(const std::string& source, const HapticChange& change,
                       const std::optional<HapticTraceMotors>& motors)
{
    bool wake;
    {
        std::lock_guard lock(m_mutex);
        if (m_pending.changes.size() >= kMaxPendingChanges) {
            ++m_pending.dropped;
            return;
        }
        auto sourceNumber = number(source);
        auto typeNumber = number(change.eventType);
        if (!sourceNumber || !typeNumber) {
            ++m_pending.dropped;
            return;
        }
        FeedChange& c = m_pending.changes.emplace_back();
        c.time = change.time;
        c.eventId = change.eventId;
        c.duration = change.duration;
        c.intensity = change.intensity;
        c.sharpness = change.sharpness;
        c.source = *sourceNumber;
        c.type = *typeNumber;
        c.start = change.kind == HapticChange::Kind::Start;
        if (motors) {
            c.hasMotors = true;
            c.heavy = motors->heavy;
            c.light = motors->light;
        }
        wake = !std::exchange(m_awake, true);
    }
    woken(wake);
}

void PanelFeed::consoleLine(const std::string& level, const std::string& text)
{
    FeedLine line{level, clipLine(text, kMaxLineBytes)};
    bool wake;
    {
        std::lock_guard lock(m_mutex);
        if (m_pending.lines.size() >= kMaxPendingLines) {
            ++m_pending.dropped;
            return;
        }
        m_pending.lines.push_back(std::move(line));
        wake = !std::exchange(m_awake, true);
    }
    woken(wake);
}

std::optional<std::uint16_t> PanelFeed::number(const std::string& name)
{
    if (auto found = m_numbers.find(name); found != m_numbers.end())
        return found->second;
    if (m_numbers.size() >= kMaxNames)
        return std::nullopt;
    auto n = static_cast<std::uint16_t>(m_numbers.size());
    m_numbers.emplace(name, n);
    m_pending.names.push_back(name);
    return n;
}

void PanelFeed::woken(bool wake)
{
    if (wake && m_wake)
        m_wake();
}

bool PanelFeed::idleIfEmpty()
{
    std::lock_guard lock(m_mutex);
    if (!m_pending.changes.empty() || !m_pending.lines.empty() || m_pending.dropped)
        return false;
    m_awake = false;
    return true;
}

void PanelFeed::take(Batch& into)
{
    // Emptied here, on the panel's thread, so the app's thread never frees.
    into.changes.clear();
    into.names.clear();
    into.lines.clear();
    into.dropped = 0;
    std::lock_guard lock(m_mutex);
    std::swap(into, m_pending);
}

PanelFeed::Batch PanelFeed::take()
{
    Batch batch;
    take(batch);
    return batch;
}

} // namespace panel

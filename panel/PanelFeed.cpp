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
    auto now = std::chrono::steady_clock::now();
    bool wake;
    {
        std::lock_guard lock(m_mutex);
        if (m_pending.changes.size() >= kMaxPendingChanges) {
            ++m_pending.dropped;
            return;
        }
        m_pending.changes.push_back(FeedChange{source, change, motors, now});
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

PanelFeed::Batch PanelFeed::take()
{
    Batch batch;
    {
        std::lock_guard lock(m_mutex);
        std::swap(batch, m_pending);
        // The next batch starts with room, so a steady stream does not grow
        // its vector again each time.
        m_pending.changes.reserve(std::min<std::size_t>(batch.changes.capacity(), kMaxPendingChanges));
    }
    return batch;
}

} // namespace panel

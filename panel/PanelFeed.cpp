/*
 * Gathers haptic changes and console lines from the app's threads into one pending batch, which
 * the panel's thread swaps out. Names travel as numbers: a change takes one hold for its source
 * and one for its type, release gives both back, and a number is free for reuse once its count
 * reaches zero. One mutex guards the batch, the name tables and the awake flag; the wake callback
 * runs after it is unlocked. The panel's thread must keep taking until idleIfEmpty answers true,
 * since no new wake comes before that.
 */
#include "PanelFeed.h"

#include <utility>

namespace panel {

std::string clipLine(const std::string& text, std::size_t max)
{
    if (text.size() <= max)
        return text;
    // text[cut] is the first byte left out. With max 4 and "abcé" (5 bytes) it is the second byte
    // of é, so cut steps back to 3 and the note says 2 more bytes.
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
        MutexLock lock(m_mutex);
        if (m_pending.changes.size() >= kMaxPendingChanges) {
            ++m_pending.dropped;
            return;
        }
        // Room for the names first, so a change that is dropped numbers none.
        std::optional<std::uint16_t> sourceNumber = numberOf(source), typeNumber = numberOf(change.eventType);
        // A new name used as both source and type needs one number, not two. With 1023 slots held
        // and none free, two different new names need 2 where 1 is left, so the change is dropped.
        std::size_t fresh = (sourceNumber ? 0 : 1) + (!typeNumber && change.eventType != source ? 1 : 0);
        if (fresh > m_free.size() + (kMaxNames - m_slots.size())) {
            ++m_pending.dropped;
            return;
        }
        if (!sourceNumber)
            sourceNumber = add(source);
        if (!typeNumber)
            typeNumber = change.eventType == source ? *sourceNumber : add(change.eventType);
        // If source and type share a number it gets two holds, matching the two letGo calls
        // release makes.
        ++m_slots[*sourceNumber].holds;
        ++m_slots[*typeNumber].holds;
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
        MutexLock lock(m_mutex);
        if (m_pending.lines.size() >= kMaxPendingLines) {
            ++m_pending.dropped;
            return;
        }
        m_pending.lines.push_back(std::move(line));
        wake = !std::exchange(m_awake, true);
    }
    woken(wake);
}

std::optional<std::uint16_t> PanelFeed::numberOf(const std::string& name) const
{
    auto found = m_numbers.find(name);
    return found == m_numbers.end() ? std::nullopt : std::optional(found->second);
}

std::uint16_t PanelFeed::add(const std::string& name)
{
    std::uint16_t n;
    if (!m_free.empty()) {
        n = m_free.back();
        m_free.pop_back();
        m_slots[n].name = name;
    } else {
        n = static_cast<std::uint16_t>(m_slots.size());
        m_slots.push_back(Slot{name, 0});
    }
    m_numbers.emplace(name, n);
    // Sent in the same batch as the change that needed it, so the reader knows a number by its
    // first use.
    m_pending.names.push_back(FeedName{n, name});
    return n;
}

void PanelFeed::letGo(std::uint16_t number)
{
    // A number handed back more often than it was held is the caller's
    // fault; it must not free a name something still shows.
    if (number >= m_slots.size() || m_slots[number].holds == 0)
        return;
    Slot& slot = m_slots[number];
    if (--slot.holds > 0)
        return;
    m_numbers.erase(slot.name);
    slot.name.clear();
    m_free.push_back(number);
}

void PanelFeed::release(std::span<const FeedChange> gone)
{
    MutexLock lock(m_mutex);
    for (const auto& c : gone) {
        letGo(c.source);
        letGo(c.type);
    }
}

void PanelFeed::woken(bool wake)
{
    if (wake && m_wake)
        m_wake();
}

bool PanelFeed::idleIfEmpty()
{
    MutexLock lock(m_mutex);
    // Waiting names need no test: traced adds one only when a change follows under the same lock.
    if (!m_pending.changes.empty() || !m_pending.lines.empty() || m_pending.dropped)
        return false;
    // Cleared under the lock that saw the batch empty; otherwise a change arriving in between
    // would wait without a wake.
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
    MutexLock lock(m_mutex);
    std::swap(into, m_pending);
}

PanelFeed::Batch PanelFeed::take()
{
    Batch batch;
    take(batch);
    return batch;
}

} // namespace panel

#pragma once
// What the app does, gathered for the panel as it happens: each haptic
// change of every output (the trace's facts) and each console line. It is
// the only part of the panel on the app's own threads, so it does as little
// as it can there: it keeps the facts in a bounded batch and wakes the
// panel's thread only when that thread is idle; that thread then takes
// batches on its own clock (PanelHub) until it finds none and says it is
// idle again (`idleIfEmpty`). A steady stream of changes thus costs the
// app a lock and a copy each, and no wake-up.
//
// Guarantees:
// - `traced` and `consoleLine` are safe from any thread, never block on the
//   panel's thread or a browser, and take one short lock.
// - At most kMaxPendingChanges changes and kMaxPendingLines lines wait; past
//   that they are dropped and counted (`Batch::dropped`), so a panel thread
//   that falls behind costs the app no memory.
// - Sources and event types are named by number; each batch carries the
//   names numbered since the one before. A name is held by every change that
//   uses it, from `traced` until the panel's thread hands the change back
//   (`release`: its history let it go); a name no change holds is forgotten
//   and its number given to the next new name. So the bound, kMaxNames, is
//   on names held at once, not on names ever seen: controllers that come and
//   go all session keep being shown. Past it a change with a new name is
//   dropped and counted the same way. A number is never given again while a
//   change that has it is held, so what the panel keeps of the past is never
//   shown under another name.
// - `wake` is called once per busy spell (the first change after the panel's
//   thread said it was idle), on the thread that handed the change over.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "HapticTraceOutput.h"
#include "ThreadSafety.h"

namespace panel {

// A change as the panel keeps it: plain data, names by number, 48 bytes.
// The app's thread writes it into memory the panel's thread then reads, so
// every byte of it crosses between cores.
struct FeedChange {
    std::chrono::steady_clock::time_point time;
    std::uint64_t eventId = 0;
    double duration = 0;
    float intensity = 0;
    float sharpness = 0;
    float heavy = 0; // motor levels, when `hasMotors`
    float light = 0;
    std::uint16_t source = 0; // a name's number: "device", "controller<N>"
    std::uint16_t type = 0;   // a name's number: the event type
    bool start = false;
    bool hasMotors = false;
};
static_assert(sizeof(FeedChange) == 48);

// A name given a number: first, or again after it was forgotten.
struct FeedName {
    std::uint16_t number = 0;
    std::string name;
};

struct FeedLine {
    std::string level;
    std::string text; // at most kMaxLineBytes
};

class PanelFeed final : public HapticTraceWatcher {
public:
    static constexpr std::size_t kMaxPendingChanges = 8192;
    static constexpr std::size_t kMaxPendingLines = 512;
    static constexpr std::size_t kMaxLineBytes = 4096;
    static constexpr std::size_t kMaxNames = 1024;

    explicit PanelFeed(std::function<void()> wake) : m_wake(std::move(wake)) {}

    void traced(const std::string& source, const HapticChange& change,
                const std::optional<HapticTraceMotors>& motors) override;
    void consoleLine(const std::string& level, const std::string& text);

    struct Batch {
        std::vector<FeedChange> changes;
        std::vector<FeedName> names; // numbered since the last batch; a number given again replaces its old name
        std::vector<FeedLine> lines;
        std::uint64_t dropped = 0; // changes and lines dropped since the last batch
    };
    // The panel's thread: everything gathered since the last call, swapped
    // into `into`, whose emptied storage the app fills next: a steady stream
    // reuses the same two buffers instead of touching fresh memory (page
    // faults on the app's thread) each turn.
    void take(Batch& into);
    Batch take();
    // The panel's thread: when nothing waits, the next change wakes it
    // (answers true); otherwise there is more to take (false).
    bool idleIfEmpty();
    // The panel's thread: changes taken earlier that nothing keeps any more.
    // Their names are held one change less; each name no change holds is
    // forgotten.
    void release(std::span<const FeedChange> gone);

private:
    struct Slot {
        std::string name;
        std::uint64_t holds = 0; // changes taken or waiting that have this number
    };
    void woken(bool wake);
    std::optional<std::uint16_t> numberOf(const std::string& name) const REQUIRES(m_mutex);
    // Numbers a name not numbered yet (there must be room).
    std::uint16_t add(const std::string& name) REQUIRES(m_mutex);
    void letGo(std::uint16_t number) REQUIRES(m_mutex);

    const std::function<void()> m_wake;
    Mutex m_mutex;
    Batch m_pending GUARDED_BY(m_mutex);
    std::unordered_map<std::string, std::uint16_t> m_numbers GUARDED_BY(m_mutex);
    std::vector<Slot> m_slots GUARDED_BY(m_mutex);          // by number
    std::vector<std::uint16_t> m_free GUARDED_BY(m_mutex);  // numbers of forgotten names
    bool m_awake GUARDED_BY(m_mutex) = false; // the panel's thread takes batches on its own
};

// A console line cut to at most `max` bytes (on a UTF-8 boundary), saying
// how much was left out.
std::string clipLine(const std::string& text, std::size_t max);

} // namespace panel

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
// - Sources and event types are numbered in the order first seen; each
//   batch carries the names first seen since the one before. Past kMaxNames
//   names a change with a new name is dropped and counted the same way.
// - `wake` is called once per busy spell (the first change after the panel's
//   thread said it was idle), on the thread that handed the change over.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "HapticTraceOutput.h"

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
        std::vector<std::string> names; // numbered on from those of earlier batches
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

private:
    void woken(bool wake);
    // The name's number, numbering it if new; nothing past kMaxNames.
    std::optional<std::uint16_t> number(const std::string& name);

    const std::function<void()> m_wake;
    std::mutex m_mutex;
    Batch m_pending;
    std::unordered_map<std::string, std::uint16_t> m_numbers;
    bool m_awake = false; // the panel's thread takes batches on its own
};

// A console line cut to at most `max` bytes (on a UTF-8 boundary), saying
// how much was left out.
std::string clipLine(const std::string& text, std::size_t max);

} // namespace panel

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
// - `wake` is called once per busy spell (the first change after the panel's
//   thread said it was idle), on the thread that handed the change over.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "HapticTraceOutput.h"

namespace panel {

struct FeedChange {
    std::string source; // "device", "controller<N>"
    HapticChange change;
    std::optional<HapticTraceMotors> motors;
    std::chrono::steady_clock::time_point queuedAt; // when the app handed it over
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

    explicit PanelFeed(std::function<void()> wake) : m_wake(std::move(wake)) {}

    void traced(const std::string& source, const HapticChange& change,
                const std::optional<HapticTraceMotors>& motors) override;
    void consoleLine(const std::string& level, const std::string& text);

    struct Batch {
        std::vector<FeedChange> changes;
        std::vector<FeedLine> lines;
        std::uint64_t dropped = 0; // changes and lines dropped since the last batch
    };
    // The panel's thread: everything gathered since the last call.
    Batch take();
    // The panel's thread: when nothing waits, the next change wakes it
    // (answers true); otherwise there is more to take (false).
    bool idleIfEmpty();

private:
    void woken(bool wake);

    const std::function<void()> m_wake;
    std::mutex m_mutex;
    Batch m_pending;
    bool m_awake = false; // the panel's thread takes batches on its own
};

// A console line cut to at most `max` bytes (on a UTF-8 boundary), saying
// how much was left out.
std::string clipLine(const std::string& text, std::size_t max);

} // namespace panel

#pragma once
// What drives one engine's HapticScheduler: its playback thread (an Asio
// io_context run by one thread), a timer on the engine's clock for the next
// due change, the engine's running state, its handlers and its fault plan.
// CHHapticEngine and the players are thin handles on it; an output only
// turns changes into something felt.
//
// Guarantees:
// - The scheduler and the engine state sit behind one mutex, because the
//   platform's operations answer at once, from any thread, and handlers on
//   the playback thread may call back in. The mutex is never held while the
//   output, a completion or a handler runs.
// - What an operation or a timer wake causes (changes for the output,
//   completions, handlers) is queued under the mutex and run on the playback
//   thread, in the order queued: the output sees changes in time order, and
//   a completion runs after the changes that came before it.
// - The thread sleeps in its io_context until the timer or a queued item
//   wakes it; nothing polls.
// - When the output reports its device gone, the engine stops (every player
//   ends) and its stopped handler gets the output's reason; a later start
//   runs it again.
// - After `shutdown` every event being felt ends, queued items still run
//   once, and the thread exits. `shutdown` joins the thread, or detaches it
//   when called on the thread itself (a handler released the engine).
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "CHHapticEngineStoppedReason.h"
#include "CHHapticPattern.h"
#include "HapticClock.h"
#include "HapticFaults.h"
#include "HapticOutput.h"
#include "HapticScheduler.h"
#include "NSError.h"

namespace asio {
class io_context;
}

class HapticPlayback : public std::enable_shared_from_this<HapticPlayback> {
public:
    using CompletionHandler = std::function<void(std::optional<NSError>)>;
    using StoppedHandler = std::function<void(CHHapticEngineStoppedReason)>;

    static std::shared_ptr<HapticPlayback> make(std::shared_ptr<HapticOutput> output,
                                                std::shared_ptr<HapticClock> clock,
                                                std::shared_ptr<HapticFaults> faults);
    ~HapticPlayback();
    void shutdown();

    HapticFaults& faults() const { return *m_faults; }

    // Engine.
    void setHapticsOnly(bool hapticsOnly);
    bool hapticsOnly() const;
    void setResetHandler(std::function<void()> handler);
    void setStoppedHandler(StoppedHandler handler);
    bool start(NSError* error);
    void stop(CompletionHandler completion);
    bool isRunning() const;
    void reset();

    // Players.
    std::optional<std::uint64_t> addPlayer(const std::shared_ptr<CHHapticPattern>& pattern, NSError* error);
    void releasePlayer(std::uint64_t id);
    bool startPlayer(std::uint64_t id, double time, NSError* error);
    bool cancelPlayer(std::uint64_t id, NSError* error);
    bool pausePlayer(std::uint64_t id, NSError* error);
    bool resumePlayer(std::uint64_t id, NSError* error);
    void setLoopEnabled(std::uint64_t id, bool enabled);
    bool loopEnabled(std::uint64_t id) const;

private:
    using Item = std::variant<HapticScheduler::Changes, std::function<void()>>;

    HapticPlayback(std::shared_ptr<HapticOutput> output, std::shared_ptr<HapticClock> clock,
                   std::shared_ptr<HapticFaults> faults);

    // With m_mutex held.
    bool usable(std::uint64_t id, NSError* error) const;
    void queue(Item item);
    void queueChanges(HapticScheduler::Changes&& changes);
    void rearm();
    void stopForDeviceGone(CHHapticEngineStoppedReason reason);

    // On the playback thread.
    void wake();
    void drainQueue();

    const std::shared_ptr<HapticOutput> m_output;
    const std::shared_ptr<HapticClock> m_clock;
    const std::shared_ptr<HapticFaults> m_faults;
    std::shared_ptr<asio::io_context> m_context;
    struct WorkGuard;
    std::unique_ptr<WorkGuard> m_work;
    std::unique_ptr<HapticClock::Timer> m_timer;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    HapticScheduler m_scheduler;
    bool m_running = false;
    bool m_shutdown = false;
    bool m_draining = false;
    std::optional<HapticClock::TimePoint> m_armedFor;
    std::function<void()> m_resetHandler;
    StoppedHandler m_stoppedHandler;
    std::deque<Item> m_queue;
};

#pragma once
// What drives one engine's HapticScheduler: a strand on the shared dispatch
// pool (an idle engine costs no thread), a timer on the engine's clock bound
// to that strand for the next due change, the engine's running state, its
// handlers and its fault plan. CHHapticEngine and the players are thin
// handles on it; an output only turns changes into something felt.
//
// Guarantees:
// - The platform's operations answer at once, from any thread, also from a
//   handler: the scheduler and the engine state sit behind one small lock,
//   which is never held while the output, a completion or a handler runs.
//   (Posting each operation to the strand and waiting for its answer would
//   make callers on the pool, such as a module's method queue, wait on
//   another strand of it, which two workers cannot afford.)
// - What an operation or a timer wake causes (changes for the output,
//   completions, handlers) is put in the engine's outbox under the lock, and
//   only the strand takes it out and runs it, in the order put in: the
//   output sees changes in time order, one at a time, and a completion runs
//   after the changes that came before it. A timer wake runs on the strand
//   and delivers what it caused before it returns.
// - The strand runs only when the timer or an operation gives it work;
//   nothing polls.
// - When the output reports its device gone, the engine stops (every player
//   ends) and its stopped handler gets the output's reason; a later start
//   runs it again.
// - After `shutdown` every event being felt ends, and what was in the outbox
//   still runs once. Called off the pool (the main thread, a test),
//   `shutdown` returns once the ends have reached the output. Called on the
//   pool (a handler releasing its own engine, a method queue) it does not
//   wait: the ends follow on the strand, which holds the engine until then.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "CHHapticEngineStoppedReason.h"
#include "CHHapticPattern.h"
#include "DispatchPool.h"
#include "HapticClock.h"
#include "HapticFaults.h"
#include "HapticOutput.h"
#include "HapticScheduler.h"
#include "NSError.h"
#include "ThreadSafety.h"

class HapticPlayback : public std::enable_shared_from_this<HapticPlayback> {
public:
    using CompletionHandler = std::function<void(std::optional<NSError>)>;
    using StoppedHandler = std::function<void(CHHapticEngineStoppedReason)>;

    static std::shared_ptr<HapticPlayback> make(std::shared_ptr<HapticOutput> output,
                                                std::shared_ptr<HapticClock> clock,
                                                std::shared_ptr<HapticFaults> faults);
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
    using Delivery = std::variant<HapticScheduler::Changes, std::function<void()>>;

    HapticPlayback(std::shared_ptr<HapticOutput> output, std::shared_ptr<HapticClock> clock,
                   std::shared_ptr<HapticFaults> faults);

    // A player operation: the armed fault, the checks every one makes, then
    // `step(scheduler, running, now, changes, error)` under the lock; what it
    // appends goes out unless it answers false (having set the error).
    template<typename Step>
    bool playerOperation(std::uint64_t id, HapticOperation operation, NSError* error, Step step) EXCLUDES(m_mutex);

    bool usable(std::uint64_t id, NSError* error) const REQUIRES(m_mutex);
    void send(Delivery delivery) REQUIRES(m_mutex);
    // Sends what the scheduler produced and sets the timer for what is due next.
    void commit(HapticScheduler::Changes&& changes) REQUIRES(m_mutex);
    // The engine stops: every player ends, then `then` runs (if any).
    void stopPlaying(std::function<void()> then) REQUIRES(m_mutex);
    void rearm() REQUIRES(m_mutex);

    // On the strand, without the lock.
    void wake() EXCLUDES(m_mutex);
    void deliver() EXCLUDES(m_mutex);
    void stopForDeviceGone(CHHapticEngineStoppedReason reason) EXCLUDES(m_mutex);

    const std::shared_ptr<HapticOutput> m_output;
    const std::shared_ptr<HapticClock> m_clock;
    const std::shared_ptr<HapticFaults> m_faults;
    const DispatchStrand m_strand;

    mutable Mutex m_mutex;
    std::unique_ptr<HapticClock::Timer> m_timer GUARDED_BY(m_mutex);
    HapticScheduler m_scheduler GUARDED_BY(m_mutex);
    bool m_running GUARDED_BY(m_mutex) = false;
    bool m_shutdown GUARDED_BY(m_mutex) = false;
    std::optional<HapticClock::TimePoint> m_armedFor GUARDED_BY(m_mutex);
    std::function<void()> m_resetHandler GUARDED_BY(m_mutex);
    StoppedHandler m_stoppedHandler GUARDED_BY(m_mutex);
    std::deque<Delivery> m_outbox GUARDED_BY(m_mutex);
};

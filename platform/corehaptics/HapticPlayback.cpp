/*
 * Runs the players of one engine: callers change the scheduler's state under m_mutex, and what
 * follows from it is delivered on the strand. Changes and handler calls share one outbox, so they
 * come out in the order they were queued; deliver() empties it with the mutex free, which lets a
 * handler call back into the engine. commit() also sets the timer for the scheduler's next due
 * time, and wake() advances the scheduler when it fires. The helpers send, commit, stopPlaying,
 * rearm and usable do not lock: their callers must hold m_mutex.
 */
#include "HapticPlayback.h"

#include <cassert>
#include <future>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>

#include "CHHapticErrors.h"

namespace {

NSError engineReleased()
{
    return makeHapticError(CHHapticErrorCode::EngineReleased, "The haptic engine no longer exists");
}

NSError notPermitted(const char* why)
{
    return makeHapticError(CHHapticErrorCode::OperationNotPermitted, why);
}

// A failure armed for this engine, handed back as the operation's error.
bool injectedFailure(HapticFaults& faults, HapticOperation operation, NSError* error)
{
    if (auto fault = faults.take(operation)) {
        setError(error, *fault);
        return true;
    }
    return false;
}

} // namespace

// The object must be owned by a shared_ptr: posted deliveries and timer wakes take their
// references from it.
std::shared_ptr<HapticPlayback> HapticPlayback::make(std::shared_ptr<HapticOutput> output,
                                                     std::shared_ptr<HapticClock> clock,
                                                     std::shared_ptr<HapticFaults> faults)
{
    return std::shared_ptr<HapticPlayback>(new HapticPlayback(std::move(output), std::move(clock), std::move(faults)));
}

// A null clock or fault object is replaced by a default, but an output must be given, since
// deliver() calls it. The timer is made from m_clock and m_strand, so both must be declared before
// m_timer.
HapticPlayback::HapticPlayback(std::shared_ptr<HapticOutput> output, std::shared_ptr<HapticClock> clock,
                               std::shared_ptr<HapticFaults> faults)
    : m_output(std::move(output))
    , m_clock(clock ? std::move(clock) : HapticClock::steady())
    , m_faults(faults ? std::move(faults) : std::make_shared<HapticFaults>())
    , m_strand(makeDispatchStrand())
    , m_timer(m_clock->makeTimer(m_strand))
{
}

void HapticPlayback::shutdown()
{
    std::unique_ptr<HapticClock::Timer> timer;
    {
        MutexLock lock(m_mutex);
        if (m_shutdown)
            return;
        // Stops before the flag is set, while rearm() can still disarm the timer. The ends of what
        // is being felt go into the outbox.
        stopPlaying(nullptr);
        m_shutdown = true;
        timer = std::move(m_timer);
    }
    timer.reset();
    // On the pool, waiting for the strand could starve it; the ends follow
    // there anyway, the posted delivery holding this object.
    if (onDispatchPool())
        return;
    // Shared: the handler may still be inside set_value when the wait returns.
    auto delivered = std::make_shared<std::promise<void>>();
    auto future = delivered->get_future();
    // The strand runs handlers in order, so deliveries posted earlier are done first, and
    // deliver() empties the rest. When the wait returns, the output has had the ends queued by the
    // stop.
    boost::asio::post(m_strand, [self = shared_from_this(), delivered] {
        self->deliver();
        delivered->set_value();
    });
    future.wait();
}

// --- The outbox and the strand ----------------------------------------------

void HapticPlayback::send(Delivery delivery)
{
    // Read before the push, which would make it false.
    bool idle = m_outbox.empty();
    m_outbox.push_back(std::move(delivery));
    // On the strand, the handler running now (a wake or a delivery) delivers
    // this before it returns. Elsewhere a delivery is posted, unless the
    // outbox had items: then one is posted already or running, and takes this
    // too.
    if (idle && !m_strand.running_in_this_thread())
        boost::asio::post(m_strand, [self = shared_from_this()] { self->deliver(); });
}

void HapticPlayback::commit(HapticScheduler::Changes&& changes)
{
    if (!changes.empty())
        send(std::move(changes));
    rearm();
}

void HapticPlayback::stopPlaying(std::function<void()> then)
{
    m_running = false;
    HapticScheduler::Changes changes;
    m_scheduler.endAll(m_clock->now(), changes);
    // The ends are queued before `then`, so a completion or handler runs after the output has been
    // given them.
    commit(std::move(changes));
    if (then)
        send(std::move(then));
}

void HapticPlayback::rearm()
{
    if (m_shutdown || !m_timer)
        return;
    auto next = m_scheduler.nextWakeUp();
    // Leaves the timer alone when it is already set for this time, or is idle and still not
    // needed.
    if (next == m_armedFor)
        return;
    m_armedFor = next;
    if (!next) {
        m_timer->cancel();
        return;
    }
    // Weak, because the engine owns the timer: a strong reference in the wake could keep the
    // engine alive for as long as the timer is set.
    m_timer->wakeAt(*next, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->wake();
    });
}

void HapticPlayback::wake()
{
    assert(m_strand.running_in_this_thread());
    {
        MutexLock lock(m_mutex);
        if (m_shutdown)
            return;
        // The timer has fired and is no longer set. Left in place, the old time would make rearm()
        // skip arming if the next due time were equal to it.
        m_armedFor.reset();
        HapticScheduler::Changes changes;
        // Advances to the clock's time, not to the time the timer was set for, so a late wake
        // catches up.
        m_scheduler.advance(m_clock->now(), changes);
        commit(std::move(changes));
    }
    deliver(); // no hop: what the timer woke for goes out now
}

void HapticPlayback::deliver()
{
    assert(m_strand.running_in_this_thread());
    for (;;) {
        Delivery next;
        {
            MutexLock lock(m_mutex);
            if (m_outbox.empty())
                return;
            next = std::move(m_outbox.front());
            m_outbox.pop_front();
        }
        if (auto* changes = std::get_if<HapticScheduler::Changes>(&next)) {
            std::optional<CHHapticEngineStoppedReason> gone;
            for (const auto& change : *changes) {
                m_output->apply(change);
                // Once the device is reported gone it is not asked again for this batch, but the
                // remaining changes are still applied.
                if (!gone)
                    gone = m_output->deviceGone();
            }
            // Queues the ends and the report. On the strand send() posts nothing, so this loop
            // goes on to take them.
            if (gone)
                stopForDeviceGone(*gone);
        } else {
            std::get<std::function<void()>>(next)();
        }
        // `next` goes here, without the lock: a handler may hold the last
        // reference to the engine, whose release calls shutdown().
    }
}

void HapticPlayback::stopForDeviceGone(CHHapticEngineStoppedReason reason)
{
    MutexLock lock(m_mutex);
    // The ends queued by a device-gone stop go to the same output, which may report the device
    // gone a second time; the flag is false by then.
    if (!m_running)
        return; // stopped already: one report per stop
    std::function<void()> report;
    // Holds a copy of the handler, so replacing it later does not affect a report already queued.
    if (m_stoppedHandler)
        report = [handler = m_stoppedHandler, reason] { handler(reason); };
    stopPlaying(std::move(report));
}

// --- Engine ---------------------------------------------------------------

void HapticPlayback::setHapticsOnly(bool hapticsOnly)
{
    MutexLock lock(m_mutex);
    m_scheduler.setHapticsOnly(hapticsOnly);
}

bool HapticPlayback::hapticsOnly() const
{
    MutexLock lock(m_mutex);
    return m_scheduler.hapticsOnly();
}

void HapticPlayback::setResetHandler(std::function<void()> handler)
{
    MutexLock lock(m_mutex);
    m_resetHandler = std::move(handler);
}

void HapticPlayback::setStoppedHandler(StoppedHandler handler)
{
    MutexLock lock(m_mutex);
    m_stoppedHandler = std::move(handler);
}

bool HapticPlayback::start(NSError* error)
{
    if (injectedFailure(*m_faults, HapticOperation::EngineStart, error))
        return false;
    MutexLock lock(m_mutex);
    m_running = true;
    return true;
}

void HapticPlayback::stop(CompletionHandler completion)
{
    // The completion captures this result and is called with it: the error, or nothing when the
    // stop succeeded.
    auto fault = m_faults->take(HapticOperation::EngineStop);
    std::function<void()> then;
    if (completion)
        then = [completion = std::move(completion), fault] { completion(fault); };
    MutexLock lock(m_mutex);
    if (!fault)
        stopPlaying(std::move(then));
    else if (then)
        send(std::move(then)); // a failed stop changes nothing but still answers
}

bool HapticPlayback::isRunning() const
{
    MutexLock lock(m_mutex);
    return m_running;
}

void HapticPlayback::reset()
{
    MutexLock lock(m_mutex);
    std::function<void()> report;
    if (m_resetHandler)
        report = [handler = m_resetHandler] { handler(); };
    stopPlaying(std::move(report));
}

// --- Players --------------------------------------------------------------

std::optional<std::uint64_t> HapticPlayback::addPlayer(const std::shared_ptr<CHHapticPattern>& pattern, NSError* error)
{
    // Tested before an armed failure is taken, so a call without a pattern does not use one up.
    if (!pattern) {
        setError(error, notPermitted("A player needs a pattern"));
        return std::nullopt;
    }
    if (injectedFailure(*m_faults, HapticOperation::PlayerCreation, error))
        return std::nullopt;
    MutexLock lock(m_mutex);
    if (m_shutdown) {
        setError(error, engineReleased());
        return std::nullopt;
    }
    return m_scheduler.addPlayer(pattern);
}

void HapticPlayback::releasePlayer(std::uint64_t id)
{
    MutexLock lock(m_mutex);
    m_scheduler.releasePlayer(id);
    // The scheduler's next due time may have changed with the release.
    rearm();
}

bool HapticPlayback::usable(std::uint64_t id, NSError* error) const
{
    // An unknown id gives the same error as an engine that has shut down.
    if (m_shutdown || !m_scheduler.state(id)) {
        setError(error, engineReleased());
        return false;
    }
    return true;
}

template<typename Step>
bool HapticPlayback::playerOperation(std::uint64_t id, HapticOperation operation, NSError* error, Step step)
{
    // An armed failure is used up here even if the player would have been refused anyway.
    if (injectedFailure(*m_faults, operation, error))
        return false;
    MutexLock lock(m_mutex);
    if (!usable(id, error))
        return false;
    HapticScheduler::Changes changes;
    // A refusing step has its changes dropped, so it must refuse before it alters the scheduler,
    // as the steps below do.
    if (!step(m_scheduler, m_running, m_clock->now(), changes, error))
        return false;
    commit(std::move(changes));
    return true;
}

bool HapticPlayback::startPlayer(std::uint64_t id, double time, NSError* error)
{
    if (!(time <= kMaximumRelativeTime)) { // also refuses NaN
        setError(error, makeHapticError(CHHapticErrorCode::InvalidEventTime,
                                        "A player can start at most " + std::to_string(int(kMaximumRelativeTime)) +
                                            " s from now"));
        return false;
    }
    // Negative times become 0: -2 starts at once, 0.5 half a second from now. The limit test above
    // keeps the conversion within range.
    auto delay = std::chrono::duration_cast<HapticClock::TimePoint::duration>(
        std::chrono::duration<double>(std::max(time, 0.0)));
    return playerOperation(id, HapticOperation::PlayerStart, error, [&](HapticScheduler& scheduler, bool running, auto now,
                                                                         auto& changes, NSError* error) {
        if (!running) {
            setError(error, makeHapticError(CHHapticErrorCode::EngineNotRunning,
                                            "The haptic engine is not running; start it before its players"));
            return false;
        }
        scheduler.start(id, now + delay, now, changes);
        // What is due at once goes out now, not on the timer's next turn.
        scheduler.advance(now, changes);
        return true;
    });
}

bool HapticPlayback::cancelPlayer(std::uint64_t id, NSError* error)
{
    // The step ignores the running flag, so cancelling does not need a running engine.
    return playerOperation(id, HapticOperation::PlayerCancel, error, [&](HapticScheduler& scheduler, bool, auto now,
                                                                          auto& changes, NSError*) {
        scheduler.cancel(id, now, changes);
        return true;
    });
}

bool HapticPlayback::pausePlayer(std::uint64_t id, NSError* error)
{
    return playerOperation(id, HapticOperation::PlayerPause, error, [&](HapticScheduler& scheduler, bool, auto now,
                                                                         auto& changes, NSError* error) {
        if (scheduler.state(id) != HapticScheduler::PlayerState::Playing) {
            setError(error, notPermitted("The player is not playing"));
            return false;
        }
        // Hold where playback really is, also when the timer is late.
        scheduler.advance(now, changes);
        scheduler.pause(id, now, changes);
        return true;
    });
}

bool HapticPlayback::resumePlayer(std::uint64_t id, NSError* error)
{
    return playerOperation(id, HapticOperation::PlayerResume, error, [&](HapticScheduler& scheduler, bool running,
                                                                          auto now, auto& changes, NSError* error) {
        // The state is tested before the running flag, so a player that is not paused gets that
        // error on a stopped engine as well.
        if (scheduler.state(id) != HapticScheduler::PlayerState::Paused) {
            setError(error, notPermitted("The player is not paused"));
            return false;
        }
        if (!running) {
            setError(error, makeHapticError(CHHapticErrorCode::EngineNotRunning, "The haptic engine is not running"));
            return false;
        }
        // Resuming may make something due at this very moment; the advance puts it in the same
        // commit.
        scheduler.resume(id, now, changes);
        scheduler.advance(now, changes);
        return true;
    });
}

void HapticPlayback::setLoopEnabled(std::uint64_t id, bool enabled)
{
    MutexLock lock(m_mutex);
    m_scheduler.setLoopEnabled(id, enabled);
}

bool HapticPlayback::loopEnabled(std::uint64_t id) const
{
    MutexLock lock(m_mutex);
    return m_scheduler.loopEnabled(id);
}

#include "HapticPlayback.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "CHHapticErrors.h"

namespace {

using Clock = HapticClock;

NSError engineReleased()
{
    return makeHapticError(CHHapticErrorCode::EngineReleased, "The haptic engine no longer exists");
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

struct HapticPlayback::WorkGuard {
    explicit WorkGuard(asio::io_context& context) : guard(context.get_executor()) {}
    asio::executor_work_guard<asio::io_context::executor_type> guard;
};

std::shared_ptr<HapticPlayback> HapticPlayback::make(std::shared_ptr<HapticOutput> output,
                                                     std::shared_ptr<HapticClock> clock,
                                                     std::shared_ptr<HapticFaults> faults)
{
    std::shared_ptr<HapticPlayback> playback(
        new HapticPlayback(std::move(output), std::move(clock), std::move(faults)));
    // The thread keeps the io_context alive, also after a handler released
    // the engine on this very thread.
    playback->m_thread = std::thread([context = playback->m_context] { context->run(); });
    return playback;
}

HapticPlayback::HapticPlayback(std::shared_ptr<HapticOutput> output, std::shared_ptr<HapticClock> clock,
                               std::shared_ptr<HapticFaults> faults)
    : m_output(std::move(output))
    , m_clock(clock ? std::move(clock) : HapticClock::steady())
    , m_faults(faults ? std::move(faults) : std::make_shared<HapticFaults>())
    , m_context(std::make_shared<asio::io_context>(1))
    , m_work(std::make_unique<WorkGuard>(*m_context))
    , m_timer(m_clock->makeTimer(m_context))
{
}

HapticPlayback::~HapticPlayback()
{
    // shutdown() has joined or detached the thread; this is the last guard.
    if (m_thread.joinable())
        m_thread.detach();
}

void HapticPlayback::shutdown()
{
    std::unique_ptr<HapticClock::Timer> timer;
    {
        std::lock_guard lock(m_mutex);
        if (m_shutdown)
            return;
        m_shutdown = true;
        m_running = false;
        HapticScheduler::Changes changes;
        m_scheduler.endAll(m_clock->now(), changes);
        queueChanges(std::move(changes));
        timer = std::move(m_timer);
    }
    // The timer goes first: a pending wait would keep the thread's loop alive.
    timer.reset();
    m_work.reset();
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach(); // the running drain holds this object until it is done
    else if (m_thread.joinable())
        m_thread.join();
}

// --- The playback thread's queue -------------------------------------------

void HapticPlayback::queue(Item item)
{
    bool wasEmpty = m_queue.empty();
    m_queue.push_back(std::move(item));
    // A drain that is running, or already posted, takes this item too.
    if (wasEmpty && !m_draining)
        asio::post(*m_context, [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->drainQueue();
        });
}

void HapticPlayback::queueChanges(HapticScheduler::Changes&& changes)
{
    if (!changes.empty())
        queue(std::move(changes));
}

void HapticPlayback::drainQueue()
{
    auto self = shared_from_this(); // an item may release the engine
    std::unique_lock lock(m_mutex);
    if (m_draining)
        return;
    m_draining = true;
    while (!m_queue.empty()) {
        Item item = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        if (auto* changes = std::get_if<HapticScheduler::Changes>(&item)) {
            std::optional<CHHapticEngineStoppedReason> gone;
            for (const auto& change : *changes) {
                m_output->apply(change);
                if (!gone)
                    gone = m_output->deviceGone();
            }
            if (gone)
                stopForDeviceGone(*gone);
        } else {
            std::get<std::function<void()>>(item)();
        }
        // Released without the lock: a handler may hold the last reference
        // to the engine, whose release calls shutdown().
        item = HapticScheduler::Changes{};
        lock.lock();
    }
    m_draining = false;
}

void HapticPlayback::rearm()
{
    if (m_shutdown || !m_timer)
        return;
    auto next = m_scheduler.nextWakeUp();
    if (next == m_armedFor)
        return;
    m_armedFor = next;
    if (!next) {
        m_timer->cancel();
        return;
    }
    m_timer->wakeAt(*next, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->wake();
    });
}

void HapticPlayback::wake()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_shutdown)
            return;
        m_armedFor.reset();
        HapticScheduler::Changes changes;
        m_scheduler.advance(m_clock->now(), changes);
        queueChanges(std::move(changes));
        rearm();
    }
    drainQueue();
}

void HapticPlayback::stopForDeviceGone(CHHapticEngineStoppedReason reason)
{
    std::lock_guard lock(m_mutex);
    if (!m_running)
        return; // stopped already: one report per stop
    m_running = false;
    HapticScheduler::Changes changes;
    m_scheduler.endAll(m_clock->now(), changes);
    queueChanges(std::move(changes));
    if (m_stoppedHandler)
        queue([handler = m_stoppedHandler, reason] { handler(reason); });
    rearm();
}

// --- Engine ---------------------------------------------------------------

void HapticPlayback::setHapticsOnly(bool hapticsOnly)
{
    std::lock_guard lock(m_mutex);
    m_scheduler.setHapticsOnly(hapticsOnly);
}

bool HapticPlayback::hapticsOnly() const
{
    std::lock_guard lock(m_mutex);
    return m_scheduler.hapticsOnly();
}

void HapticPlayback::setResetHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    m_resetHandler = std::move(handler);
}

void HapticPlayback::setStoppedHandler(StoppedHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_stoppedHandler = std::move(handler);
}

bool HapticPlayback::start(NSError* error)
{
    if (injectedFailure(*m_faults, HapticOperation::EngineStart, error))
        return false;
    std::lock_guard lock(m_mutex);
    m_running = true;
    return true;
}

void HapticPlayback::stop(CompletionHandler completion)
{
    auto fault = m_faults->take(HapticOperation::EngineStop);
    std::lock_guard lock(m_mutex);
    if (!fault) {
        m_running = false;
        HapticScheduler::Changes changes;
        m_scheduler.endAll(m_clock->now(), changes);
        queueChanges(std::move(changes));
    }
    if (completion)
        queue([completion = std::move(completion), fault]() { completion(fault); });
    rearm();
}

bool HapticPlayback::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

void HapticPlayback::reset()
{
    std::lock_guard lock(m_mutex);
    m_running = false;
    HapticScheduler::Changes changes;
    m_scheduler.endAll(m_clock->now(), changes);
    queueChanges(std::move(changes));
    if (m_resetHandler)
        queue([handler = m_resetHandler] { handler(); });
    rearm();
}

// --- Players --------------------------------------------------------------

std::optional<std::uint64_t> HapticPlayback::addPlayer(const std::shared_ptr<CHHapticPattern>& pattern, NSError* error)
{
    if (!pattern) {
        setError(error, makeHapticError(CHHapticErrorCode::OperationNotPermitted, "A player needs a pattern"));
        return std::nullopt;
    }
    if (injectedFailure(*m_faults, HapticOperation::PlayerCreation, error))
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    if (m_shutdown) {
        setError(error, engineReleased());
        return std::nullopt;
    }
    return m_scheduler.addPlayer(pattern);
}

void HapticPlayback::releasePlayer(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    m_scheduler.releasePlayer(id);
    rearm();
}

bool HapticPlayback::usable(std::uint64_t id, NSError* error) const
{
    if (m_shutdown || !m_scheduler.state(id)) {
        setError(error, engineReleased());
        return false;
    }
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
    if (injectedFailure(*m_faults, HapticOperation::PlayerStart, error))
        return false;
    std::lock_guard lock(m_mutex);
    if (!usable(id, error))
        return false;
    if (!m_running) {
        setError(error, makeHapticError(CHHapticErrorCode::EngineNotRunning,
                                        "The haptic engine is not running; start it before its players"));
        return false;
    }
    auto now = m_clock->now();
    auto delay = std::chrono::duration_cast<Clock::TimePoint::duration>(std::chrono::duration<double>(std::max(time, 0.0)));
    HapticScheduler::Changes changes;
    m_scheduler.start(id, now + delay, now, changes);
    // What is due at once goes out now, not on the timer's next turn.
    m_scheduler.advance(now, changes);
    queueChanges(std::move(changes));
    rearm();
    return true;
}

bool HapticPlayback::cancelPlayer(std::uint64_t id, NSError* error)
{
    if (injectedFailure(*m_faults, HapticOperation::PlayerCancel, error))
        return false;
    std::lock_guard lock(m_mutex);
    if (!usable(id, error))
        return false;
    HapticScheduler::Changes changes;
    m_scheduler.cancel(id, m_clock->now(), changes);
    queueChanges(std::move(changes));
    rearm();
    return true;
}

bool HapticPlayback::pausePlayer(std::uint64_t id, NSError* error)
{
    if (injectedFailure(*m_faults, HapticOperation::PlayerPause, error))
        return false;
    std::lock_guard lock(m_mutex);
    if (!usable(id, error))
        return false;
    if (m_scheduler.state(id) != HapticScheduler::PlayerState::Playing) {
        setError(error, makeHapticError(CHHapticErrorCode::OperationNotPermitted, "The player is not playing"));
        return false;
    }
    auto now = m_clock->now();
    HapticScheduler::Changes changes;
    // Hold where playback really is, also when the timer is late.
    m_scheduler.advance(now, changes);
    m_scheduler.pause(id, now, changes);
    queueChanges(std::move(changes));
    rearm();
    return true;
}

bool HapticPlayback::resumePlayer(std::uint64_t id, NSError* error)
{
    if (injectedFailure(*m_faults, HapticOperation::PlayerResume, error))
        return false;
    std::lock_guard lock(m_mutex);
    if (!usable(id, error))
        return false;
    if (m_scheduler.state(id) != HapticScheduler::PlayerState::Paused) {
        setError(error, makeHapticError(CHHapticErrorCode::OperationNotPermitted, "The player is not paused"));
        return false;
    }
    if (!m_running) {
        setError(error, makeHapticError(CHHapticErrorCode::EngineNotRunning, "The haptic engine is not running"));
        return false;
    }
    auto now = m_clock->now();
    HapticScheduler::Changes changes;
    m_scheduler.resume(id, now, changes);
    m_scheduler.advance(now, changes);
    queueChanges(std::move(changes));
    rearm();
    return true;
}

void HapticPlayback::setLoopEnabled(std::uint64_t id, bool enabled)
{
    std::lock_guard lock(m_mutex);
    m_scheduler.setLoopEnabled(id, enabled);
}

bool HapticPlayback::loopEnabled(std::uint64_t id) const
{
    std::lock_guard lock(m_mutex);
    return m_scheduler.loopEnabled(id);
}

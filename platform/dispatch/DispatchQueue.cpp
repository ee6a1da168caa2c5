/*
 * Provides the two kinds of serial queue: the main queue hands its blocks to the main run loop,
 * and the others post theirs through a strand onto one shared pool of two threads. Each kind also
 * makes timers whose wakes arrive the same way as its blocks. The pool is created on first use,
 * and strands made directly with `makeDispatchStrand` share it with the queues.
 */
#include "DispatchQueue.h"

#include <utility>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>

#include "DispatchPool.h"
#include "RunLoop.h"
#include "ThreadSafety.h"

namespace {

// A main-queue timer is a one-shot timer of the main run loop; arming it
// again drops the earlier one.
class MainQueueTimer final : public HostClock::Timer {
public:
    ~MainQueueTimer() override { cancel(); }
    void wakeAt(HostClock::TimePoint at, std::function<void()> wake) override
    {
        auto entry = std::make_shared<RunLoop::TimerEntry>();
        // The entry is filled in before it is stored in `m_entry`, because another thread may take
        // it from there as soon as the lock is free.
        entry->fireDate = at;
        entry->fire = std::move(wake);
        std::shared_ptr<RunLoop::TimerEntry> earlier;
        {
            MutexLock lock(m_mutex);
            earlier = std::exchange(m_entry, entry);
        }
        // The replaced entry is invalidated before the new one is added, so the run loop never
        // holds two valid entries from one `wakeAt`. Both steps run outside the lock, which covers
        // only the swap.
        if (earlier)
            earlier->valid.store(false);
        RunLoop::main().addTimer(std::move(entry));
    }
    void cancel() override
    {
        std::shared_ptr<RunLoop::TimerEntry> earlier;
        {
            MutexLock lock(m_mutex);
            earlier = std::exchange(m_entry, nullptr);
        }
        // `exchange` tells whether this call was the one that ended the entry; the loop is woken
        // only then. A second cancel finds no entry and does nothing.
        if (earlier && earlier->valid.exchange(false))
            RunLoop::main().wake();
    }

private:
    Mutex m_mutex; // armed and cancelled from any thread
    std::shared_ptr<RunLoop::TimerEntry> m_entry GUARDED_BY(m_mutex);
};

class MainQueue final : public DispatchQueue {
public:
    MainQueue() : DispatchQueue("main") {}
    void async(Block block) override { RunLoop::main().post(std::move(block)); }
    bool isCurrent() const override { return RunLoop::isMainThread(); }
    std::shared_ptr<HostClock> clock() const override { return RunLoop::main().clock(); }
    std::unique_ptr<HostClock::Timer> makeTimer() override { return std::make_unique<MainQueueTimer>(); }
};

boost::asio::thread_pool& workerPool()
{
    // Two workers match the machine; a method waiting on another queue is
    // never a pattern here, so a small pool cannot starve itself.
    static boost::asio::thread_pool pool(2);
    return pool;
}

class StrandQueue final : public DispatchQueue {
public:
    StrandQueue(std::string label, std::shared_ptr<HostClock> clock)
        : DispatchQueue(std::move(label))
        , m_strand(makeDispatchStrand())
        , m_clock(std::move(clock))
    {
    }
    void async(Block block) override { boost::asio::post(m_strand, std::move(block)); }
    // True only inside this queue's strand, not on any worker of the pool; `onDispatchPool`
    // answers that wider question.
    bool isCurrent() const override { return m_strand.running_in_this_thread(); }
    std::shared_ptr<HostClock> clock() const override { return m_clock; }
    // Binding the timer to the strand keeps its wakes from running beside the queue's blocks.
    std::unique_ptr<HostClock::Timer> makeTimer() override { return m_clock->makeTimer(m_strand); }

private:
    DispatchStrand m_strand;
    // Shared, so the clock lives at least as long as the queue. A manual clock's timers hold only
    // a reference to it.
    std::shared_ptr<HostClock> m_clock;
};

} // namespace

DispatchStrand makeDispatchStrand()
{
    return boost::asio::make_strand(workerPool());
}

bool onDispatchPool()
{
    return workerPool().get_executor().running_in_this_thread();
}

DispatchQueue& DispatchQueue::main()
{
    static MainQueue* queue = new MainQueue; // used until the very end of the process
    return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::makeSerial(std::string label, std::shared_ptr<HostClock> clock)
{
    return std::make_shared<StrandQueue>(std::move(label), clock ? std::move(clock) : HostClock::steady());
}

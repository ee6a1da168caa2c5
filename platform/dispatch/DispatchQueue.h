#pragma once
// Serial dispatch queues.
//
// Guarantees: blocks submitted to a queue run one at a time, in the order
// submitted; a block never runs inside `async` itself. The main queue runs its
// blocks on the main thread's run loop (also while that loop is turned from a
// nested wait). Other serial queues share a small pool of worker threads
// through Asio strands, so an idle queue costs no thread.
//
// Each queue has a clock (HostClock) and makes timers whose wakes run on it
// as blocks: the main queue's are on the main run loop's clock, a serial
// queue's on the clock it was made with (the monotonic clock unless a test
// hands in a ManualHostClock). The timers keep HostClock::Timer's contract.
#include <functional>
#include <memory>
#include <string>

#include "HostClock.h"

class DispatchQueue {
public:
    using Block = std::function<void()>;
    virtual ~DispatchQueue() = default;

    static DispatchQueue& main();
    // `clock` null: the monotonic clock.
    static std::shared_ptr<DispatchQueue> makeSerial(std::string label, std::shared_ptr<HostClock> clock = nullptr);

    virtual void async(Block block) = 0;
    // True while the calling thread runs a block of this queue.
    virtual bool isCurrent() const = 0;
    virtual std::shared_ptr<HostClock> clock() const = 0;
    // A timer whose wakes run as blocks of this queue. Destroying it cancels it.
    virtual std::unique_ptr<HostClock::Timer> makeTimer() = 0;
    const std::string& label() const { return m_label; }

protected:
    explicit DispatchQueue(std::string label) : m_label(std::move(label)) {}

private:
    std::string m_label;
};

// Debug-build check that code runs on the queue it is bound to.
#ifndef NDEBUG
#include <cassert>
#define DCHECK_ON_QUEUE(queue) assert((queue).isCurrent())
#else
#define DCHECK_ON_QUEUE(queue) ((void)0)
#endif

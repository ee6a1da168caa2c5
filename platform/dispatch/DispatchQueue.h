#pragma once
// Serial dispatch queues.
//
// Guarantees: blocks submitted to a queue run one at a time, in the order
// submitted; a block never runs inside `async` itself. The main queue runs its
// blocks on the main thread's run loop (also while that loop is turned from a
// nested wait). Other serial queues share a small pool of worker threads
// through Asio strands, so an idle queue costs no thread.
#include <functional>
#include <memory>
#include <string>

class DispatchQueue {
public:
    using Block = std::function<void()>;
    virtual ~DispatchQueue() = default;

    static DispatchQueue& main();
    static std::shared_ptr<DispatchQueue> makeSerial(std::string label);

    virtual void async(Block block) = 0;
    // True while the calling thread runs a block of this queue.
    virtual bool isCurrent() const = 0;
    const std::string& label() const { return m_label; }

protected:
    explicit DispatchQueue(std::string label) : m_label(std::move(label)) {}

private:
    std::string m_label;
};

// The platform's spelling, for code that reads against it.
inline void dispatch_async(DispatchQueue& queue, DispatchQueue::Block block)
{
    queue.async(std::move(block));
}

// Debug-build check that code runs on the queue it is bound to.
#ifndef NDEBUG
#include <cassert>
#define DCHECK_ON_QUEUE(queue) assert((queue).isCurrent())
#else
#define DCHECK_ON_QUEUE(queue) ((void)0)
#endif

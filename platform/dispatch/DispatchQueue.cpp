#include "DispatchQueue.h"

#include <asio/post.hpp>

#include "DispatchPool.h"
#include "RunLoop.h"

namespace {

class MainQueue final : public DispatchQueue {
public:
    MainQueue() : DispatchQueue("main") {}
    void async(Block block) override { RunLoop::main().post(std::move(block)); }
    bool isCurrent() const override { return RunLoop::isMainThread(); }
};

asio::thread_pool& workerPool()
{
    // Two workers match the machine; a method waiting on another queue is
    // never a pattern here, so a small pool cannot starve itself.
    static asio::thread_pool pool(2);
    return pool;
}

class StrandQueue final : public DispatchQueue {
public:
    explicit StrandQueue(std::string label) : DispatchQueue(std::move(label)), m_strand(makeDispatchStrand()) {}
    void async(Block block) override { asio::post(m_strand, std::move(block)); }
    bool isCurrent() const override { return m_strand.running_in_this_thread(); }

private:
    DispatchStrand m_strand;
};

} // namespace

DispatchStrand makeDispatchStrand()
{
    return asio::make_strand(workerPool());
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

std::shared_ptr<DispatchQueue> DispatchQueue::makeSerial(std::string label)
{
    return std::make_shared<StrandQueue>(std::move(label));
}

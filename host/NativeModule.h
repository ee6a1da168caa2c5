#pragma once
// Base of every native module the script can call.
//
// A module is one class. It declares, as a static member:
//   static std::string moduleName();          // "" → the class name is used
// and registers itself with HOST_REGISTER_MODULE (ModuleRegistry.h) beside
// an export table of its methods. The script host creates every module once,
// on the main thread before the script runs, gives it a ScriptChannel, and
// calls its methods on its queue.
#include <cassert>
#include <memory>
#include <optional>
#include <string>

#include "DispatchQueue.h"
#include "ThreadSafety.h"
#include "Value.h"

namespace host {

// What a module may send to the script besides promise and callback answers.
class ScriptChannel {
public:
    virtual ~ScriptChannel() = default;
    // Delivers an event to the script's listeners for (module, event).
    virtual void sendEvent(const std::string& moduleName, const std::string& eventName, std::optional<Value> body) = 0;
};

// Held while code runs as a block of a module's queue: the lock-free state a
// module keeps on its queue is GUARDED_BY(onQueue).
class CAPABILITY("queue") QueueRole {};

class NativeModule : public std::enable_shared_from_this<NativeModule> {
public:
    virtual ~NativeModule() = default;

    // Read once after creation, on the main thread; null means none. Each
    // entry becomes a named value of the module.
    virtual Value constants() { return nullptr; }

    // Read once after creation: the queue the module asks its methods to run
    // on; null asks the host for a new serial queue for this module. What was
    // granted is queue().
    virtual std::shared_ptr<DispatchQueue> requestedQueue() { return nullptr; }

    // Called by the host at teardown, before the module is released.
    virtual void invalidate() {}
    // True during `invalidate` when the teardown is a reload's (the script is
    // replaced and the process goes on), not the host's end: what the script
    // started is then stopped, where at the end it is left to go with the
    // process.
    bool invalidatingForReload() const { return m_invalidatingForReload; }
    void setInvalidatingForReload() { m_invalidatingForReload = true; }

    // Set by the host right after creation, before any method runs.
    void attach(std::string scriptName, std::shared_ptr<ScriptChannel> channel, std::shared_ptr<DispatchQueue> queue)
    {
        m_scriptName = std::move(scriptName);
        m_channel = std::move(channel);
        m_queue = std::move(queue);
    }
    // Set by the host right after creation when the module is made for a
    // reloaded script (the process, and what it set up, went on meanwhile).
    void setMadeForReload() { m_madeForReload = true; }
    bool madeForReload() const { return m_madeForReload; }

    const std::string& scriptName() const { return m_scriptName; }
    // The queue the module's methods run on (null until attached).
    const std::shared_ptr<DispatchQueue>& queue() const { return m_queue; }

    // Checks (debug builds) that the caller runs on queue(), and tells the
    // analysis that it holds onQueue. The host calls it before every exported
    // method; a module calls it where a block of its own starts on the queue
    // (a timer's wake, a posted notification). Before attach (native tests
    // calling methods directly) any thread passes.
    void assertOnQueue() const ASSERT_CAPABILITY(onQueue)
    {
        assert(!m_queue || m_queue->isCurrent());
    }

protected:
    ScriptChannel* channel() const { return m_channel.get(); }

    const QueueRole onQueue{};

private:
    std::string m_scriptName;
    std::shared_ptr<ScriptChannel> m_channel;
    std::shared_ptr<DispatchQueue> m_queue;
    bool m_madeForReload = false;
    bool m_invalidatingForReload = false; // set before `invalidate` is queued
};

} // namespace host

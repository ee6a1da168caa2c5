#include "EventEmitter.h"

#include <cmath>

#include "HostLog.h"

namespace host {

void EventEmitter::addListener(std::string eventName)
{
    if (!m_observationEnabled)
        return;
    bool start;
    {
        MutexLock lock(m_mutex);
        start = m_listenerCount++ == 0;
    }
    if (start)
        startObserving();
    releaseHold(eventName);
}

void EventEmitter::holdUntilFirstListener(std::string eventName, std::size_t limit)
{
    if (!m_observationEnabled)
        return;
    MutexLock lock(m_mutex);
    m_hold = Hold{std::move(eventName), limit, {}, 0};
}

void EventEmitter::releaseHold(const std::string& eventName)
{
    // Sent under the lock, so nothing sent meanwhile can overtake them.
    MutexLock lock(m_mutex);
    if (!m_hold || m_hold->eventName != eventName)
        return;
    Hold hold = std::move(*m_hold);
    m_hold.reset();
    if (hold.dropped > 0)
        hostLog("Dropped " + std::to_string(hold.dropped) + " `" + hold.eventName +
                "` event(s) sent before the first listener; at most " + std::to_string(hold.limit) + " are held.");
    if (auto* c = channel())
        for (auto& body : hold.bodies)
            c->sendEvent(scriptName(), hold.eventName, std::move(body));
}

void EventEmitter::removeListeners(double count)
{
    if (!m_observationEnabled)
        return;
    // A count that is not a positive finite number removes nothing.
    int n = std::isfinite(count) && count > 0 ? static_cast<int>(std::min(count, 1e9)) : 0;
    bool stop;
    {
        MutexLock lock(m_mutex);
        m_listenerCount = std::max(m_listenerCount - n, 0);
        stop = m_listenerCount == 0;
    }
    if (stop)
        stopObserving();
}

void EventEmitter::invalidate()
{
    if (!m_observationEnabled)
        return;
    bool had;
    {
        MutexLock lock(m_mutex);
        had = m_listenerCount > 0;
        m_listenerCount = 0;
    }
    if (had)
        stopObserving();
}

int EventEmitter::listenerCount() const
{
    MutexLock lock(m_mutex);
    return m_listenerCount;
}

void EventEmitter::emit(const std::string& eventName, std::optional<Value> body)
{
    // Not gated on the count here: addListener reaches this queue later than
    // the script's own listener table, and an event sent in between would be
    // lost. The script host drops (and logs) what nobody listens to.
    {
        MutexLock lock(m_mutex);
        if (m_hold && m_hold->eventName == eventName) {
            if (m_hold->bodies.size() < m_hold->limit)
                m_hold->bodies.push_back(std::move(body));
            else if (m_hold->dropped++ == 0)
                hostLog("Holding at most " + std::to_string(m_hold->limit) + " `" + eventName +
                        "` events until the first listener; dropping the ones after.");
            return;
        }
    }
    if (auto* c = channel())
        c->sendEvent(scriptName(), eventName, std::move(body));
}

} // namespace host

#include "EventEmitter.h"

#include <cmath>


namespace host {

void EventEmitter::addListener(std::string eventName)
{
    if (!m_observationEnabled)
        return;
    bool start;
    {
        std::lock_guard lock(m_mutex);
        start = m_listenerCount++ == 0;
    }
    if (start)
        startObserving();
}

void EventEmitter::removeListeners(double count)
{
    if (!m_observationEnabled)
        return;
    // A count that is not a positive finite number removes nothing.
    int n = std::isfinite(count) && count > 0 ? static_cast<int>(std::min(count, 1e9)) : 0;
    bool stop;
    {
        std::lock_guard lock(m_mutex);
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
        std::lock_guard lock(m_mutex);
        had = m_listenerCount > 0;
        m_listenerCount = 0;
    }
    if (had)
        stopObserving();
}

int EventEmitter::listenerCount() const
{
    std::lock_guard lock(m_mutex);
    return m_listenerCount;
}

void EventEmitter::sendEventWithName(const std::string& eventName, std::optional<Value> body)
{
    // Not gated on the count here: addListener reaches this queue later than
    // the script's own listener table, and an event sent in between would be
    // lost. The script host drops (and logs) what nobody listens to.
    if (auto* c = channel())
        c->sendEvent(scriptName(), eventName, std::move(body));
}

} // namespace host

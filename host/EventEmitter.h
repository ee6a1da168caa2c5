#pragma once
// Base of modules that send events to the script.
//
// - A listener count, from 0. Observation is on after the plain constructor
//   and off after the one taking ObservationDisabled.
// - addListener / removeListeners are exported to the script. With
//   observation on, adding counts up and calls startObserving on leaving 0;
//   removing counts down, not below 0, and calls stopObserving whenever the
//   count ends at 0. Teardown (invalidate) with listeners calls stopObserving.
//   With observation off nothing is counted or called.
// - emit may be called from any thread. Whether the script
//   listens is decided on the script thread, when the event arrives there:
//   the listeners the script has added by then get it, even when their
//   addListener call has not reached this module yet. With none, an emitter
//   with observation on has "Sending `<name>` with no listeners registered."
//   logged and the event is dropped (with observation off, dropped quietly).
// - An emitter may hold one event name until the script's first listener
//   for it (holdUntilFirstListener): such events sent before that listener's
//   addListener reaches this module are kept, at most `limit` of them (the
//   oldest; the first one past the limit is logged, and how many were
//   dropped is logged when the hold ends), and sent in order right after
//   it, before any sent later. From then on the name is sent as any other,
//   even when that listener has gone again.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "NativeModule.h"

namespace host {

class EventEmitter : public NativeModule {
public:
    struct ObservationDisabled {};

    EventEmitter() = default;
    explicit EventEmitter(ObservationDisabled) : m_observationEnabled(false) {}

    // Informational only: the host never reads it.
    virtual std::vector<std::string> eventNames() const = 0;

    // Hooks; the base versions do nothing.
    virtual void startObserving() {}
    virtual void stopObserving() {}

    void addListener(std::string eventName);
    void removeListeners(double count);
    void emit(const std::string& eventName, std::optional<Value> body = std::nullopt);

    void invalidate() override;

    int listenerCount() const;
    bool observationEnabled() const { return m_observationEnabled; }

protected:
    // For events that may come before the script could listen (a URL opened
    // at launch). Call from the constructor; needs observation on.
    void holdUntilFirstListener(std::string eventName, std::size_t limit);

private:
    struct Hold {
        std::string eventName;
        std::size_t limit = 0;
        std::vector<std::optional<Value>> bodies;
        std::size_t dropped = 0;
    };
    void releaseHold(const std::string& eventName) EXCLUDES(m_mutex);

    const bool m_observationEnabled = true;
    mutable Mutex m_mutex; // the count is read from any thread
    int m_listenerCount GUARDED_BY(m_mutex) = 0;
    std::optional<Hold> m_hold GUARDED_BY(m_mutex); // until the first listener for its name
};

} // namespace host

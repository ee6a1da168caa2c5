#pragma once
// The built-in module `Links`: sends the script the event "url" with body
// {"url": <absolute text>} for each URL the link handling receives while the
// script listens (host.events.addListener("Links", "url", fn)).
//
// Observes the link handling's notification from its first listener to its
// last; created on its own queue, exports no methods of its own.
#include <string>
#include <vector>

#include "EventEmitter.h"

namespace scripthost {

class Links : public host::EventEmitter {
public:
    static std::string moduleName() { return ""; }
    static bool requiresMainQueueSetup() { return false; }

    ~Links() override;

    std::vector<std::string> supportedEvents() const override { return {"url"}; }
    void startObserving() override;
    void stopObserving() override;
};

} // namespace scripthost

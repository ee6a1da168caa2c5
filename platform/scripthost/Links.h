#pragma once
// The built-in module `Links`: sends the script the event "url" with body
// {"url": <absolute text>} for each URL the link handling receives, to the
// listeners the script has when the event reaches it
// (host.events.addListener("Links", "url", fn)).
//
// Observes the link handling's notification for its whole life, not from
// its first listener: a URL opened right after the script added a listener
// arrives even when that addListener call has not reached this module's
// queue yet. Exports no methods of its own.
//
// URLs opened before the script's first "url" listener (one opened at
// launch, before a script that hides the launch screen first has listened)
// are held and reach that listener, in order, before any opened later. At
// most kMaxHeldURLs are held: the oldest are kept and the rest dropped, with
// a log line. After the first listener, a URL opened while none listens is
// dropped and logged, as any event nobody listens to.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EventEmitter.h"

namespace scripthost {

class Links : public host::EventEmitter {
public:
    static std::string moduleName() { return ""; }
    // Enough for any burst of launch URLs; bounds memory when nothing listens.
    static constexpr std::size_t kMaxHeldURLs = 64;

    Links();
    ~Links() override;

    std::vector<std::string> eventNames() const override { return {"url"}; }

private:
    // What the notification's observer reaches: this module until it goes.
    struct Target {
        std::mutex mutex;
        Links* links = nullptr;
    };
    std::shared_ptr<Target> m_target;
};

} // namespace scripthost

#pragma once
// A module of the reload fuzz target only: traffic that outlives a call.
// Answers that come a few turns of its queue later, callbacks it holds
// until told to call them, and events it sends on request.
#include <vector>

#include "Callback.h"
#include "EventEmitter.h"
#include "Promise.h"

class FuzzTraffic : public host::EventEmitter {
public:
    static std::string moduleName() { return ""; }

    std::vector<std::string> eventNames() const override { return {"tick"}; }

    // Resolves with `value` after `turns` further blocks of its queue.
    void later(double turns, const host::Value& value, host::Resolve resolve, host::Reject reject);
    void hold(host::Callback callback);
    // Calls every held callback with `args` and lets them go.
    void fireHeld(const host::Value& args);
    void emitTicks(double count);

private:
    std::vector<host::Callback> m_held; // method queue only
};

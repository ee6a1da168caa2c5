#pragma once
// A module of the fuzz targets only: sends the events the script asks for,
// from its own queue, and settles calls, so events and answers arrive on the
// script thread interleaved as a module's would.
#include "EventEmitter.h"
#include "Promise.h"

class FuzzEmitter : public host::EventEmitter {
public:
    static std::string moduleName() { return ""; }

    // Not counted: the fuzzer's unheard events would only fill the log.
    FuzzEmitter() : host::EventEmitter(ObservationDisabled{}) {}
    std::vector<std::string> eventNames() const override { return {"a", "b"}; }

    // `events`: [name, hasBody, body] each, sent in order; `times` repeats the list.
    void send(const host::Value& events, double times);
    void resolveWith(const host::Value& value, host::Resolve resolve, host::Reject reject);
    void rejectWith(const host::Value& value, host::Resolve resolve, host::Reject reject);
};

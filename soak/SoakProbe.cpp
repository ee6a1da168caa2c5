// A module of the soak program only: answers at once and sends bursts of
// events, so what accumulates (if anything) is the bridge's.
#include "EventEmitter.h"
#include "ModuleRegistry.h"

class SoakProbe : public host::EventEmitter {
public:
    static std::string moduleName() { return ""; }
    std::vector<std::string> eventNames() const override { return {"tick"}; }

    void echo(const host::Value& value, host::Resolve resolve, host::Reject) { resolve(value); }
    void burst(double count)
    {
        for (int i = 0; i < static_cast<int>(count); ++i)
            emit("tick", host::Value{{"n", i}, {"text", "a body of a few dozen bytes"}});
    }
};

namespace {
const host::MethodExport kMethods[] = {
    host::exportMethod<&SoakProbe::echo>("echo:(id)value resolve:(Resolve)resolve reject:(Reject)reject"),
    host::exportMethod<&SoakProbe::burst>("burst:(double)count"),
};
} // namespace
HOST_REGISTER_MODULE(SoakProbe, kMethods);

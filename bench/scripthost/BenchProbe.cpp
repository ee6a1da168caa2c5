// A module that answers at once, so the bridge itself is what is measured.
#include "EventEmitter.h"
#include "JSONDocument.h"
#include "ModuleRegistry.h"
#include "ScriptHost.h"

class BenchProbe : public host::EventEmitter {
public:
    static std::string moduleName() { return ""; }
    std::vector<std::string> eventNames() const override { return {"tick"}; }

    void echo(const host::Value& value, host::Resolve resolve, host::Reject) { resolve(value); }
    // Take a list and answer with its length: the argument's crossing is the work.
    void take(const host::Value& value, host::Resolve resolve, host::Reject)
    {
        resolve(host::Value(value.is_array() ? value.get_array().size() : 0));
    }
    void takeDocument(const host::JSONDocument& value, host::Resolve resolve, host::Reject)
    {
        resolve(host::Value(value.root().isArray() ? value.root().size() : 0));
    }
    void refuse(const host::Value&, host::Resolve, host::Reject reject) { reject("E_BENCH", "refused", std::nullopt); }
    // Sends `count` events stamped with the native send time.
    void burst(double count)
    {
        for (int i = 0; i < static_cast<int>(count); ++i)
            emit("tick", host::Value{{"sentAt", scripthost::monotonicNowMs()}});
    }
};

namespace {
const host::MethodExport kMethods[] = {
    host::exportMethod<&BenchProbe::echo>("echo:(id)value resolve:(Resolve)resolve reject:(Reject)reject"),
    host::exportMethod<&BenchProbe::take>("take:(id)value resolve:(Resolve)resolve reject:(Reject)reject"),
    host::exportMethod<&BenchProbe::takeDocument>(
        "takeDocument:(id)value resolve:(Resolve)resolve reject:(Reject)reject"),
    host::exportMethod<&BenchProbe::refuse>("refuse:(id)value resolve:(Resolve)resolve reject:(Reject)reject"),
    host::exportMethod<&BenchProbe::burst>("burst:(double)count"),
};
} // namespace
HOST_REGISTER_MODULE(BenchProbe, kMethods);

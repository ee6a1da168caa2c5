#include "FuzzEcho.h"

#include "ModuleRegistry.h"

void FuzzEcho::echo(const host::Value& value, host::PromiseResolveBlock resolve, host::PromiseRejectBlock)
{
    resolve(value);
}

namespace {
const host::MethodExport kFuzzEchoMethods[] = {
    host::exportMethod<&FuzzEcho::echo>("echo:(id)value resolve:(PromiseResolveBlock)resolve reject:(PromiseRejectBlock)reject"),
};
} // namespace

HOST_REGISTER_MODULE(FuzzEcho, kFuzzEchoMethods);

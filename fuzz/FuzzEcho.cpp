/*
 * Settles each echo call before it returns, with the value it was passed, and has no path that
 * rejects.
 */
#include "FuzzEcho.h"

#include "ModuleRegistry.h"

void FuzzEcho::echo(const host::Value& value, host::Resolve resolve, host::Reject)
{
    resolve(value);
}

namespace {
const host::MethodExport kFuzzEchoMethods[] = {
    host::exportMethod<&FuzzEcho::echo>("echo:(id)value resolve:(Resolve)resolve reject:(Reject)reject"),
};
} // namespace

HOST_REGISTER_MODULE(FuzzEcho, kFuzzEchoMethods);

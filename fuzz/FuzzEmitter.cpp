/*
 * Turns a script's list into emit calls, and settles calls at once with the value given, as the
 * answer or as error text.
 */
#include "FuzzEmitter.h"

#include "ModuleRegistry.h"

void FuzzEmitter::send(const host::Value& events, double times)
{
    const auto* list = events.if_array();
    if (!list)
        return;
    // The cast drops the fraction, so 2.9 sends the list twice and anything below 1 sends nothing.
    for (int n = 0; n < static_cast<int>(times); ++n)
        for (const auto& event : *list) {
            const auto* fields = event.if_array();
            if (!fields || fields->size() != 3 || !fields->at(0).is_string())
                continue;
            // The flag decides, not the body: true with null emits a null body, false emits none.
            std::string name(fields->at(0).get_string());
            if (fields->at(1).is_bool() && fields->at(1).get_bool())
                emit(name, fields->at(2));
            else
                emit(name);
        }
}

void FuzzEmitter::resolveWith(const host::Value& value, host::Resolve resolve, host::Reject)
{
    resolve(value);
}

void FuzzEmitter::rejectWith(const host::Value& value, host::Resolve, host::Reject reject)
{
    // The value travels as JSON text, so 7 rejects with the message "7".
    reject("E_FUZZ", host::toJSONText(value), std::nullopt);
}

namespace {
const host::MethodExport kFuzzEmitterMethods[] = {
    host::exportMethod<&FuzzEmitter::send>("send:(id)events times:(double)times"),
    host::exportMethod<&FuzzEmitter::resolveWith>(
        "resolveWith:(id)value resolve:(Resolve)resolve reject:(Reject)reject"),
    host::exportMethod<&FuzzEmitter::rejectWith>(
        "rejectWith:(id)value resolve:(Resolve)resolve reject:(Reject)reject"),
};
} // namespace

HOST_REGISTER_MODULE(FuzzEmitter, kFuzzEmitterMethods);

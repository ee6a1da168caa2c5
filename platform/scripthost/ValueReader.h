#pragma once
// Reads script values into native ones by the value rules (ValueConversion.h),
// on the thread of its context: the snapshot reads the value once into a
// read-only document (ValueSnapshot), a host::Value is built from that where
// a module keeps or changes it, and a refusal becomes a message naming where
// (ValueRefusal).
#include <JavaScriptCore/JavaScript.h>

#include <optional>
#include <string>

#include "JSONDocument.h"
#include "ValueSnapshot.h"
#include "Value.h"

namespace scripthost {

class ValueReader {
public:
    // Make it before any script of the context runs, so it captures the
    // engine's own intrinsics.
    explicit ValueReader(JSContextRef ctx);

    // The value, or nothing with `error` set to a message such as
    // "cyclic value at .hapticEvents[0]".
    std::optional<host::Value> read(JSValueRef value, std::string& error);
    // The same value for reading only: no host::Value is built.
    std::optional<host::JSONDocument> readDocument(JSValueRef value, std::string& error);

private:
    std::optional<host::Value> readPrimitive(JSValueRef value, Refusal& refusal);
    std::optional<host::Value> readObject(JSValueRef value, Refusal& refusal);

    JSContextRef m_ctx;
    ValueSnapshot m_snapshot;
};

} // namespace scripthost

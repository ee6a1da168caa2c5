#pragma once
// Reads the script's arguments of one native call into the arguments the
// method takes. Each argument kind has its own reader beside its check: a
// number, a boolean or a string must be one; a function is held for native
// code; any value is converted by the value rules (ValueConversion.h).
//
// Guarantees: a refused argument leaves nothing behind. Functions held for
// arguments read so far are released again unless the call is committed.
#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Callback.h"
#include "MethodExport.h"
#include "ScriptContext.h"

namespace scripthost {

class ArgumentReader {
public:
    // Makes the native callback for a function protected under `id`.
    using MakeCallback = std::function<host::Callback(std::uint64_t id)>;

    ArgumentReader(ScriptContext& context, MakeCallback makeCallback)
        : m_context(context), m_makeCallback(std::move(makeCallback))
    {
    }
    ~ArgumentReader(); // releases what an uncommitted call held
    ArgumentReader(const ArgumentReader&) = delete;
    ArgumentReader& operator=(const ArgumentReader&) = delete;

    // The argument, or nothing with `error` set to what follows the
    // argument's position in the message: " must be a number", or ": " and
    // the value rules' reason.
    std::optional<host::Argument> read(host::ArgumentKind kind, JSValueRef value, std::string& error);
    // The call goes ahead: what was held now belongs to its callbacks.
    void commit() { m_held.clear(); }

    // Protects a value for the duration of the call, like a function argument.
    std::uint64_t hold(JSValueRef value);

    ScriptContext& context() { return m_context; }
    const MakeCallback& makeCallback() const { return m_makeCallback; }

private:
    ScriptContext& m_context;
    MakeCallback m_makeCallback;
    std::vector<std::uint64_t> m_held;
};

} // namespace scripthost

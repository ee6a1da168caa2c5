/*
 * Turns one script value into one native argument by picking a reader function for the requested
 * kind. The reader checks the type first, then converts, or fills `error` with the tail of a
 * message. Function arguments are protected in the context and their ids kept in a list, which the
 * destructor releases unless commit() has emptied it.
 */
#include "ArgumentReader.h"

namespace scripthost {

namespace {

using Reader = std::optional<host::Argument> (*)(ArgumentReader&, JSValueRef, std::string& error);

// Any value: the value rules decide, and say what is wrong. `Read` is the
// reader's way to the argument's form (host::Value, or a document).
template<auto Read>
std::optional<host::Argument> readConverted(ArgumentReader& reader, JSValueRef value, std::string& error)
{
    // The reason is passed on only on failure, behind ": ", whereas the type checks write a tail
    // such as " must be a string".
    std::string why;
    auto converted = (reader.context().reader().*Read)(value, why);
    if (!converted) {
        error = ": " + why;
        return std::nullopt;
    }
    return host::Argument(std::move(*converted));
}

constexpr auto readAny = readConverted<&ValueReader::read>;
constexpr auto readDocument = readConverted<&ValueReader::readDocument>;

// `Is` is the engine's own type test, fixed at compile time; a value that passes still goes
// through the value rules, which may refuse it.
template<bool (*Is)(JSContextRef, JSValueRef)>
std::optional<host::Argument> readTyped(ArgumentReader& reader, JSValueRef value, std::string& error, const char* expected)
{
    if (!Is(reader.context().get(), value)) {
        error = std::string(" must be ") + expected;
        return std::nullopt;
    }
    return readAny(reader, value, error);
}

// A native double takes any number as it is, NaN and the infinities included.
std::optional<host::Argument> readNumber(ArgumentReader& reader, JSValueRef value, std::string& error)
{
    JSContextRef ctx = reader.context().get();
    if (!JSValueIsNumber(ctx, value)) {
        error = " must be a number";
        return std::nullopt;
    }
    // No exception slot is needed: the value is known to be a number, so the conversion runs no
    // script.
    return host::Argument(host::Value(JSValueToNumber(ctx, value, nullptr)));
}

std::optional<host::Argument> readBoolean(ArgumentReader& reader, JSValueRef value, std::string& error)
{
    return readTyped<JSValueIsBoolean>(reader, value, error, "a boolean");
}

std::optional<host::Argument> readString(ArgumentReader& reader, JSValueRef value, std::string& error)
{
    return readTyped<JSValueIsString>(reader, value, error, "a string");
}

// A function stays protected while native code holds its callback.
std::optional<host::Argument> readFunction(ArgumentReader& reader, JSValueRef value, std::string& error)
{
    JSContextRef ctx = reader.context().get();
    // The object test must come first, because null and undefined have no object to convert to.
    if (!JSValueIsObject(ctx, value) || !JSObjectIsFunction(ctx, JSValueToObject(ctx, value, nullptr))) {
        error = " must be a function";
        return std::nullopt;
    }
    // Reached only after the check, so a refused value is never protected.
    return host::Argument(reader.makeCallback()(reader.hold(value)));
}

Reader readerFor(host::ArgumentKind kind)
{
    switch (kind) {
    case host::ArgumentKind::Number: return readNumber;
    case host::ArgumentKind::Boolean: return readBoolean;
    case host::ArgumentKind::String: return readString;
    case host::ArgumentKind::Function: return readFunction;
    case host::ArgumentKind::Document: return readDocument;
    case host::ArgumentKind::Any: break;
    }
    // Any ends up here, as would a value outside the enumeration.
    return readAny;
}

} // namespace

ArgumentReader::~ArgumentReader()
{
    for (auto id : m_held)
        m_context.release(id);
}

std::uint64_t ArgumentReader::hold(JSValueRef value)
{
    auto id = m_context.protect(value);
    // If argument 1 is a function and argument 2 is refused, this id is still listed when the
    // reader goes, and the function is released.
    m_held.push_back(id);
    return id;
}

std::optional<host::Argument> ArgumentReader::read(host::ArgumentKind kind, JSValueRef value, std::string& error)
{
    return readerFor(kind)(*this, value, error);
}

} // namespace scripthost

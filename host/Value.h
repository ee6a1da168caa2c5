#pragma once
// Dynamic values crossing between script and native code: JSON values.
//
// A value from the script is what the engine's JSON.stringify makes of it,
// read back as JSON: null, booleans, numbers (integers as int64, or uint64
// past it; others as doubles), UTF-8 strings, arrays and objects. A value
// sent to the script arrives as JSON.parse would make it. Values are
// mutable, so modules build their results and events with the same type.
//
// A value read from the script may keep its memory in an arena shared by
// the whole argument (see storage()); copies share that arena.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value.hpp>
#include <boost/json/value_from.hpp>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

using Value = boost::json::value;
using Object = boost::json::object;
using Array = boost::json::array;

// The member `key` of an object, or null when `value` is no object or lacks it.
inline const Value* member(const Value& value, std::string_view key)
{
    const Object* object = value.if_object();
    return object ? object->if_contains(key) : nullptr;
}

inline const Value* member(const Object& object, std::string_view key)
{
    return object.if_contains(key);
}

// The string member `key`, or `fallback`.
template<typename ObjectOrValue>
std::string stringMember(const ObjectOrValue& value, std::string_view key, std::string_view fallback = {})
{
    const Value* field = member(value, key);
    return field && field->is_string() ? std::string(field->get_string()) : std::string(fallback);
}

// The member `key`, or null.
inline Value memberOrNull(const Value& value, std::string_view key)
{
    const Value* field = member(value, key);
    return field ? *field : Value(nullptr);
}

// A script's number as JSON.parse(JSON.stringify(d)) reads it, in native
// form: null when it is not finite, whole ones below 1e21 as int64 (uint64
// past it), everything else as the same double.
inline Value scriptNumber(double d)
{
    if (!std::isfinite(d))
        return nullptr;
    if (d == std::trunc(d) && std::fabs(d) < 1e21) {
        if (d >= -0x1p63 && d < 0x1p63)
            return static_cast<std::int64_t>(d);
        if (d >= 0 && d < 0x1p64)
            return static_cast<std::uint64_t>(d);
    }
    return d;
}

// JSON text of a value, for logs, tests and files.
inline std::string toJSONText(const Value& value)
{
    return boost::json::serialize(value);
}

} // namespace host

/*
 * Reads JSON text by recursive descent and builds the matching host value as it goes. run() starts
 * at the root, and walk() calls itself for each array item and object field, counting every value
 * and keeping `path` in step with its position. On failure the path is left as it stood, and
 * refusal() turns it and an error code into a reason with a place. Neither the path nor the count
 * is reset, so each text needs a fresh object.
 */
#include "ValueTextWalk.h"

#include "ValueLimits.h"

namespace scripthost {

namespace json = boost::json;

simdjson::error_code ValueTextWalk::run(simdjson::padded_string_view text, host::Value& out)
{
    simdjson::ondemand::document document;
    if (auto failed = m_parser.iterate(text).get(document))
        return failed;
    return walk(document, out, 0);
}

Refusal ValueTextWalk::refusal(simdjson::error_code failed) const
{
    // Tested before the code, because the caller may pass the document parser's error instead of
    // the one this walk returned.
    if (tooMany)
        return {RefusalKind::Values, {}, {}};
    if (failed == simdjson::DEPTH_ERROR)
        return {RefusalKind::Depth, path, {}};
    if (failed == simdjson::STRING_ERROR)
        return {RefusalKind::LoneSurrogate, path, {}};
    return {RefusalKind::Unreadable, path, simdjson::error_message(failed)};
}

bool ValueTextWalk::count()
{
    tooMany = ++m_values > kMaxValues;
    return !tooMany;
}

// A template because the root is a document and the nested ones are values, two library types with
// the same calls. The root has depth 0; at kMaxDepth a container is refused but a scalar still
// passes.
template<typename Value>
simdjson::error_code ValueTextWalk::walk(Value& value, host::Value& out, int depth)
{
    if (!count())
        return simdjson::CAPACITY;
    simdjson::ondemand::json_type type;
    if (auto failed = value.type().get(type))
        return failed;
    switch (type) {
    case simdjson::ondemand::json_type::array: {
        if (depth == kMaxDepth)
            return simdjson::DEPTH_ERROR;
        simdjson::ondemand::array items;
        if (auto failed = value.get_array().get(items))
            return failed;
        json::array& to = out.emplace_array();
        std::size_t index = 0;
        for (auto item : items) {
            simdjson::ondemand::value next;
            if (auto failed = std::move(item).get(next))
                return failed;
            path.emplace_back(index++);
            // The reference to the new element stays good during the nested walk, as `to` does not
            // grow until that returns.
            if (auto failed = walk(next, to.emplace_back(nullptr), depth + 1))
                return failed;
            path.pop_back();
        }
        return simdjson::SUCCESS;
    }
    case simdjson::ondemand::json_type::object: {
        if (depth == kMaxDepth)
            return simdjson::DEPTH_ERROR;
        simdjson::ondemand::object fields;
        if (auto failed = value.get_object().get(fields))
            return failed;
        json::object& to = out.emplace_object();
        for (auto field : fields) {
            simdjson::ondemand::field next;
            std::string_view key;
            if (auto failed = std::move(field).get(next))
                return failed;
            // The key must be read before its value, since the on-demand parser only moves
            // forwards.
            if (auto failed = next.unescaped_key().get(key))
                return failed;
            path.emplace_back(clipKey(key));
            // JSON.parse keeps a repeated key's last value.
            json::value& slot = to.insert_or_assign(key, nullptr).first->value();
            if (auto failed = walk(next.value(), slot, depth + 1))
                return failed;
            path.pop_back();
        }
        return simdjson::SUCCESS;
    }
    case simdjson::ondemand::json_type::number: {
        double d;
        if (auto failed = value.get_double().get(d))
            return failed;
        out = host::scriptNumber(d);
        return simdjson::SUCCESS;
    }
    case simdjson::ondemand::json_type::string: {
        std::string_view text;
        if (auto failed = value.get_string().get(text))
            return failed;
        out.emplace_string() = text;
        return simdjson::SUCCESS;
    }
    case simdjson::ondemand::json_type::boolean: {
        bool b;
        if (auto failed = value.get_bool().get(b))
            return failed;
        out = b;
        return simdjson::SUCCESS;
    }
    case simdjson::ondemand::json_type::null: {
        bool null;
        if (auto failed = value.is_null().get(null))
            return failed;
        // The type is told from the first character alone, so a misspelt word such as nul gets
        // this far and is refused here.
        return null ? simdjson::SUCCESS : simdjson::TAPE_ERROR;
    }
    }
    return simdjson::TAPE_ERROR;
}

} // namespace scripthost

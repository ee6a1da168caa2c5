#include "ErrorRecord.h"

namespace host {

namespace {
constexpr int kMaxUnderlyingDepth = 16; // a chain is short; a bound keeps a cycle harmless

Value userInfoRecord(const NSError& error, int depth)
{
    Value info = error.userInfo.is_object() ? error.userInfo : Value::object();
    if (error.underlyingError && depth < kMaxUnderlyingDepth) {
        const NSError& underlying = *error.underlyingError;
        info["NSUnderlyingError"] = {
            {"code", std::to_string(underlying.code)},
            {"message", "underlying error"},
            {"domain", underlying.domain},
            {"userInfo", userInfoRecord(underlying, depth + 1)},
        };
    }
    return info;
}
} // namespace

Value makeErrorRecord(const Rejection& r)
{
    Value record = Value::object();
    record["code"] = r.code ? *r.code : kUnspecifiedCode;
    if (r.message)
        record["message"] = *r.message;
    else if (r.error)
        record["message"] = r.error->localizedDescription();
    else
        record["message"] = kUnknownErrorMessage;
    record["domain"] = r.error ? r.error->domain : kHostErrorDomain;
    record["userInfo"] = r.error ? userInfoRecord(*r.error, 0) : Value(nullptr);
    return record;
}

} // namespace host

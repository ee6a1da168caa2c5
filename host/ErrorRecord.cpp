/*
 * Turns a rejection into the record a script gets, filling what is missing from the error and then
 * from the host's constants. Code, message and stack are moved out of the rejection; the error's
 * fields are copied.
 */
#include "ErrorRecord.h"

namespace host {

namespace {
constexpr int kMaxUnderlyingDepth = 16; // a chain is short; a bound keeps a cycle harmless

Object userInfoRecord(const NSError& error, int depth)
{
    Object info = error.userInfo;
    // Depth is 0 for the outer error, so at most 16 nested records are made and an underlying
    // error past that is not converted.
    if (error.underlyingError && depth < kMaxUnderlyingDepth) {
        const NSError& underlying = *error.underlyingError;
        Object record;
        record["code"] = std::to_string(underlying.code);
        record["message"] = "underlying error";
        record["domain"] = underlying.domain;
        record["userInfo"] = userInfoRecord(underlying, depth + 1);
        info["NSUnderlyingError"] = std::move(record);
    }
    return info;
}
} // namespace

ErrorRecord makeErrorRecord(Rejection r)
{
    ErrorRecord record;
    record.code = r.code ? std::move(*r.code) : kUnspecifiedCode;
    if (r.message)
        record.message = std::move(*r.message);
    else if (r.error)
        record.message = r.error->localizedDescription();
    else
        record.message = kUnknownErrorMessage;
    record.domain = r.error ? r.error->domain : kHostErrorDomain;
    record.userInfo = r.error ? Value(userInfoRecord(*r.error, 0)) : Value(nullptr);
    r.stack.nameFrames();
    record.stack = std::move(r.stack);
    return record;
}

} // namespace host

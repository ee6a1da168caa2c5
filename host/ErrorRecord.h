#pragma once
// The record a script receives for a rejection: "code", "message", "domain"
// and "userInfo". The script's Error also gets "nativeStackIOS", the names of
// the rejection's stack frames, which the script host adds itself so that
// every rejection shares the script strings of the names.
#include "Promise.h"
#include "Value.h"

namespace host {

inline constexpr const char* kHostErrorDomain = "BrivanaHostErrorDomain";
inline constexpr const char* kUnspecifiedCode = "EUNSPECIFIED";
inline constexpr const char* kUnknownErrorMessage = "Unknown error from a native module";

// - code: the given code, else "EUNSPECIFIED";
// - message: the given message (an empty one stays empty), else the error's
//   localized description, else "Unknown error from a native module";
// - domain: the error's, else the host's own;
// - userInfo: the error's user information, with an underlying error made a
//   nested record {code: decimal text, message: "underlying error", domain,
//   userInfo}; null without an error.
Value makeErrorRecord(const Rejection& rejection);

} // namespace host

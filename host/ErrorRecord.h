#pragma once
// What a script receives for a rejection: an Error whose message is the
// record's, with "code", "domain", "userInfo" and "nativeStackIOS" (the
// names of the stack's frames, innermost first).
#include <string>

#include "NativeStack.h"
#include "Promise.h"
#include "Value.h"

namespace host {

inline constexpr const char* kHostErrorDomain = "BrivanaHostErrorDomain";
inline constexpr const char* kUnspecifiedCode = "EUNSPECIFIED";
inline constexpr const char* kUnknownErrorMessage = "Unknown error from a native module";

struct ErrorRecord {
    std::string code;    // the given code, else "EUNSPECIFIED"
    std::string message; // the given message (an empty one stays empty), else
                         // the error's localized description, else
                         // "Unknown error from a native module"
    std::string domain;  // the error's, else the host's own
    // The error's user information, with an underlying error made a nested
    // record {code: decimal text, message: "underlying error", domain,
    // userInfo}; null without an error.
    Value userInfo;
    NativeStack stack; // where reject was called, its frames already named
};

// Made on the rejecting thread, which so also pays for naming the frames
// (NativeStack::nameFrames) rather than the thread that reads them.
ErrorRecord makeErrorRecord(Rejection rejection);

} // namespace host

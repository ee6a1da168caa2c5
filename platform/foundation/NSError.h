#pragma once
// A platform error: domain, code, user information and, optionally, the
// underlying error that caused it. Value type; failing platform operations
// hand one back through an out-parameter (a nullable `NSError*`).
#include <memory>
#include <string>

#include <boost/json/value.hpp>

struct NSError {
    static constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";

    std::string domain;
    long code = 0;
    // Plain values only; an underlying error lives in `underlyingError`.
    boost::json::object userInfo;
    std::shared_ptr<const NSError> underlyingError;

    static NSError errorWithDomain(std::string domain, long code, boost::json::object userInfo = {});
    // Convenience for the common "domain, code, human text" error.
    static NSError withDescription(std::string domain, long code, const std::string& description);

    // The user-info description when there is one, else the platform's
    // generic "The operation couldn’t be completed. (<domain> error <code>.)".
    std::string localizedDescription() const;
};

// Fills an out-parameter when the caller asked for it.
inline void setError(NSError* out, NSError error)
{
    if (out)
        *out = std::move(error);
}

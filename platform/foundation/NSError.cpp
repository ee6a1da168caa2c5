/*
 * Builds error values and chooses the text that describes them.
 */
#include "NSError.h"

NSError NSError::errorWithDomain(std::string domain, long code, boost::json::object userInfo)
{
    // Both factories leave underlyingError null; a caller with a cause sets it on the result.
    return NSError{std::move(domain), code, std::move(userInfo), nullptr};
}

NSError NSError::withDescription(std::string domain, long code, const std::string& description)
{
    boost::json::object info;
    info[kLocalizedDescriptionKey] = description;
    return errorWithDomain(std::move(domain), code, std::move(info));
}

std::string NSError::localizedDescription() const
{
    // A non-string under the key counts as absent, since get_string throws on other kinds.
    if (auto* text = userInfo.if_contains(kLocalizedDescriptionKey); text && text->is_string())
        return std::string(text->get_string());
    return "The operation couldn\u2019t be completed. (" + domain + " error " + std::to_string(code) + ".)";
}

#include "NSError.h"

NSError NSError::errorWithDomain(std::string domain, long code, nlohmann::json userInfo)
{
    if (!userInfo.is_object())
        userInfo = nlohmann::json::object();
    return NSError{std::move(domain), code, std::move(userInfo), nullptr};
}

NSError NSError::withDescription(std::string domain, long code, const std::string& description)
{
    return errorWithDomain(std::move(domain), code, {{kLocalizedDescriptionKey, description}});
}

std::string NSError::localizedDescription() const
{
    if (auto it = userInfo.find(kLocalizedDescriptionKey); it != userInfo.end() && it->is_string())
        return it->get<std::string>();
    return "The operation couldn\u2019t be completed. (" + domain + " error " + std::to_string(code) + ".)";
}

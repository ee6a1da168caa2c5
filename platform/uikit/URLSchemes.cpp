/*
 * Keeps the declared schemes as a lower-case set and tests a URL's scheme against it; insertion
 * and lookup both go through lowered(), so the two sides meet in the same case.
 */
#include "URLSchemes.h"

#include <algorithm>

namespace {
std::string lowered(std::string_view text)
{
    std::string out(text);
    // Maps only A-Z, whatever the locale: "MyApp" becomes "myapp", and other bytes pass unchanged.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    return out;
}
} // namespace

URLSchemes::URLSchemes(std::initializer_list<std::string_view> schemes)
{
    for (auto scheme : schemes)
        add(scheme);
}

URLSchemes URLSchemes::declaredIn(const host::Object& infoDictionary)
{
    URLSchemes out;
    const host::Value* types = host::member(infoDictionary, "CFBundleURLTypes");
    // With no usable list the set stays empty, and whyRefused() then refuses every URL.
    if (!types || !types->is_array())
        return out;
    for (const auto& type : types->get_array()) {
        const host::Value* schemes = host::member(type, "CFBundleURLSchemes");
        // A malformed entry loses only its own schemes; later entries still count.
        if (!schemes || !schemes->is_array())
            continue;
        for (const auto& scheme : schemes->get_array())
            if (scheme.is_string())
                out.add(scheme.get_string());
    }
    return out;
}

void URLSchemes::add(std::string_view scheme)
{
    // A valid scheme is exactly what NSURL accepts before a ":".
    if (scheme.empty() || NSURL::whyNotAURL(std::string(scheme) + ":"))
        return;
    m_schemes.insert(lowered(scheme));
}

bool URLSchemes::contains(std::string_view scheme) const
{
    return m_schemes.count(lowered(scheme)) != 0;
}

std::optional<std::string> URLSchemes::whyRefused(const NSURL& url) const
{
    std::string scheme = url.scheme();
    if (contains(scheme))
        return std::nullopt;
    // Clipped only after the lookup, which needs the full scheme: 40 characters show as the first
    // 32 plus "...".
    if (scheme.size() > kMaxSchemeInMessage)
        scheme = scheme.substr(0, kMaxSchemeInMessage) + "...";
    return "its scheme \"" + scheme + "\" is not one the application declares";
}

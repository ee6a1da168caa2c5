#pragma once
// The URL schemes an application declares in its Info.plist, under
// CFBundleURLTypes / CFBundleURLSchemes. The system opens only URLs of these
// schemes in the application, whatever their source (a command-line argument
// or a hand-over from another invocation); the rest are refused.
//
// Guarantees: schemes compare without regard to ASCII case, as URL schemes
// do. A refusal names the scheme (clipped to kMaxSchemeInMessage characters)
// and never any other part of the URL, which may hold private data.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "NSURL.h"
#include "Value.h"

class URLSchemes {
public:
    static constexpr std::size_t kMaxSchemeInMessage = 32;

    URLSchemes() = default;
    URLSchemes(std::initializer_list<std::string_view> schemes);
    // Entries that are not text, or not a valid scheme, are skipped.
    static URLSchemes declaredIn(const host::Object& infoDictionary);

    bool contains(std::string_view scheme) const;
    bool empty() const { return m_schemes.empty(); }
    // Why `url` is not opened in the application, or nothing when it is.
    std::optional<std::string> whyRefused(const NSURL& url) const;

private:
    void add(std::string_view scheme);

    std::set<std::string> m_schemes; // lower case
};

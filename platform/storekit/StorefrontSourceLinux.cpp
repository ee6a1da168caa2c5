#include "StorefrontSource.h"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <set>
#include <string_view>

#include <unicode/locid.h>
#include <unicode/uloc.h>

namespace {

// The alpha-3 codes of every country ICU knows. ICU's data does not change
// while the process runs, so this is built once.
const std::set<std::string>& knownAlpha3Codes()
{
    static const std::set<std::string> codes = [] {
        std::set<std::string> all;
        for (const char* const* alpha2 = uloc_getISOCountries(); *alpha2; ++alpha2) {
            const char* alpha3 = icu::Locale("", *alpha2).getISO3Country();
            if (alpha3 && *alpha3)
                all.insert(alpha3);
        }
        return all;
    }();
    return codes;
}

std::optional<std::string> alpha3FromSetting(std::string_view setting)
{
    if (setting.size() != 3)
        return std::nullopt;
    std::string code;
    for (char c : setting) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return std::nullopt;
        code.push_back(static_cast<char>(c & ~0x20)); // ASCII upper case
    }
    if (!knownAlpha3Codes().contains(code))
        return std::nullopt;
    return code;
}

// A bad setting is reported once per distinct value, not on every call.
void reportIgnoredSetting(std::string_view setting)
{
    static std::mutex mutex;
    static std::set<std::string, std::less<>> reported;
    std::lock_guard lock(mutex);
    if (!reported.emplace(setting).second)
        return;
    std::cerr << "storekit: ignoring " << kStorefrontLaunchSetting
              << ": not an ISO 3166-1 alpha-3 country code such as DEU; using the locale's region\n";
}

const char* nonEmptyEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// The locale's region as an alpha-3 code. The environment is read here on
// each call rather than through ICU's default locale, which ICU fixes the
// first time it is asked.
std::optional<std::string> alpha3FromLocale()
{
    const char* locale = nullptr;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if ((locale = nonEmptyEnvironment(name)))
            break;
    }
    if (!locale)
        return std::nullopt;
    // "language_TERRITORY.codeset@modifier": ICU wants neither codeset nor modifier.
    const std::string_view full(locale);
    const std::string id(full.substr(0, full.find_first_of(".@")));
    if (id.empty() || id == "C" || id == "POSIX")
        return std::nullopt;
    icu::Locale parsed(id.c_str());
    if (parsed.isBogus())
        return std::nullopt;
    const char* alpha3 = parsed.getISO3Country();
    if (!alpha3 || !*alpha3)
        return std::nullopt; // no region, or one without an alpha-3 code (UN M.49 "419")
    return std::string(alpha3);
}

} // namespace

std::optional<std::string> currentStorefrontCountryCode()
{
    if (const char* setting = nonEmptyEnvironment(kStorefrontLaunchSetting)) {
        if (auto code = alpha3FromSetting(setting))
            return code;
        reportIgnoredSetting(setting);
    }
    return alpha3FromLocale();
}

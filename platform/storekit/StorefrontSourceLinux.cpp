#include "StorefrontSource.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <set>
#include <string_view>

#include <unicode/locid.h>
#include <unicode/uloc.h>

#include "ServiceLog.h"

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

// The locale the storefront falls back on, and the variable that named it.
struct UserLocale {
    const char* variable = nullptr; // null: none is set
    std::string value;
};

UserLocale userLocale()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = nonEmptyEnvironment(name))
            return {name, value};
    }
    return {};
}

// The locale's region as an alpha-3 code. The environment is read here on
// each call rather than through ICU's default locale, which ICU fixes the
// first time it is asked.
std::optional<std::string> alpha3FromLocale(const UserLocale& locale)
{
    if (!locale.variable)
        return std::nullopt;
    // "language_TERRITORY.codeset@modifier": ICU wants neither codeset nor modifier.
    const std::string_view full(locale.value);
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

// Environment text as it may be shown on a terminal: printable ASCII as it
// is, other bytes as \xNN, clipped.
std::string shown(std::string_view text)
{
    constexpr std::size_t kMaxShown = 64;
    std::string out;
    for (unsigned char c : text.substr(0, kMaxShown)) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    return text.size() > kMaxShown ? out + "..." : out;
}

// The first time there is no storefront, the log says why: the script only
// sees a rejection with an empty message. Later refusals say nothing more.
void reportNoStorefront(bool settingGiven, const UserLocale& locale)
{
    static std::once_flag once;
    std::call_once(once, [&] {
        std::string why = std::string(kStorefrontLaunchSetting) + (settingGiven ? " is no country code" : " is not set");
        if (locale.variable)
            why += " and the locale \"" + shown(locale.value) + "\" (" + locale.variable + ") names no country";
        else
            why += " and no locale is set (LC_ALL, LC_MESSAGES, LANG)";
        serviceLog("storekit", "no storefront, so StoreInfo.getCountryCode rejects: " + why +
                                   "; set " + kStorefrontLaunchSetting + " (e.g. DEU) or a locale with a region (de_DE.UTF-8)");
    });
}

} // namespace

std::optional<std::string> currentStorefrontCountryCode()
{
    const char* setting = nonEmptyEnvironment(kStorefrontLaunchSetting);
    if (setting) {
        if (auto code = alpha3FromSetting(setting))
            return code;
        reportIgnoredSetting(setting);
    }
    const UserLocale locale = userLocale();
    auto code = alpha3FromLocale(locale);
    if (!code)
        reportNoStorefront(setting != nullptr, locale);
    return code;
}

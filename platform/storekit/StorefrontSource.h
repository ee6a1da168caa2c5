#pragma once
// The one primitive a storefront backend provides (picked by CMake).
//
// Linux backend (StorefrontSourceLinux.cpp), read afresh on every call:
//  1. The launch setting BRIVANA_STOREFRONT, when set and not empty: an
//     ISO 3166-1 alpha-3 country code assigned in ICU's data ("DEU"; letters
//     of either case, answered in upper case). Anything else is ignored, with
//     one line on stderr per distinct bad value, and step 2 decides.
//  2. The region of the user's locale (the first non-empty of LC_ALL,
//     LC_MESSAGES, LANG, as POSIX orders them), as its alpha-3 code via ICU:
//     "de_DE.UTF-8" gives "DEU".
//  3. None when the locale names no region ("C", "POSIX", "de", "es_419") or
//     is not set at all. The first time, one "[storekit]" line on stderr says
//     why (the setting's state, the locale and the variable that named it,
//     its control characters escaped); later refusals add nothing.
#include <optional>
#include <string>

inline constexpr const char* kStorefrontLaunchSetting = "BRIVANA_STOREFRONT";

// The storefront's country code, or none when the platform knows no storefront.
// Safe to call from any thread.
std::optional<std::string> currentStorefrontCountryCode();

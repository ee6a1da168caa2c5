#pragma once
// The product's one name: the module name under which the script application
// registers its root component, and the "POSTHOG_KEY" build configuration
// value. Both read it from here so they cannot drift apart.

inline constexpr const char* kProductName = "brivana";

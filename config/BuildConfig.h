#pragma once
// The build configuration table and the native module that hands it to the
// script application.
//
// - The table has exactly nine entries, text keys to text values, fixed when
//   the program is built. "IS_TESTING_OR_DEV_VERSION" is the text "false", not
//   a boolean; "POSTHOG_KEY" is the product name (ProductName.h).
// - `table()` builds a new table on every call and nothing keeps it, so any
//   thread may call both lookups.
// - The module is `BuildConfig` to the script: it exports no methods and no
//   events, is set up on the main thread, and its constants are the table, so
//   the script reads each value as `host.modules.BuildConfig.<KEY>`.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "NativeModule.h"

class BuildConfig : public host::NativeModule {
public:
    using Table = std::map<std::string, std::string, std::less<>>;

    // The whole table, built anew on each call.
    static Table table();
    // The value of `key`, or nothing when the key is not one of the nine.
    static std::optional<std::string> value(std::string_view key);

    static std::string moduleName() { return ""; }

    host::Value constants() override;
};

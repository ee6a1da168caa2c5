#pragma once
// The application bundle: on Linux, the folder that holds the executable,
// laid out by the build as on the device (executable, main.jsbundle,
// Info.plist and the platform clients' settings files side by side).
#include <filesystem>
#include <optional>
#include <string>

#include "Value.h"

class NSBundle {
public:
    static NSBundle& mainBundle();
    // Tests point the main bundle at a folder of their own.
    static void setMainBundlePath(std::filesystem::path path);

    std::filesystem::path bundlePath() const;
    // The resource "<name>.<extension>" in the bundle, or nothing when absent.
    std::optional<std::filesystem::path> URLForResource(const std::string& name, const std::string& extension) const;
    // Info.plist read as JSON (our property lists are JSON documents); an
    // empty object when it is missing or unusable. Where a present file is
    // unusable, `problem` (when given) says why in one line naming the file,
    // with the line and column where its text is not JSON; otherwise it is
    // left as it is.
    host::Object infoDictionary(std::string* problem = nullptr) const;

private:
    NSBundle() = default;
};

/*
 * Locates files in one folder, by default the executable's, and reads Info.plist from it. Resource
 * lookups go through bundlePath, which settles the folder on first use and keeps it under a mutex.
 */
#include "NSBundle.h"

#include <mutex>

#include "PropertyList.h"

namespace {
std::filesystem::path executableFolder()
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}
std::mutex gBundleMutex;
std::optional<std::filesystem::path> gBundlePath;
} // namespace

NSBundle& NSBundle::mainBundle()
{
    static NSBundle bundle;
    return bundle;
}

void NSBundle::setMainBundlePath(std::filesystem::path path)
{
    std::lock_guard lock(gBundleMutex);
    gBundlePath = std::move(path);
}

std::filesystem::path NSBundle::bundlePath() const
{
    std::lock_guard lock(gBundleMutex);
    // Worked out once and kept, so a later change of working directory does not move the bundle;
    // setMainBundlePath can still replace it.
    if (!gBundlePath)
        gBundlePath = executableFolder();
    return *gBundlePath;
}

std::optional<std::filesystem::path> NSBundle::URLForResource(const std::string& name, const std::string& extension) const
{
    // A resource name never leaves the bundle folder.
    if (name.empty() || name.find('/') != std::string::npos || extension.find('/') != std::string::npos || name == "..")
        return std::nullopt;
    // An empty extension adds no dot: "Info" with "plist" gives "Info.plist", "Info" with "" gives
    // "Info".
    auto path = bundlePath() / (extension.empty() ? name : name + "." + extension);
    std::error_code ec;
    // With the error_code overload, a path that cannot be examined counts as absent instead of
    // throwing.
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    return path;
}

host::Object NSBundle::infoDictionary(std::string* problem) const
{
    auto path = URLForResource("Info", "plist");
    if (!path)
        return {};
    auto info = PropertyList::read(*path);
    if (!info && problem)
        *problem = info.error();
    return info ? std::move(*info) : host::Object();
}

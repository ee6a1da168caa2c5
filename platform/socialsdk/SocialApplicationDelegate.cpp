/*
 * Checks the library's settings once at launch and records whether it may run. The launch handler
 * reads Info.plist, tests the two identifiers for exact length and character set, then either sets
 * m_initialized or logs the reason it did not.
 */
#include "SocialApplicationDelegate.h"

#include <cassert>
#include <string>

#include "NSBundle.h"
#include "RunLoop.h"
#include "ServiceLog.h"

namespace {
constexpr const char* kService = "social-sdk";

// The length must match exactly, so an empty or absent setting fails before any character is
// looked at.
bool allOf(const std::string& text, std::size_t length, bool (*ok)(char))
{
    if (text.size() != length)
        return false;
    for (char c : text)
        if (!ok(c))
            return false;
    return true;
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLowerHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }
} // namespace

SocialApplicationDelegate& SocialApplicationDelegate::sharedInstance()
{
    static SocialApplicationDelegate instance;
    return instance;
}

bool SocialApplicationDelegate::applicationDidFinishLaunchingWithOptions(UIApplication&, const UIApplicationOptions&)
{
    assert(RunLoop::isMainThread());
    if (m_launched) {
        serviceLog(kService, "launch received again; ignored");
        return true;
    }
    // Set before the settings are read, so a launch that fails on them is not tried again.
    m_launched = true;
    std::string problem;
    auto info = NSBundle::mainBundle().infoDictionary(&problem);
    if (!allOf(host::stringMember(info, "SocialAppID"), 16, isDigit) ||
        !allOf(host::stringMember(info, "SocialClientToken"), 32, isLowerHex)) {
        // A problem reported while reading the dictionary is kept, being nearer the cause than
        // this general message.
        if (problem.empty())
            problem = "Info.plist lacks a SocialAppID of 16 digits or a SocialClientToken of 32 lowercase hexadecimal "
                      "characters";
        serviceLog(kService, "not initialized: " + problem);
        return true;
    }
    m_initialized = true;
    auto name = host::stringMember(info, "SocialDisplayName");
    serviceLog(kService, "initialized for \"" + (name.empty() ? std::string("(no display name)") : name) +
                             "\" with the app identifier and client token from Info.plist");
    return true;
}

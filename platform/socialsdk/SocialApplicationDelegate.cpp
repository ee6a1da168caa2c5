#include "SocialApplicationDelegate.h"

#include <cassert>
#include <string>

#include "NSBundle.h"
#include "RunLoop.h"
#include "ServiceLog.h"

namespace {
constexpr const char* kService = "social-sdk";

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

std::string text(const nlohmann::json& info, const char* key)
{
    auto it = info.find(key);
    return it != info.end() && it->is_string() ? it->get<std::string>() : std::string();
}
} // namespace

SocialApplicationDelegate& SocialApplicationDelegate::sharedInstance()
{
    static SocialApplicationDelegate instance;
    return instance;
}

bool SocialApplicationDelegate::applicationDidFinishLaunchingWithOptions(UIApplication&, const nlohmann::json&)
{
    assert(RunLoop::isMainThread());
    if (m_launched) {
        serviceLog(kService, "launch received again; ignored");
        return true;
    }
    m_launched = true;
    auto info = NSBundle::mainBundle().infoDictionary();
    if (!allOf(text(info, "SocialAppID"), 16, isDigit) || !allOf(text(info, "SocialClientToken"), 32, isLowerHex)) {
        serviceLog(kService, "not initialized: Info.plist lacks a SocialAppID of 16 digits or a SocialClientToken "
                             "of 32 lowercase hexadecimal characters");
        return true;
    }
    m_initialized = true;
    auto name = text(info, "SocialDisplayName");
    serviceLog(kService, "initialized for \"" + (name.empty() ? std::string("(no display name)") : name) +
                             "\" with the app identifier and client token from Info.plist");
    return true;
}

#pragma once
// Sets the storefront's inputs (the launch setting and the locale variables)
// for one test and puts the previous values back afterwards. Every variable
// not given is unset, so the machine's own locale never leaks into a case.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

class ScopedLocaleEnvironment {
public:
    using Settings = std::map<std::string, std::string>;

    explicit ScopedLocaleEnvironment(const Settings& settings = {})
    {
        for (const char* name : kNames) {
            const char* old = std::getenv(name);
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        set(settings);
    }
    ~ScopedLocaleEnvironment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    ScopedLocaleEnvironment(const ScopedLocaleEnvironment&) = delete;
    ScopedLocaleEnvironment& operator=(const ScopedLocaleEnvironment&) = delete;

    // Replaces every variable: those in `settings` are set, the others unset.
    void set(const Settings& settings)
    {
        for (const char* name : kNames) {
            auto it = settings.find(name);
            if (it != settings.end())
                setenv(name, it->second.c_str(), 1);
            else
                unsetenv(name);
        }
    }

private:
    static constexpr const char* kNames[] = {"BRIVANA_STOREFRONT", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::map<std::string, std::optional<std::string>> m_saved;
};

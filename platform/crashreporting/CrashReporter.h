#pragma once
// The crash-reporting client.
//
// `start()` reads the client's settings from the application's information
// property list (Info.plist, JSON): the dictionary "CrashReporting" with
// "apiKey", the service's project key of 32 lowercase hexadecimal
// characters. The key is a secret: it is checked for its form and never
// printed. A missing or malformed key leaves the client off and says so on
// stderr; it never stops the launch. Started once per process; later calls
// answer the same client.
//
// This build has no network client: the client notes that it runs and
// reports an uncaught C++ exception on stderr before the process ends.
// Thread-safe.
#include <memory>
#include <string>

class CrashReporterClient {
public:
    explicit CrashReporterClient(bool active) : m_active(active) {}
    bool isActive() const { return m_active; }

private:
    bool m_active;
};

class CrashReporter {
public:
    static constexpr const char* kInfoKey = "CrashReporting";
    static constexpr const char* kApiKeyKey = "apiKey";

    static std::shared_ptr<CrashReporterClient> start();

    // Whether `key` has the project key's form.
    static bool isWellFormedApiKey(const std::string& key);

    // Tests only: forget the started client.
    static void resetForTesting();
};

/*
 * Starts one crash client per process from the application's property list and, when the key has
 * the right form, installs a terminate handler that prints the uncaught exception. `start` and
 * `resetForTesting` change the shared client and the saved previous handler under one mutex. The
 * handler itself takes no lock, so it cannot block on one held by the thread that is going down.
 */
#include "CrashReporter.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "NSBundle.h"
#include "ServiceLog.h"

namespace {
constexpr const char* kService = "crash-reporting";

std::mutex gMutex;
std::shared_ptr<CrashReporterClient> gClient;
std::terminate_handler gPreviousTerminate = nullptr;

void reportUncaught()
{
    // Runs on the way down: keep to stderr and the previous handler.
    const char* what = "unknown exception";
    try {
        // Terminate can also be called with no exception in flight; the pointer is then null and
        // the default text stays. Rethrowing is how the exception's type is found, and the
        // catch-all keeps anything from leaving the handler.
        if (auto e = std::current_exception())
            std::rethrow_exception(e);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    std::fprintf(stderr, "[%s] uncaught exception: %s\n", kService, what);
    // Terminate handlers must not return, so `abort` covers both a missing previous handler and
    // one that comes back.
    if (gPreviousTerminate)
        gPreviousTerminate();
    std::abort();
}
} // namespace

bool CrashReporter::isWellFormedApiKey(const std::string& key)
{
    if (key.size() != 32)
        return false;
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::shared_ptr<CrashReporterClient> CrashReporter::start()
{
    std::lock_guard lock(gMutex);
    if (gClient) {
        serviceLog(kService, "start called again; the running client is kept");
        return gClient;
    }
    std::string problem;
    auto info = NSBundle::mainBundle().infoDictionary(&problem);
    const host::Value* settings = host::member(info, kInfoKey);
    std::string key = settings ? host::stringMember(*settings, kApiKeyKey) : std::string();
    if (!isWellFormedApiKey(key)) {
        // A reason already given by the dictionary lookup is kept; otherwise the message states
        // the expected form, not the value found.
        if (problem.empty())
            problem = std::string("Info.plist has no ") + kInfoKey + "." + kApiKeyKey + " of 32 lowercase hexadecimal characters";
        serviceLog(kService, "not started: " + problem);
        // The inactive client is stored as well, so later calls return it without reading the
        // settings again.
        gClient = std::make_shared<CrashReporterClient>(false);
        return gClient;
    }
    // Reached once per started client, thanks to the early return above. A second pass would save
    // `reportUncaught` as its own predecessor, and it would then call itself without end.
    gPreviousTerminate = std::set_terminate(reportUncaught);
    gClient = std::make_shared<CrashReporterClient>(true);
    serviceLog(kService, std::string("started with the project key from Info.plist") +
                             (key == std::string(32, '0') ? " (a development placeholder)" : "") +
                             "; uncaught exceptions are reported on stderr");
    return gClient;
}

void CrashReporter::resetForTesting()
{
    std::lock_guard lock(gMutex);
    // Only an active client replaced the handler. For an inactive one the saved pointer is null,
    // and restoring it would drop the handler the process has.
    if (gClient && gClient->isActive())
        std::set_terminate(gPreviousTerminate);
    gPreviousTerminate = nullptr;
    gClient.reset();
}

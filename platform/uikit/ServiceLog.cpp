/*
 * Sends each log line to the installed sink, or else to stderr, under one mutex.
 */
#include "ServiceLog.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex gMutex;
ServiceLogSink gSink;
} // namespace

void serviceLog(const std::string& service, const std::string& text)
{
    // Held while the sink runs, so a sink must not call serviceLog itself.
    std::lock_guard lock(gMutex);
    if (gSink)
        gSink(service, text);
    else
        std::fprintf(stderr, "[%s] %s\n", service.c_str(), text.c_str());
}

ServiceLogSink setServiceLogSink(ServiceLogSink sink)
{
    std::lock_guard lock(gMutex);
    std::swap(gSink, sink);
    return sink;
}

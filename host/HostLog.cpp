/*
 * One mutex covers both replacing the sink and calling it, so lines do not interleave and a sink
 * must not log itself.
 */
#include "HostLog.h"

#include <cstdio>
#include <mutex>

namespace host {

namespace {
std::mutex gMutex;
LogSink gSink;
} // namespace

void hostLog(const std::string& line)
{
    std::lock_guard lock(gMutex);
    if (gSink)
        gSink(line);
    else
        std::fprintf(stderr, "[host] %s\n", line.c_str());
}

LogSink setHostLogSink(LogSink sink)
{
    std::lock_guard lock(gMutex);
    std::swap(gSink, sink);
    return sink;
}

} // namespace host

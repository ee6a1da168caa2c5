#pragma once
// One line per event of the platform layers and services (what they bring up,
// what they drop), on stderr as "[<service>] <text>".
//
// Guarantees: lines are written whole, one at a time, from any thread. A test
// may replace the sink to record the order in which services were called;
// no line carries a key, token or other secret value.
#include <functional>
#include <string>

using ServiceLogSink = std::function<void(const std::string& service, const std::string& text)>;

void serviceLog(const std::string& service, const std::string& text);
// Replaces the sink (null restores stderr); answers the previous one.
ServiceLogSink setServiceLogSink(ServiceLogSink sink);

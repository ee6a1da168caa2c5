#pragma once
// The script host's own warnings, on stderr. Tests may capture them.
#include <functional>
#include <string>

namespace host {

void hostLog(const std::string& line);
// Replaces the sink (null restores stderr); answers the previous one.
using LogSink = std::function<void(const std::string&)>;
LogSink setHostLogSink(LogSink sink);

} // namespace host

#pragma once
// What /proc says of a child process the test started.
#include <sys/types.h>

#include <fstream>
#include <string>

namespace testsupport {

// Whether the signal mask line `field` of /proc/<pid>/status holds `signo`.
inline bool statusHasSignal(pid_t pid, const std::string& field, int signo)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0)
            return (std::stoull(line.substr(field.size() + 1), nullptr, 16) >> (signo - 1)) & 1;
    return false;
}

} // namespace testsupport

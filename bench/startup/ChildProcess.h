#pragma once
// One child process of the startup benchmark, its stderr (and stdout) read
// through a pipe. The clock starts just before the spawn.
//
// Guarantees: the pipe is drained while waiting, so a chatty child never
// blocks on it; the destructor ends the child (SIGTERM, then SIGKILL after a
// grace period) and reaps it.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;

    ChildProcess(const std::string& executable, const std::vector<std::string>& args,
                 const std::vector<std::string>& extraEnvironment);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads output until a line contains `text`; the time from the spawn, or
    // a negative duration when the child ended or `timeout` passed first.
    std::chrono::duration<double, std::milli> waitForLine(const std::string& text, std::chrono::seconds timeout);
    // Keeps draining the output for `duration`.
    void idle(std::chrono::milliseconds duration);
    // The child's resident memory in MB (from /proc/<pid>/statm).
    double residentMB() const;
    const std::string& output() const { return m_output; }
    // When the clock started (just before the spawn).
    Clock::time_point started() const { return m_start; }

private:
    bool readSome(int timeoutMs);

    pid_t m_pid = -1;
    int m_fd = -1;
    Clock::time_point m_start;
    std::string m_output;
    std::size_t m_scanned = 0;
};

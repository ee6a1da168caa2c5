/*
 * Spawns a program with both its output streams on one pipe and gathers what it writes in one
 * growing buffer. Waiting, idling and shutdown share the same poll-and-read step. A failed pipe or
 * spawn leaves the process id at -1, which makes waitForLine give a negative duration and the
 * destructor signal nothing.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

extern char** environ;

ChildProcess::ChildProcess(const std::string& executable, const std::vector<std::string>& args,
                           const std::vector<std::string>& extraEnvironment)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);

    std::vector<std::string> all = {executable};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The extra entries go ahead of the inherited ones, because getenv takes the first match when
    // a name occurs twice.
    std::vector<std::string> environment(extraEnvironment);
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    m_start = Clock::now();
    if (posix_spawn(&m_pid, executable.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // With a write end still open here, read would never report the end of the child's output.
    close(fds[1]);
    m_fd = fds[0];
}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        auto deadline = Clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                break;
            }
            readSome(10);
        }
    }
    if (m_fd >= 0)
        close(m_fd);
}

bool ChildProcess::readSome(int timeoutMs)
{
    pollfd p{m_fd, POLLIN, 0};
    // A timeout gives true as well: the result tells whether the pipe may still deliver, not
    // whether data came.
    if (poll(&p, 1, timeoutMs) <= 0)
        return true;
    char buffer[4096];
    ssize_t n = read(m_fd, buffer, sizeof buffer);
    if (n <= 0)
        return false; // the child closed its end
    m_output.append(buffer, static_cast<std::size_t>(n));
    return true;
}

std::chrono::duration<double, std::milli> ChildProcess::waitForLine(const std::string& text, std::chrono::seconds timeout)
{
    auto deadline = Clock::now() + timeout;
    while (m_pid > 0 && Clock::now() < deadline) {
        auto found = m_output.find(text, m_scanned);
        if (found != std::string::npos) {
            m_scanned = found + text.size();
            return Clock::now() - m_start;
        }
        // A read can split the text, so the tail is searched again: for "ready" with 12 bytes
        // held, the next search starts at 7.
        if (m_output.size() > text.size())
            m_scanned = m_output.size() - text.size();
        if (!readSome(100))
            break;
    }
    return std::chrono::duration<double, std::milli>(-1);
}

void ChildProcess::idle(std::chrono::milliseconds duration)
{
    // Once the pipe has ended, poll returns immediately, so the loop sleeps in 10 ms steps to fill
    // the time.
    auto until = Clock::now() + duration;
    while (Clock::now() < until)
        if (!readSome(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

double ChildProcess::residentMB() const
{
    std::ifstream statm("/proc/" + std::to_string(m_pid) + "/statm");
    long size = 0, resident = 0;
    // Both numbers are in pages: 25600 resident pages of 4096 bytes give 100 MB.
    statm >> size >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

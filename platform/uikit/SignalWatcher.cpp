/*
 * Reads the held signals on a dedicated thread through a signalfd, with an eventfd to end that
 * thread. The constructor blocks the signals, opens both descriptors and starts watch(), which
 * passes SIGUSR1 to the reload handler and the first stop signal to the stop handler or the main
 * run loop. The handlers are process-wide, so they can be set before a watcher exists.
 */
#include "SignalWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

#include "ProcessSignals.h"
#include "RunLoop.h"
#include "ServiceLog.h"
#include "WaitReadable.h"

namespace {

const char* signalName(int signo)
{
    switch (signo) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGUSR1: return "SIGUSR1";
    default: return "a signal";
    }
}

std::function<void(int, const char*)>& stopHandler()
{
    static std::function<void(int, const char*)> handler;
    return handler;
}

// Has a mutex, unlike the stop handler, because it may be replaced while the watcher's thread
// reads it.
struct ReloadHandler {
    std::mutex mutex;
    std::function<void()> handler;
};

ReloadHandler& reloadHandler()
{
    static ReloadHandler instance;
    return instance;
}

} // namespace

void SignalWatcher::setReloadHandler(std::function<void()> handler)
{
    auto& r = reloadHandler();
    std::lock_guard lock(r.mutex);
    r.handler = std::move(handler);
}

void SignalWatcher::prepareProcess()
{
    prepareProcessSignals();
}

void SignalWatcher::setStopHandler(std::function<void(int signo, const char* name)> handler)
{
    stopHandler() = std::move(handler);
}

SignalWatcher::SignalWatcher()
{
    sigset_t set = heldSignalSet();
    // Must come before the thread starts: a new thread inherits the mask, and the signalfd is
    // meant to receive signals that are blocked. If prepareProcess ran first on this thread, the
    // saved mask already blocks them, and restoring it keeps them blocked.
    pthread_sigmask(SIG_BLOCK, &set, &m_previousMask);
    signal(SIGPIPE, SIG_IGN);
    m_signalFd = signalfd(-1, &set, SFD_CLOEXEC);
    m_wakeFd = eventfd(0, EFD_CLOEXEC);
    if (m_signalFd < 0 || m_wakeFd < 0) {
        serviceLog("uikit", std::string("cannot watch for SIGINT/SIGTERM/SIGHUP/SIGUSR1: ") + std::strerror(errno));
        if (m_signalFd >= 0)
            close(m_signalFd);
        if (m_wakeFd >= 0)
            close(m_wakeFd);
        m_signalFd = m_wakeFd = -1;
        pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
        return;
    }
    m_thread = std::thread([this] { watch(); });
}
SignalWatcher::~SignalWatcher()
{
    if (m_signalFd < 0)
        return;
    // Makes m_wakeFd readable to end the wait in watch(); the join must finish before the
    // descriptors that thread uses are closed.
    uint64_t one = 1;
    (void)!write(m_wakeFd, &one, sizeof one);
    m_thread.join();
    close(m_signalFd);
    close(m_wakeFd);
    pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
}

void SignalWatcher::watch()
{
    while (waitReadable(m_signalFd, m_wakeFd)) {
        signalfd_siginfo info;
        if (read(m_signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
            continue;
        int signo = static_cast<int>(info.ssi_signo);
        const char* name = signalName(signo);
        if (signo == SIGUSR1) {
            std::function<void()> reload;
            {
                auto& r = reloadHandler();
                std::lock_guard lock(r.mutex);
                // Copied so the handler runs unlocked and may call setReloadHandler itself.
                reload = r.handler;
            }
            if (reload)
                reload();
            else
                serviceLog("uikit", "received SIGUSR1; reloading is on only with --watch, so it is ignored");
            continue;
        }
        auto now = std::chrono::steady_clock::now();
        // Measured from the first stop signal, and skipped repeats do not move that time: with the
        // first at 0 s, one at 0.4 s is skipped and one at 1.5 s exits.
        if (m_received.load() != 0) {
            // Senders often signal a process and its group at once: only a
            // signal well after the first means the stop is stuck.
            if (now - m_firstSignalAt < kRepeatGrace)
                continue;
            // A plain write and _exit take no log mutex and run no destructors or exit handlers,
            // which a hung shutdown could be blocking.
            static const char kMessage[] = "[uikit] second signal while stopping; exiting now\n";
            (void)!write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
            _exit(1);
        }
        m_received.store(signo);
        m_firstSignalAt = now;
        serviceLog("uikit", std::string("received ") + name + "; stopping the main run loop");
        if (auto& handler = stopHandler())
            handler(signo, name);
        else
            RunLoop::main().stop();
    }
}

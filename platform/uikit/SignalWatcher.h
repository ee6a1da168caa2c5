#pragma once
// Turns the signals that ask the application to stop (SIGINT from Ctrl-C,
// SIGTERM, SIGHUP when its terminal closes) into a stop of the main run
// loop, and lets writes to a closed pipe fail quietly.
//
// Guarantees:
// - `prepareProcess` (ProcessSignals.h) ignores SIGPIPE, so a write whose
//   reader has gone (`app | head -1`) fails with EPIPE instead of ending the
//   process, and blocks the stop signals in the calling thread, so one that
//   comes before a watcher exists stays pending until the watcher reads it
//   instead of killing the process. The launcher and the process entry call
//   it before anything else; a watcher ignores SIGPIPE too.
// - SIGUSR1 is handled as the stop signals are (held back, then read by the
//   watcher's thread), but stops nothing: it calls the reload handler when
//   one is set, and is otherwise logged and ignored. It never ends the
//   process, and does not count as a first stop signal.
// - While a watcher lives, the stop signals are blocked in the thread that
//   made it (and so in every thread it starts afterwards) and read by a
//   thread of the watcher from a signalfd, so no code runs in signal context.
//   The first signal, also one that was pending when the watcher was made,
//   logs its name and calls RunLoop::main().stop(), or the stop handler when
//   one is set (which then stops the loop itself). Signals within
//   kRepeatGrace of it are taken as the same request (a sender that signals
//   the process and its group); a later one ends the process at once with
//   status 1, for a shutdown that hangs.
// Make it before any other thread exists, first thing in the process entry.
// The destructor stops the thread and restores the previous signal mask of
// the calling thread.
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

class SignalWatcher {
public:
    SignalWatcher();
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    static constexpr std::chrono::seconds kRepeatGrace{1};

    static void prepareProcess();
    // Replaces the stop of the main run loop on the first signal (main
    // thread, before any watcher exists); called on the watcher's thread
    // with the signal's number and name. A run that must report how it
    // ended sets it.
    static void setStopHandler(std::function<void(int signo, const char* name)> handler);

    // Called on the watcher's thread for each SIGUSR1; any thread, any time
    // (null: SIGUSR1 is ignored).
    static void setReloadHandler(std::function<void()> handler);

    bool isWatching() const { return m_signalFd >= 0; }
    // The signal that stopped the loop, or 0.
    int receivedSignal() const { return m_received.load(); }

private:
    void watch();

    sigset_t m_previousMask;
    int m_signalFd = -1;
    int m_wakeFd = -1;
    std::atomic<int> m_received{0};
    std::chrono::steady_clock::time_point m_firstSignalAt; // watcher thread only
    std::thread m_thread;
};

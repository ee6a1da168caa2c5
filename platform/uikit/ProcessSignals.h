#pragma once
/* The process-wide signal set-up, in one place for the application's
 * launcher (C) and SignalWatcher (C++).
 *
 * Guarantees: prepareProcessSignals ignores SIGPIPE, so a write whose reader
 * has gone (`app | head -1`) fails with EPIPE instead of ending the process,
 * and blocks the stop signals in the calling thread, so one that comes
 * before a signal watcher exists stays pending until the watcher reads it.
 * Both survive exec. */
#include <pthread.h>
#include <signal.h>

/* The signals that ask the application to stop: Ctrl-C, kill, the terminal
 * closing; and SIGUSR1, a request to reload the script, which the
 * application takes up (or ignores) once it runs, and which must not end it
 * the default way before then. */
static inline sigset_t heldSignalSet(void)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGUSR1);
    return set;
}

static inline void prepareProcessSignals(void)
{
    sigset_t set = heldSignalSet();
    signal(SIGPIPE, SIG_IGN);
    pthread_sigmask(SIG_BLOCK, &set, 0);
}

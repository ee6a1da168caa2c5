/* What the user starts as Brivana: it makes the process safe from stop
 * signals and closed pipes, then becomes the application beside it.
 *
 * The application links some eighty shared libraries (the script engine's
 * and the game-controller library's, with theirs); loading them takes tens
 * of milliseconds before any code of ours can run, and a SIGTERM then would
 * end the process the default way (status 143, the URL socket left behind).
 * This launcher is C and links only the C library, so it runs at once. The
 * ignored SIGPIPE and the blocked stop signals it sets up survive exec: a
 * stop signal during the application's loading stays pending until the
 * application's signal watcher reads it. */
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "ProcessSignals.h"

int main(int argc, char** argv)
{
    (void)argc;
    prepareProcessSignals();
    /* The JavaScript engine suspends its threads with SIGUSR1 unless told
     * otherwise, and SIGUSR1 is the app's reload request: one sent to the
     * process could land on an engine thread and crash it. Set before the
     * engine's library loads; a setting of the user's stands. */
    char engineSignal[16];
    snprintf(engineSignal, sizeof engineSignal, "%d", SIGRTMIN + 4);
    setenv("JSC_SIGNAL_FOR_GC", engineSignal, 0);

    /* The application is in the same folder as the launcher. */
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    char* slash = length > 0 && (size_t)length < sizeof path ? memrchr(path, '/', (size_t)length) : NULL;
    if (!slash || (size_t)(slash + 1 - path) + sizeof BRIVANA_PROGRAM > sizeof path) {
        fprintf(stderr, "[uikit] cannot find the application: /proc/self/exe is unreadable\n");
        return 127;
    }
    memcpy(slash + 1, BRIVANA_PROGRAM, sizeof BRIVANA_PROGRAM);
    execv(path, argv);
    fprintf(stderr, "[uikit] cannot start %s: %s\n", path, strerror(errno));
    return 127;
}

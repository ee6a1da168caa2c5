#pragma once
// The run mode: the app runs a given bundle as a test and ends with a status
// that says how the test went. Turned on by `--bundle` (RunOptions.h); the
// normal launch never enters it.
//
// What it changes, all set up by `begin` before the application loop starts:
// - The bundle comes from the given path (BenchAppDelegate); the app folder's
//   settings still apply. The per-user URL socket is left alone, so a test
//   never hands its URLs to an app that happens to be running.
// - The script gets `host.exit(status)` and the module TestBench.
// - The device's haptic output is also recorded (DeviceHapticRecord).
// - The run ends, with one line on stderr saying why, at the first of:
//     host.exit(status)                        → status
//     an uncaught exception or unhandled
//       rejection (unless --keep-going)        → kUncaughtErrorStatus
//     the bundle failed to load                → kLoadFailureStatus
//     the bundle loaded, but the launch found
//       no root component under its name       → kNoRootComponentStatus
//     the time limit                           → kTimeLimitStatus
//     SIGINT, SIGTERM, SIGHUP (SignalWatcher)  → 128 + the signal's number
//   (a normal launch ends with status 0 on those signals).
//
// With --watch the run starts again on each reload (ScriptHost::reload): each
// run ends as above, with its own line "[testbench] <why>; the run ended with
// status N; watching for changes", and the process stays up for the next one
// (the time limit counts per run). A stop signal then ends the process with
// the status of the last run when it had ended, else with the signal's.
// Each run starts with empty test-bench records, as a fresh launch does: the
// device's haptic record and the virtual controllers' (VirtualControllers::
// startNewRun). A reload asked for without --watch (the live panel's) during
// a run starts the next run the same way; one after the run ended changes
// nothing, as the process is ending.
//
// `end` may be called from any thread; the first call of a run decides its status.
#include <string>

#include "RunOptions.h"

namespace testbench {

inline constexpr int kUncaughtErrorStatus = 1;
inline constexpr int kUsageStatus = 2;
inline constexpr int kLoadFailureStatus = 3;
// As a load failure: the bundle can't start the app.
inline constexpr int kNoRootComponentStatus = 3;
inline constexpr int kTimeLimitStatus = 124;

class RunMode {
public:
    // Main thread, after RunLoop::main() and before the application loop.
    static void begin(const RunOptions& options);
    static bool isOn();

    // Stops the main run loop; the process will end with `status`.
    static void end(int status, const std::string& why);
    // A stop signal (any thread): as `end`, but between runs of --watch the
    // process ends with the last run's status.
    static void stop(int status, const std::string& why);
    // The status the process ends with: the run's, else what the
    // application loop answered.
    static int exitStatus(int loopStatus);

    // The bundle of this run (absolute); empty when the mode is off.
    static const std::filesystem::path& bundle();
};

} // namespace testbench

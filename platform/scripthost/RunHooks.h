#pragma once
// Process-wide hooks through which a test bench (a run of the app on a given
// bundle) takes part in the script's life. The normal app sets none, and
// then the script API is exactly what it always was.
//
// Guarantees:
// - Set before any script host starts (main thread) and only read after, so
//   reading needs no lock.
// - `exit` present: the script API has `host.exit(status)`, which calls it
//   on the script thread with an integer 0...255 (bad statuses throw at the
//   call site and never reach it).
// - `uncaughtError` present: it is called on the script thread with the
//   report of each uncaught exception ("Uncaught ...") and of each unhandled
//   promise rejection ("Unhandled promise rejection: ..."), after the report
//   is printed. A bundle that throws while loading is a load failure
//   (kJavaScriptDidFailToLoadNotification), not reported here.
// - `console` present: it is called on the script thread with each console
//   line (level "log", "info", "warn" or "error", and the text as printed),
//   and each error report of the host, after it is printed.
#include <functional>
#include <string>

namespace scripthost {

struct RunHooks {
    std::function<void(int status)> exit;
    std::function<void(const std::string& report)> uncaughtError;
    std::function<void(const std::string& level, const std::string& text)> console;
};

void setRunHooks(RunHooks hooks);
const RunHooks& runHooks();

} // namespace scripthost

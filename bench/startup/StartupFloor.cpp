// The floor of the startup benchmark: create a JavaScriptCore context,
// evaluate the bundle, say "ready" on stderr, then idle until a signal.
// The bundle talks to a global `host`; a stub of the smallest shape lets it
// run to its end, and its root component is run once, as the app does.
#include <JavaScriptCore/JavaScript.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const char* const kHostStub = R"(
var host = (function () {
  var components = {};
  var nothing = function () { return Promise.resolve(null); };
  var module = new Proxy({}, { get: function () { return nothing; } });
  return {
    modules: new Proxy({}, { get: function () { return module; } }),
    events: { addListener: function () { return { remove: function () {} }; } },
    registerComponent: function (name, component) { components[name] = component; },
    run: function (name, props) { if (components[name]) components[name](props); },
  };
})();
var console = { log: function () {}, info: function () {}, warn: function () {}, error: function () {} };
)";

bool evaluate(JSGlobalContextRef ctx, const std::string& source, const char* name)
{
    JSStringRef code = JSStringCreateWithUTF8CString(source.c_str());
    JSStringRef url = JSStringCreateWithUTF8CString(name);
    JSValueRef exception = nullptr;
    JSEvaluateScript(ctx, code, nullptr, url, 1, &exception);
    JSStringRelease(code);
    JSStringRelease(url);
    return exception == nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup_floor <main.jsbundle>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream bundle;
    bundle << in.rdbuf();

    JSGlobalContextRef ctx = JSGlobalContextCreate(nullptr);
    bool ok = evaluate(ctx, kHostStub, "stub.js") && evaluate(ctx, bundle.str(), "main.jsbundle") &&
              evaluate(ctx, "host.run('brivana', {})", "run.js");
    std::fprintf(stderr, ok ? "ready\n" : "failed\n");
    std::fflush(stderr);

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    int signo = 0;
    sigwait(&set, &signo);
    JSGlobalContextRelease(ctx);
    return ok ? 0 : 1;
}

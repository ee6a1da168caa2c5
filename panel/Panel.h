#pragma once
// The live device panel of a running app (`Brivana --panel[=PORT]`, or the
// launch setting BRIVANA_PANEL): a page on 127.0.0.1 that shows what the
// device and each controller feel, the script's console, the launch screen,
// the storefront and the configuration values, and lets a person attach
// controllers, open URLs and play pattern files.
//
// Off (the default), nothing of it exists: no thread, no socket, and the
// app's haptic and console paths only find no watcher set.
//
// On: `start` (main thread, before the application loop) starts the server,
// hooks the haptic trace and the console, and prints one line on stderr with
// the page's address and its token. Whoever has the token can drive the
// app, so the line goes to stderr only, never to the service log.
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace panel {

struct PanelApp {
    // The configuration values the script reads (BuildConfig's table).
    std::function<std::map<std::string, std::string>()> configuration;
};

class Panel {
public:
    // Why not, when the server could not start.
    static std::optional<std::string> start(unsigned short port, PanelApp app);
    static bool isOn();
    // Closes the pages and ends the panel's thread (before the process ends).
    static void stop();
};

} // namespace panel

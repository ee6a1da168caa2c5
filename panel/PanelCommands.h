#pragma once
// What a page may ask of the app, each answered with ok and one line:
//
//   {"op":"attach","name":"..."}       plugs in a virtual controller (the test
//                                      bench's VirtualControllers): "attached controller N"
//   {"op":"detach","controller":N}     unplugs one the panel or a test attached
//   {"op":"openURL","url":"..."}       opens the URL in the app, by the app's
//                                      scheme rule (Info.plist): others are refused,
//                                      naming the scheme only
//   {"op":"play","name":"x.ahap","text":"..."}  plays a pattern dictionary or
//                                      AHAP file on the device now, through the
//                                      app's own conversion (HapticPatternObject)
//   {"op":"reload"}                    reloads the script in place, as SIGUSR1 does
//                                      with --watch: answered, once the bundle has
//                                      loaded or failed to, with the reload's log line
//
// Bad input (a missing field, text that is not a pattern, a URL that is not
// one) is answered with ok false and why; nothing is done. Answers may come
// on any thread.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "PanelHub.h"

class CHHapticEngine;
class CHHapticAdvancedPatternPlayer;

namespace panel {

class PanelCommands {
public:
    void handle(const host::Value& request, PanelReply reply);

    // The answer to a dropped file: what was played and what was left out.
    struct Played {
        bool ok = false;
        std::string message;
    };
    Played play(const std::string& name, const std::string& text);

    // What a reload request does (the app's script host); none: refused.
    using Reload = std::function<void(PanelReply done)>;
    void setReload(Reload reload) { m_reload = std::move(reload); }

private:
    void attach(const host::Object& request, PanelReply reply);
    void detach(const host::Object& request, PanelReply reply);
    void openURL(const host::Object& request, PanelReply reply);

    Reload m_reload; // set before the server starts
    std::mutex m_mutex; // the engine and player: a page's thread and a test's
    std::shared_ptr<CHHapticEngine> m_engine;
    std::shared_ptr<CHHapticAdvancedPatternPlayer> m_player;
};

} // namespace panel

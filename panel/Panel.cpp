#include "Panel.h"

#include <cstdio>
#include <mutex>

#include "GCController.h"
#include "HostAppDelegate.h"
#include "LaunchScreenHolder.h"
#include "NSBundle.h"
#include "NSNotificationCenter.h"
#include "PanelCommands.h"
#include "PanelReloads.h"
#include "PanelServer.h"
#include "RunHooks.h"
#include "RunLoop.h"
#include "StorefrontSource.h"
#include "VirtualControllers.h"

namespace panel {

namespace {

// The controllers connected, as the controller layer announced them; kept
// by the layer's event thread, read by the main thread.
class ControllerList {
public:
    void connected(const GCController& c, bool isVirtual)
    {
        std::lock_guard lock(m_mutex);
        m_list[c.number()] = {c.number(), c.vendorName().value_or("(no name)"), isVirtual};
    }
    void disconnected(const GCController& c)
    {
        std::lock_guard lock(m_mutex);
        m_list.erase(c.number());
    }
    std::vector<PanelControllerInfo> list() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<PanelControllerInfo> out;
        for (const auto& [n, info] : m_list)
            out.push_back(info);
        return out;
    }

private:
    mutable std::mutex m_mutex;
    std::map<int, PanelControllerInfo> m_list;
};

struct State {
    PanelReloads reloads{[](std::function<void()> task) { RunLoop::main().post(std::move(task)); },
                         [](PanelReloads::Answer answer) {
                             if (auto* delegate = scripthost::HostAppDelegate::current())
                                 delegate->reloadScriptHost("the panel", std::move(answer));
                             else
                                 answer(false, "reload: the app has no script host to reload");
                         }};
    std::unique_ptr<PanelServer> server;
    PanelCommands commands;
    ControllerList controllers;
    PanelApp app;
};

// Lives as long as the process: the app's threads may still hold the feed
// and the hooks while it ends.
State* g_state = nullptr;

std::filesystem::path pageFolder()
{
    return NSBundle::mainBundle().bundlePath() / "panel";
}

} // namespace

std::optional<std::string> Panel::start(unsigned short port, PanelApp app)
{
    if (g_state)
        return std::string("the panel is on already");
    auto* state = new State;
    state->app = std::move(app);

    PanelServer::Options options;
    options.port = port;
    auto token = PanelToken::generate();
    if (!token)
        return std::string("the system gave no random bytes for the panel's token");
    options.token = std::move(*token);
    options.pageFolder = pageFolder();
    // The same reload as SIGUSR1's with --watch, whether or not --watch is on:
    // the person asked for it, with the token.
    state->commands.setReload([state](PanelReply reply) { state->reloads.ask(std::move(reply)); });
    options.requests = [state](const host::Value& request, PanelReply reply) {
        state->commands.handle(request, std::move(reply));
    };
    // The launch screen's state belongs to the main thread; the rest is read
    // there too, so one answer is one moment.
    options.status = [state](std::function<void(PanelStatus)> answer) {
        RunLoop::main().post([state, answer = std::move(answer)] {
            PanelStatus status;
            status.launchScreenHidden = LaunchScreenHolder::isHidden();
            status.storefront = currentStorefrontCountryCode();
            if (state->app.configuration)
                status.configuration = state->app.configuration();
            status.controllers = state->controllers.list();
            answer(std::move(status));
        });
    };
    auto started = PanelServer::start(std::move(options));
    if (auto* why = std::get_if<std::string>(&started)) {
        delete state;
        return *why;
    }
    state->server = std::move(std::get<std::unique_ptr<PanelServer>>(started));
    g_state = state;

    auto& center = NSNotificationCenter::defaultCenter();
    center.addObserver(state, GCControllerDidConnectNotification, [state](const NSNotification& n) {
        if (auto c = std::dynamic_pointer_cast<GCController>(n.object))
            // Virtual when the test bench's machinery holds a record of it.
            state->controllers.connected(
                *c, !std::holds_alternative<std::string>(testbench::VirtualControllers::shared().motorRecord(c->number())));
    });
    center.addObserver(state, GCControllerDidDisconnectNotification, [state](const NSNotification& n) {
        if (auto c = std::dynamic_pointer_cast<GCController>(n.object))
            state->controllers.disconnected(*c);
    });
    HapticTraceOutput::setProcessWatcher(state->server->feed().get());
    auto hooks = scripthost::runHooks();
    auto before = hooks.console;
    hooks.console = [feed = state->server->feed(), before](const std::string& level, const std::string& text) {
        if (before)
            before(level, text);
        feed->consoleLine(level, text);
    };
    scripthost::setRunHooks(std::move(hooks));

    // Not the service log: the line carries the token.
    std::fprintf(stderr, "[panel] the live panel: %s (keep this address to yourself: its token lets a page drive the app)\n",
                 state->server->pageAddress().c_str());
    std::fflush(stderr);
    return std::nullopt;
}

bool Panel::isOn()
{
    return g_state != nullptr;
}

void Panel::stop()
{
    if (g_state && g_state->server)
        g_state->server->stop();
}

} // namespace panel

// The panel in a real browser: the app runs a bundle with --panel, headless
// Chromium opens the printed address, and the test works the page as a
// person would, then checks a screenshot by pixels at places computed from
// the page's layout.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "Chromium.h"
#include "PanelClient.h"
#include "PictureSurface.h"
#include "ThreadSafety.h"

extern char** environ;

using namespace paneltest;

namespace {

// The app, run with --panel; its stderr is read all along (it carries the
// panel's address and, as it plays, the trace lines).
class App {
public:
    explicit App(std::vector<std::string> args, std::vector<std::string> env = {})
    {
        int err[2];
        if (::pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        args.insert(args.begin(), BRIVANA_APP_EXECUTABLE);
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        env.insert(env.end(), {"BRIVANA_STOREFRONT=DEU", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"});
        if (const char* home = std::getenv("HOME"))
            env.push_back(std::string("HOME=") + home);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            throw std::runtime_error("could not start the app");
        posix_spawn_file_actions_destroy(&actions);
        ::close(err[1]);
        m_reader = std::thread([this, fd = err[0]] {
            char chunk[4096];
            ssize_t n;
            while ((n = ::read(fd, chunk, sizeof chunk)) > 0) {
                std::lock_guard lock(m_mutex);
                m_errors.append(chunk, static_cast<std::size_t>(n));
            }
            ::close(fd);
        });
    }
    ~App()
    {
        if (!m_status) {
            ::kill(m_pid, SIGTERM);
            wait();
        }
    }
    // Waits for the app to end: its exit status.
    int wait()
    {
        if (!m_status) {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            m_reader.join();
        }
        return *m_status;
    }
    pid_t pid() const { return m_pid; }
    std::string errors()
    {
        std::lock_guard lock(m_mutex);
        return m_errors;
    }
    // Waits, with a deadline, until stderr holds `text`.
    bool waitFor(const std::string& text)
    {
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < deadline;) {
            if (errors().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The page's address from the app's line, waiting for it with a deadline.
    std::string panelAddress()
    {
        const std::string mark = "[panel] the live panel: ";
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < deadline;) {
            auto text = errors();
            if (auto at = text.find(mark); at != std::string::npos) {
                auto start = at + mark.size();
                auto end = text.find(' ', start);
                if (end != std::string::npos)
                    return text.substr(start, end - start);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "";
    }

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
    std::thread m_reader;
    std::mutex m_mutex;
    std::string m_errors;
};

// Another web server on this machine (another user's, a dev server): every
// path answers a small page that fetches once more from its own server, and
// every request's headers are kept.
class OtherServer {
public:
    OtherServer() : m_acceptor(m_io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0))
    {
        accept();
        m_thread = std::thread([this] { m_io.run(); });
    }
    ~OtherServer()
    {
        m_io.stop();
        m_thread.join();
    }
    unsigned short port() const { return m_acceptor.local_endpoint().port(); }
    // Each request as "GET /path" and its header lines.
    std::vector<std::string> requests()
    {
        MutexLock lock(m_mutex);
        return m_requests;
    }

private:
    struct Exchange {
        explicit Exchange(tcp::socket s) : socket(std::move(s)) {}
        tcp::socket socket;
        beast::flat_buffer buffer;
        http::request<http::empty_body> request;
        http::response<http::string_body> response;
    };
    void accept()
    {
        m_acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec)
                return;
            auto exchange = std::make_shared<Exchange>(std::move(socket));
            http::async_read(exchange->socket, exchange->buffer, exchange->request, [this, exchange](beast::error_code ec, std::size_t) {
                if (ec)
                    return;
                std::string seen = std::string(exchange->request.method_string()) + " " + std::string(exchange->request.target());
                for (const auto& field : exchange->request)
                    seen += "\n" + std::string(field.name_string()) + ": " + std::string(field.value());
                {
                    MutexLock lock(m_mutex);
                    m_requests.push_back(std::move(seen));
                }
                auto& response = exchange->response;
                response.result(http::status::ok);
                response.set(http::field::content_type, "text/html; charset=utf-8");
                response.body() = "<!DOCTYPE html><title>another server</title><p>another server</p>"
                                  "<script>fetch('/fetched', {credentials: 'include'}).then(() => document.title = 'fetched')</script>";
                response.keep_alive(false);
                response.prepare_payload();
                http::async_write(exchange->socket, response, [exchange](beast::error_code, std::size_t) {
                    beast::error_code ignored;
                    exchange->socket.shutdown(tcp::socket::shutdown_send, ignored);
                });
            });
            accept();
        });
    }

    boost::asio::io_context m_io;
    tcp::acceptor m_acceptor;
    std::thread m_thread;
    Mutex m_mutex;
    std::vector<std::string> m_requests GUARDED_BY(m_mutex);
};

class Browser {
public:
    explicit Browser(const std::filesystem::path& program) : m_chrome(program)
    {
        auto target = m_chrome.call("Target.createTarget", {{"url", "about:blank"}});
        auto attached = m_chrome.call("Target.attachToTarget", {{"targetId", target.at("targetId")}, {"flatten", true}});
        m_session = std::string(attached.at("sessionId").as_string());
        call("Emulation.setDeviceMetricsOverride", {{"width", 1200}, {"height", 1000}, {"deviceScaleFactor", 1}, {"mobile", false}});
    }
    host::Value call(const std::string& method, host::Object params = {}) { return m_chrome.call(method, std::move(params), m_session); }
    host::Value evaluate(const std::string& expression)
    {
        auto answer = call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
        if (answer.as_object().contains("exceptionDetails"))
            throw std::runtime_error("the page threw: " + host::toJSONText(answer.at("exceptionDetails")));
        auto& result = answer.at("result").as_object();
        return result.contains("value") ? result.at("value") : host::Value(nullptr);
    }
    // Waits, with a deadline, until `expression` is true in the page.
    bool waitUntil(const std::string& expression, std::chrono::seconds deadline = std::chrono::seconds(30))
    {
        for (auto end = std::chrono::steady_clock::now() + deadline; std::chrono::steady_clock::now() < end;) {
            auto value = evaluate(expression);
            if (value.is_bool() && value.as_bool())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    std::string text(const std::string& id)
    {
        auto v = evaluate("document.getElementById('" + id + "').textContent");
        return v.is_string() ? std::string(v.as_string()) : std::string();
    }
    const Chromium& chromium() const { return m_chrome; }

private:
    Chromium m_chrome;
    std::string m_session;
};

double number(const host::Value& v)
{
    return v.to_number<double>();
}

// A process's start time (field 22 of /proc/PID/stat): with the pid, it
// names that one process even if the pid is later reused. Nothing once it
// is reaped.
std::optional<std::string> startTime(const std::string& pid)
{
    std::ifstream file("/proc/" + pid + "/stat");
    std::string stat;
    if (!std::getline(file, stat))
        return std::nullopt;
    std::istringstream fields(stat.substr(stat.rfind(')') + 2)); // from field 3 on
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    return field;
}

// Every process started with `--user-data-dir=<profile>`: pid and start time.
std::vector<std::pair<std::string, std::string>> processesOf(const std::filesystem::path& profile)
{
    const std::string mark = "--user-data-dir=" + profile.string();
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream file(entry.path() / "cmdline");
        std::string cmdline((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if ((cmdline + " ").find(mark + " ") == std::string::npos)
            continue;
        if (auto started = startTime(pid))
            found.emplace_back(pid, *started);
    }
    return found;
}

} // namespace

TEST(PanelBrowser, APersonSeesAndDrivesTheDeviceFromThePage)
{
    auto chromium = Chromium::find();
    if (!chromium)
        GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";

    App app({"--panel", "--bundle", BRIVANA_PANEL_DEMO, "--time-limit", "240"});
    const std::string address = app.panelAddress();
    ASSERT_NE(address, "") << app.errors();
    const auto port = static_cast<unsigned short>(std::stoi(address.substr(address.rfind(':') + 1)));

    // The token is on the one line of stderr, nowhere else.
    const std::string token = address.substr(address.find("token=") + 6);
    const auto errors = app.errors();
    EXPECT_EQ(errors.find(token), errors.rfind(token));

    // The socket without the token is refused.
    const std::string self = "127.0.0.1:" + std::to_string(port);
    Page refused(port, "/ws", self, "http://" + self);
    EXPECT_EQ(refused.refusedStatus, 403u);

    Browser page(*chromium);
    // 1. The page loads and connects; its address no longer shows the
    //    token, nor does any entry of the tab's history.
    page.call("Page.navigate", {{"url", address}});
    ASSERT_TRUE(page.waitUntil("document.getElementById('connection')?.textContent === 'connected'")) << app.errors();
    EXPECT_EQ(std::string(page.evaluate("location.href").as_string()), "http://" + self + "/");
    // (What was typed is kept apart by the browser, as typed; the entry's
    // address is what the bar and the history show.)
    const auto history = page.call("Page.getNavigationHistory");
    for (const auto& entry : history.at("entries").as_array())
        EXPECT_EQ(std::string(entry.at("url").as_string()).find(token), std::string::npos) << entry;
    EXPECT_TRUE(page.waitUntil("document.getElementById('launch-screen').textContent === 'hidden'"));
    EXPECT_EQ(page.text("storefront"), "DEU");
    EXPECT_NE(page.text("configuration").find("POSTHOG_KEY"), std::string::npos);

    // 2. The pattern the script loops appears on the device's timeline.
    EXPECT_TRUE(page.waitUntil("(panel.sources().device?.events ?? []).some(e => e.type === 'HapticContinuous' && e.end !== null)"));
    EXPECT_TRUE(page.waitUntil("[...document.querySelectorAll('#console li')].some(li => li.textContent === 'pulse looping')"))
        << page.text("console") << "\n" << app.errors().substr(0, 3000);

    // 3. A controller attached from the page reaches the script as
    //    controllerDidConnect, and its rumble appears on its row.
    page.evaluate("document.getElementById('attach').click()");
    ASSERT_TRUE(page.waitUntil("document.getElementById('message').textContent.startsWith('attached controller')"))
        << page.text("message");
    EXPECT_TRUE(page.waitUntil("[...document.querySelectorAll('#console li')].some(li => li.textContent.startsWith('controllerDidConnect'))"))
        << page.text("console");
    EXPECT_TRUE(page.waitUntil("Object.entries(panel.sources()).some(([n, s]) => n.startsWith('controller') && s.steps.some(x => x[1] > 0))"));
    EXPECT_TRUE(page.waitUntil("document.getElementById('controllers').textContent.includes('(virtual)')"));

    // 4. A URL of a refused scheme is refused in the page, naming only the
    //    scheme; one of the app's scheme reaches the script.
    page.evaluate("document.getElementById('url').value = 'https://example.com/private?x=1';"
                  "document.getElementById('url-form').requestSubmit()");
    ASSERT_TRUE(page.waitUntil("document.getElementById('message').className === 'error'"));
    const auto refusal = page.text("message");
    EXPECT_NE(refusal.find("refused"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("https"), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find("example.com"), std::string::npos) << refusal;
    page.evaluate("document.getElementById('url').value = 'brivana://panel/hello';"
                  "document.getElementById('url-form').requestSubmit()");
    EXPECT_TRUE(page.waitUntil("[...document.querySelectorAll('#console li')].some(li => li.textContent.includes('brivana://panel/hello'))"));

    // 5. A dropped file plays on the device; a bad one says why in the page.
    page.evaluate("panel.playText('broken.json', '{\"hapticEvents\": [')");
    EXPECT_TRUE(page.waitUntil("document.getElementById('message').textContent.startsWith('broken.json: line 1')"))
        << page.text("message");
    page.evaluate(R"(panel.playText('tap.json', JSON.stringify({hapticEvents: [{eventType: {rawValue: 'HapticTransient'},
        relativeTime: 0, duration: 0, parameters: [{parameterID: {rawValue: 'HapticIntensity'}, value: 0.95}]}]})))");
    EXPECT_TRUE(page.waitUntil("document.getElementById('message').textContent === 'playing tap.json (1 events)'"))
        << page.text("message");
    EXPECT_TRUE(page.waitUntil("panel.sources().device.events.some(e => e.type === 'HapticTransient' && e.intensity === 0.95)"));

    // 6. The screenshot, checked where the layout puts things: a continuous
    //    event of the device (intensity and sharpness bands), one of its taps
    //    (a spike), and the controller's heavy and light motor steps.
    ASSERT_TRUE(page.waitUntil(R"((() => {
        const l = panel.layout(), d = panel.sources().device;
        const inside = (t) => panel.xOf(t) > l.lanes[0].left + 4 && panel.xOf(t) < l.lanes[0].right - 4;
        return d.events.some(e => e.type === 'HapticContinuous' && e.end !== null && inside(e.start) && inside(e.end)) &&
               d.events.some(e => e.type === 'HapticTransient' && inside(e.start));
    })())"));
    page.evaluate("panel.freeze(true)");
    auto probes = page.evaluate(R"((() => {
        const l = panel.layout(), s = panel.sources(), box = document.getElementById('timeline').getBoundingClientRect();
        const lane = (source, kind) => l.lanes.find(x => x.source === source && x.kind === kind);
        const inside = (t) => panel.xOf(t) > l.lanes[0].left + 4 && panel.xOf(t) < l.lanes[0].right - 4;
        const at = (laneOf, x, value) => ({x: box.left + x, y: box.top + laneOf.bottom - value * (laneOf.bottom - laneOf.top) / 2});
        const out = [];
        const band = s.device.events.find(e => e.type === 'HapticContinuous' && e.end !== null && inside(e.start) && inside(e.end));
        const mid = (panel.xOf(band.start) + panel.xOf(band.end)) / 2;
        out.push(Object.assign({what: 'continuous', color: 'intensity'}, at(lane('device', 'intensity'), mid, band.intensity)));
        out.push(Object.assign({what: 'sharpness', color: 'sharpness'}, at(lane('device', 'sharpness'), mid, band.sharpness)));
        out.push({what: 'above the band', color: 'background', x: box.left + mid, y: box.top + lane('device', 'intensity').top + 3});
        const tap = s.device.events.find(e => e.type === 'HapticTransient' && inside(e.start));
        out.push(Object.assign({what: 'tap', color: 'tap'}, at(lane('device', 'intensity'), Math.floor(panel.xOf(tap.start)) + 1.5, tap.intensity)));
        const [name, pad] = Object.entries(s).find(([n, x]) => n.startsWith('controller') && x.steps.length);
        for (const [kind, index] of [['heavy', 1], ['light', 2]]) {
          // The last step lasts until now, as the page draws it.
          for (let i = 0; i < pad.steps.length; i++) {
            const x0 = Math.max(panel.xOf(pad.steps[i][0]), l.lanes[0].left);
            const x1 = Math.min(i + 1 < pad.steps.length ? panel.xOf(pad.steps[i + 1][0]) : panel.xOf(l.now), l.lanes[0].right);
            if (pad.steps[i][index] > 0 && x1 - x0 > 6) {
              out.push(Object.assign({what: name + ' ' + kind, color: kind}, at(lane(name, kind), (x0 + x1) / 2, pad.steps[i][index])));
              break;
            }
          }
        }
        return out;
    })())");
    auto shot = page.call("Page.captureScreenshot", {{"format", "png"}});
    // 7. The virtual controller is detached from the page too.
    page.evaluate("document.querySelector('#controllers button').click()");
    EXPECT_TRUE(page.waitUntil("document.getElementById('message').textContent.startsWith('detached controller')"))
        << page.text("message");
    EXPECT_TRUE(page.waitUntil("document.getElementById('controllers').textContent === 'none connected'"));
    // 8. Reload, without --watch: the script runs again in place, and the
    //    page shows the reload's line once the bundle has loaded.
    page.evaluate("document.getElementById('reload').click()");
    EXPECT_TRUE(page.waitUntil("document.getElementById('message').textContent.startsWith('reloaded panel-demo.js in ')"))
        << page.text("message");
    EXPECT_NE(page.text("message").find(" ms (the panel)"), std::string::npos) << page.text("message");
    EXPECT_TRUE(page.waitUntil("[...document.querySelectorAll('#console li')].filter(li => li.textContent === 'pulse looping').length === 2"))
        << page.text("console");
    EXPECT_NE(app.errors().find("[scripthost] reloaded panel-demo.js in "), std::string::npos) << app.errors();
    EXPECT_NE(app.errors().find("[testbench] run 2 of "), std::string::npos) << app.errors();
    // 9. A reload of the tab connects again without the printed address (the
    //    tab keeps the token for this port only).
    page.call("Page.reload");
    ASSERT_TRUE(page.waitUntil("document.getElementById('connection')?.textContent === 'connected'")) << app.errors();
    EXPECT_TRUE(page.evaluate("location.search === ''").as_bool());
    // 10. Another server on 127.0.0.1, opened in the same browser after all
    //     that, is never handed the token: not in a header of any request,
    //     nor in anything its page can read.
    {
        OtherServer other;
        page.call("Page.navigate", {{"url", "http://127.0.0.1:" + std::to_string(other.port()) + "/"}});
        ASSERT_TRUE(page.waitUntil("document.title === 'fetched'"));
        auto readable = page.evaluate("document.cookie + JSON.stringify(Object.entries(sessionStorage)) + "
                                      "JSON.stringify(Object.entries(localStorage))");
        EXPECT_EQ(std::string(readable.as_string()).find(token), std::string::npos) << readable;
        const auto requests = other.requests();
        EXPECT_GE(requests.size(), 2u);
        for (const auto& request : requests) {
            EXPECT_EQ(request.find(token), std::string::npos) << request;
            EXPECT_EQ(request.find("brivana-panel"), std::string::npos) << request;
        }
    }
    std::string encoded(shot.at("data").as_string());
    gsize size = 0;
    guchar* bytes = g_base64_decode(encoded.c_str(), &size);
    const auto file = std::filesystem::path(BRIVANA_PANEL_SHOT);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    g_free(bytes);
    Surface picture(cairo_image_surface_create_from_png(file.c_str()));
    ASSERT_EQ(cairo_surface_status(picture.surface), CAIRO_STATUS_SUCCESS) << file;
    const std::map<std::string, PlotColor> colors = {{"intensity", kIntensityBand}, {"sharpness", kSharpnessBand}, {"tap", kTapSpike},
                                                     {"heavy", kHeavyMotor},        {"light", kLightMotor},         {"background", kBackground}};
    ASSERT_EQ(probes.as_array().size(), 6u) << host::toJSONText(probes);
    for (const auto& p : probes.as_array()) {
        SCOPED_TRACE(host::toJSONText(p));
        EXPECT_TRUE(picture.shows(number(p.at("x")), number(p.at("y")), colors.at(std::string(p.at("color").as_string()))));
    }
}

// The launch setting turns the panel on as --panel does; a bad one is said
// and leaves it off, and off there is no socket in the app at all; a port
// that is taken ends the launch with status 1.
TEST(PanelBrowser, TheLaunchSettingAndAPortThatIsTaken)
{
    std::filesystem::path script = std::filesystem::path(BRIVANA_PANEL_SHOT).parent_path() / "panel-quick.js";
    std::ofstream(script) << "host.registerComponent('brivana', () => { host.modules.LaunchScreen.hide();"
                             " console.error('ready'); setTimeout(() => host.exit(0), 1500); });";

    App on({"--bundle", script.string(), "--time-limit", "60"}, {"BRIVANA_PANEL=on"});
    EXPECT_NE(on.panelAddress(), "");
    EXPECT_EQ(on.wait(), 0) << on.errors();

    App bad({"--bundle", script.string(), "--time-limit", "60"}, {"BRIVANA_PANEL=maybe"});
    // While it runs: no socket of any kind (the run mode opens no URL socket).
    ASSERT_TRUE(bad.waitFor("ready")) << bad.errors();
    int sockets = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(bad.pid()) + "/fd")) {
        std::error_code ec;
        auto target = std::filesystem::read_symlink(fd.path(), ec);
        sockets += !ec && target.string().starts_with("socket:");
    }
    EXPECT_EQ(sockets, 0);
    EXPECT_EQ(bad.wait(), 0) << bad.errors();
    EXPECT_NE(bad.errors().find("Brivana: BRIVANA_PANEL takes on, off or a port 1024...65535; the panel stays off"), std::string::npos)
        << bad.errors();
    EXPECT_EQ(bad.errors().find("[panel]"), std::string::npos);

    boost::asio::io_context io;
    tcp::acceptor taken(io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    const auto port = std::to_string(taken.local_endpoint().port());
    App clash({"--panel=" + port, "--bundle", script.string(), "--time-limit", "60"});
    EXPECT_EQ(clash.wait(), 1);
    EXPECT_NE(clash.errors().find("Brivana: --panel: the panel could not listen on 127.0.0.1:" + port), std::string::npos)
        << clash.errors();
}

// The browser goes whole before its profile folder does: once it is
// destroyed, none of its processes (the browser, its zygotes, renderers and
// services, which write in the folder) is left, not even unreaped, and the
// folder is gone.
TEST(PanelBrowser, TheBrowserEndsWhollyBeforeItsProfileGoes)
{
    auto chromium = Chromium::find();
    if (!chromium)
        GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
    std::filesystem::path profile;
    std::vector<std::pair<std::string, std::string>> processes;
    {
        Browser page(*chromium);
        profile = page.chromium().profile();
        ASSERT_TRUE(page.waitUntil("document.readyState === 'complete'"));
        processes = processesOf(profile);
        // The browser and at least a zygote and the page's renderer.
        EXPECT_GE(processes.size(), 3u);
    }
    for (const auto& [pid, started] : processes)
        EXPECT_NE(startTime(pid), started) << "process " << pid << " of the browser is still there";
    EXPECT_FALSE(std::filesystem::exists(profile));
}

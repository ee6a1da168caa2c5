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

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "Chromium.h"
#include "PanelClient.h"
#include "PictureSurface.h"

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

struct Profile {
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("panel-chromium-" + std::to_string(::getpid()));
    Profile() { std::filesystem::create_directories(path); }
    ~Profile() { std::filesystem::remove_all(path); }
};

class Browser {
public:
    Browser(const std::filesystem::path& program, const Profile& profile) : m_chrome(program, profile.path)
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

private:
    Chromium m_chrome;
    std::string m_session;
};

double number(const host::Value& v)
{
    return v.to_number<double>();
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

    // A request without the token is refused, whatever it asks for.
    auto refused = httpGet(port, "/", "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(refused.status, 403u);
    EXPECT_NE(refused.body.find("needs its token"), std::string::npos) << refused.body;

    Profile profile;
    Browser page(*chromium, profile);
    // 1. The page loads and connects.
    page.call("Page.navigate", {{"url", address}});
    ASSERT_TRUE(page.waitUntil("document.getElementById('connection')?.textContent === 'connected'")) << app.errors();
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
          for (let i = 0; i + 1 < pad.steps.length; i++) {
            const x0 = Math.max(panel.xOf(pad.steps[i][0]), l.lanes[0].left), x1 = panel.xOf(pad.steps[i + 1][0]);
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

// The panel's server as a browser (or an attacker) meets it: real sockets on
// 127.0.0.1, a real Beast client, the checks and bounds of PanelGate and
// PanelHub.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "DescriptorsUsedUp.h"
#include "PanelClient.h"
#include "PanelServer.h"
#include "ServiceLog.h"
#include "Value.h"

using namespace panel;
using namespace paneltest;
using namespace std::chrono_literals;

namespace {

const std::string kToken = std::string(40, '7') + "deadbeef";

struct PageFolder {
    std::filesystem::path path;
    PageFolder()
    {
        path = std::filesystem::temp_directory_path() / ("panel-page-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        for (const char* name : {"index.html", "panel.js", "panel.css"})
            std::ofstream(path / name) << "the " << name;
    }
    ~PageFolder() { std::filesystem::remove_all(path); }
};

struct Running {
    PageFolder folder;
    std::unique_ptr<PanelServer> server;
    std::string host;
    std::string origin;
    std::string q = "?token=" + kToken;

    explicit Running(PanelLimits limits = {}, PanelRequestHandler requests = nullptr)
    {
        PanelServer::Options options;
        options.token = PanelToken::fromText(kToken);
        options.pageFolder = folder.path;
        options.limits = limits;
        options.requests = requests ? std::move(requests) : [](const host::Value& r, PanelReply reply) {
            reply(true, "did " + host::toJSONText(r.as_object().at("op")));
        };
        options.status = [](std::function<void(PanelStatus)> answer) {
            PanelStatus status;
            status.storefront = "DEU";
            status.configuration["KEY"] = "value";
            answer(status);
        };
        auto started = PanelServer::start(std::move(options));
        if (auto* why = std::get_if<std::string>(&started))
            ADD_FAILURE() << *why;
        else
            server = std::move(std::get<std::unique_ptr<PanelServer>>(started));
        host = "127.0.0.1:" + std::to_string(port());
        origin = "http://" + host;
    }
    unsigned short port() const { return server->port(); }
    std::unique_ptr<Page> page(int receiveBuffer = 0)
    {
        auto p = std::make_unique<Page>(port(), "/ws" + q, host, origin, receiveBuffer);
        EXPECT_TRUE(p->open()) << p->error;
        return p;
    }
};

HapticChange change(HapticChange::Kind kind, std::uint64_t id)
{
    HapticChange c{kind, std::chrono::steady_clock::now(), id, "HapticContinuous", 0.8f, 0.4f, 0.5};
    return c;
}

host::Value parse(const std::string& text)
{
    return boost::json::parse(text);
}

// A connection that sends what a test writes, and nothing else.
struct RawConnection {
    boost::asio::io_context io;
    tcp::socket socket{io};

    RawConnection() { socket.open(tcp::v4()); }
    void connect(unsigned short port) { socket.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port)); }
    void write(const std::string& text) { boost::asio::write(socket, boost::asio::buffer(text)); }
    // Whether the server closed it: waits for the end (at most 10 s) when
    // `wait`, else answers at once.
    bool closedByServer(bool wait = true)
    {
        int fd = socket.native_handle();
        timeval tv{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char byte;
        ssize_t n = recv(fd, &byte, 1, wait ? 0 : MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }
    // The answer's status code, or "" when none came within 10 s.
    std::string status()
    {
        int fd = socket.native_handle();
        timeval tv{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string text;
        char buffer[256];
        ssize_t n;
        while (text.find("\r\n") == std::string::npos && (n = recv(fd, buffer, sizeof buffer, 0)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        // "HTTP/1.1 200 OK"
        return text.size() > 12 ? text.substr(9, 3) : "";
    }
};

// Streams console lines of the longest kind to the pages, one batch at a
// time: `reader` has each batch before the next is made.
void streamLongLines(Running& r, Page& reader, int batches, const std::function<void()>& afterEach = {})
{
    const std::string line(PanelFeed::kMaxLineBytes, 'z');
    for (int i = 0; i < batches; ++i) {
        for (int j = 0; j < 16; ++j)
            r.server->feed()->consoleLine("log", line);
        std::size_t got = 0;
        while (got < 16)
            got += parse(reader.readType("batch")).at("lines").as_array().size();
        if (afterEach)
            afterEach();
    }
}

// What a page that never read is told once it reads: the frames it missed.
std::uint64_t droppedToldTo(Page& page)
{
    for (;;) {
        auto text = page.read();
        if (text.find("\"type\":\"dropped\"") != std::string::npos)
            return parse(text).at("count").to_number<std::uint64_t>();
    }
}

// Records the service log's lines while it lives.
class LogLines {
public:
    LogLines()
    {
        m_previous = setServiceLogSink([this](const std::string& service, const std::string& text) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back("[" + service + "] " + text);
        });
    }
    ~LogLines() { setServiceLogSink(m_previous); }
    std::size_t count(const std::string& part)
    {
        std::lock_guard lock(m_mutex);
        return std::count_if(m_lines.begin(), m_lines.end(),
                             [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }

private:
    ServiceLogSink m_previous;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace

TEST(PanelServer, ServesThePageOnlyToItsHostAndOrigin)
{
    Running r;
    // The page and its files hold no secret and come without the token; no
    // answer sets a cookie (a browser would hand it to every server on
    // 127.0.0.1, whatever its port).
    for (const auto& [target, body] : {std::pair{"/" + r.q, "the index.html"}, std::pair{std::string("/"), "the index.html"},
                                       std::pair{std::string("/panel.js"), "the panel.js"}}) {
        SCOPED_TRACE(target);
        auto answer = httpGet(r.port(), target, r.host, r.origin);
        EXPECT_EQ(answer.status, 200u);
        EXPECT_EQ(answer.body, body);
        EXPECT_EQ(answer.setCookie, "");
    }

    struct Refused {
        const char* what;
        std::string request; // the bytes sent
        unsigned status;
    };
    auto get = [](const std::string& target, const std::string& headers) {
        return "GET " + target + " HTTP/1.1\r\n" + headers + "\r\n";
    };
    const std::string rebound = "attacker.example:" + std::to_string(r.port());
    const Refused cases[] = {
        {"a rebound host name", get("/" + r.q, "Host: " + rebound + "\r\n"), 403},
        {"another site's page", get("/" + r.q, "Host: " + r.host + "\r\nOrigin: http://attacker.example\r\n"), 403},
        {"an unknown path", get("/secret" + r.q, "Host: " + r.host + "\r\n"), 404},
        {"two Host headers, this panel's first", get("/" + r.q, "Host: " + r.host + "\r\nHost: " + rebound + "\r\n"), 400},
        {"two Host headers, this panel's second", get("/" + r.q, "Host: " + rebound + "\r\nHost: " + r.host + "\r\n"), 400},
        {"two Host headers, both this panel's", get("/", "Host: " + r.host + "\r\nHost: " + r.host + "\r\n"), 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto answer = httpRaw(r.port(), c.request);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        // One line, never the token.
        EXPECT_EQ(answer.body.find('\n'), answer.body.size() - 1) << answer.body;
        EXPECT_EQ(answer.body.find(kToken), std::string::npos);
        EXPECT_EQ(answer.setCookie, "");
    }
}

TEST(PanelServer, ASocketNeedsTokenAndOrigin)
{
    Running r;
    struct Case {
        const char* what;
        std::string target;
        std::optional<std::string> origin;
    };
    const Case refused[] = {
        {"no token", "/ws", r.origin},
        {"a wrong token", "/ws?token=" + std::string(48, '0'), r.origin},
        {"another site", "/ws" + r.q, std::string("http://attacker.example")},
        {"no Origin", "/ws" + r.q, std::nullopt},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        Page page(r.port(), c.target, r.host, c.origin);
        EXPECT_FALSE(page.open());
        EXPECT_EQ(page.refusedStatus, 403u);
    }
    auto page = r.page();
    auto hello = parse(page->read());
    EXPECT_EQ(hello.at("type"), "hello");
    EXPECT_EQ(hello.at("colors").at("intensity"), "#8cb3f2"); // the haptics tool's kIntensityBand
}

// What the app hands the feed reaches every page as one batch, with the
// facts of the trace line; a page that connects later is shown the past.
TEST(PanelServer, ChangesAndConsoleLinesReachEveryPage)
{
    Running r;
    auto first = r.page(), second = r.page();
    first->readType("batch"); // the (empty) past
    second->readType("batch");
    r.server->feed()->traced("device", change(HapticChange::Kind::Start, 7), std::nullopt);
    r.server->feed()->traced("controller2", change(HapticChange::Kind::Start, 8), HapticTraceMotors{0.8f, 0.25f});
    r.server->feed()->consoleLine("warn", "careful");
    for (auto* page : {first.get(), second.get()}) {
        std::vector<host::Value> changes, lines;
        while (changes.size() < 2 || lines.size() < 1) {
            auto batch = parse(page->readType("batch"));
            for (auto& c : batch.at("changes").as_array())
                changes.push_back(c);
            for (auto& l : batch.at("lines").as_array())
                lines.push_back(l);
        }
        EXPECT_EQ(changes[0].at(0), "device");
        EXPECT_EQ(changes[0].at(2), 1);
        EXPECT_EQ(changes[0].at(3), 7);
        EXPECT_EQ(changes[0].at(4), "HapticContinuous");
        EXPECT_EQ(changes[0].at(5).to_number<double>(), 0.8);
        EXPECT_TRUE(changes[0].at(8).is_null());
        EXPECT_EQ(changes[1].at(0), "controller2");
        EXPECT_EQ(changes[1].at(8).to_number<double>(), 0.8);
        EXPECT_EQ(changes[1].at(9).to_number<double>(), 0.25);
        EXPECT_EQ(lines[0], (host::Array{"warn", "careful"}));
    }
    auto late = r.page();
    auto past = parse(late->readType("batch"));
    EXPECT_EQ(past.at("changes").as_array().size(), 2u);
    EXPECT_EQ(past.at("lines").as_array().size(), 1u);
    auto status = parse(late->readType("status"));
    EXPECT_EQ(status.at("storefront"), "DEU");
    EXPECT_EQ(status.at("configuration").at("KEY"), "value");
    EXPECT_EQ(status.at("launchScreen"), "shown");
}

TEST(PanelServer, RequestsAreAnsweredAndBadOnesSayWhy)
{
    Running r;
    auto page = r.page();
    page->send(R"({"id":1,"op":"attach"})");
    auto reply = parse(page->readType("reply"));
    EXPECT_EQ(reply.at("id"), 1);
    EXPECT_EQ(reply.at("ok"), true);
    EXPECT_EQ(reply.at("message"), "did \"attach\"");
    for (const char* bad : {"not json", "[1,2]", "\"text\"", "{\"id\":"}) {
        SCOPED_TRACE(bad);
        page->send(bad);
        auto answer = parse(page->readType("reply"));
        EXPECT_EQ(answer.at("ok"), false);
        EXPECT_EQ(answer.at("message"), "the request is not a JSON object");
    }
}

// The pages may send so many requests at once, then so many a second; the
// rest are answered "too many requests" and not done.
TEST(PanelServer, RequestsPastTheRateAreRefused)
{
    PanelLimits limits;
    limits.messageBurst = 5;
    limits.messagesPerSecond = 0.001;
    std::atomic<int> done = 0;
    Running r(limits, [&done](const host::Value&, PanelReply reply) {
        ++done;
        reply(true, "done");
    });
    auto page = r.page();
    for (int i = 0; i < 8; ++i)
        page->send(R"({"id":)" + std::to_string(i) + R"(,"op":"x"})");
    int ok = 0, refused = 0;
    while (ok + refused < 8) {
        auto reply = parse(page->readType("reply"));
        if (reply.at("ok").as_bool())
            ++ok;
        else if (reply.at("message").as_string().starts_with("too many requests"))
            ++refused;
    }
    EXPECT_EQ(ok, 5);
    EXPECT_EQ(refused, 3);
    EXPECT_EQ(done.load(), 5);

    // The rate is the token's: a page that reconnects, or opens another
    // socket beside, gets no fresh burst.
    page.reset();
    auto again = r.page();
    again->send(R"({"id":9,"op":"x"})");
    auto reply = parse(again->readType("reply"));
    EXPECT_EQ(reply.at("ok"), false);
    EXPECT_TRUE(reply.at("message").as_string().starts_with("too many requests")) << reply;
    EXPECT_EQ(done.load(), 5);
}

// A message past the bound closes the page's socket with "message too big";
// the server goes on serving others.
TEST(PanelServer, AHugeMessageClosesThatPageOnly)
{
    PanelLimits limits;
    limits.maxMessageBytes = 64 * 1024;
    Running r(limits);
    auto page = r.page();
    page->send(std::string(limits.maxMessageBytes + 1, 'x'));
    beast::error_code ec;
    beast::flat_buffer buffer;
    while (!ec)
        page->ws.read(buffer, ec);
    EXPECT_EQ(ec, websocket::error::closed);
    EXPECT_EQ(page->ws.reason().code, websocket::close_code::too_big);
    auto other = r.page();
    EXPECT_EQ(parse(other->read()).at("type"), "hello");
}

TEST(PanelServer, NoMorePagesThanTheBound)
{
    PanelLimits limits;
    limits.maxPages = 2;
    Running r(limits);
    auto a = r.page(), b = r.page();
    a->read();
    b->read(); // both joined
    Page third(r.port(), "/ws" + r.q, r.host, r.origin);
    EXPECT_FALSE(third.open());
    EXPECT_EQ(third.refusedStatus, 503u);
}

// A page that stops reading holds nothing up: a page that reads gets every
// batch, and the stuck page's frames are
// dropped for it and counted; once it reads again it is told how many.
TEST(PanelServer, AStuckPageGetsFramesDroppedAndNeverSlowsTheAppOrOthers)
{
    PanelLimits limits;
    limits.maxQueuedFrames = 4;
    Running r(limits);
    auto stuck = r.page(4096);
    auto reader = r.page();
    reader->readType("batch");
    // 12 MB in all: more than the socket buffers and the queue hold.
    streamLongLines(r, *reader, 200);
    EXPECT_GT(droppedToldTo(*stuck), 0u);
}

// What waits for a stuck page is bounded in bytes too, not only in frames:
// a stream of long console lines leaves it no more than the bound, and the
// frames that did not fit are dropped and told as the others are.
TEST(PanelServer, AStuckPageHoldsNoMoreBytesThanTheBound)
{
    PanelLimits limits;
    limits.maxQueuedFrames = 100000; // only the bytes bound it here
    limits.maxQueuedBytes = 256 * 1024; // about 4 of these batches
    Running r(limits);
    auto stuck = r.page(4096);
    auto reader = r.page();
    reader->readType("batch");
    std::size_t largest = 0;
    streamLongLines(r, *reader, 200, [&] { largest = std::max(largest, r.server->largestPageQueue()); });
    ASSERT_LE(largest, limits.maxQueuedBytes);
    EXPECT_GT(droppedToldTo(*stuck), 0u);
}

// A frame larger than the bytes bound alone is not dropped: a page that
// reads gets each long line, one frame at a time, and is told of no drop.
TEST(PanelServer, AFrameLargerThanTheBytesBoundStillReachesAPageThatReads)
{
    PanelLimits limits;
    limits.maxQueuedBytes = 1024;             // below one frame of a long line
    limits.statusPeriod = std::chrono::hours(1); // nothing else to send meanwhile
    Running r(limits);
    auto reader = r.page();
    reader->readType("batch");
    auto dropped = std::make_shared<std::atomic<bool>>(false);
    r.server->setSentObserver([dropped](const PanelFrame& frame) {
        if (frame.text.find("\"type\":\"dropped\"") != std::string::npos)
            *dropped = true;
    });
    const std::string line(PanelFeed::kMaxLineBytes, 'z');
    for (int i = 0; i < 3; ++i) {
        // What the page was sent on joining, or the line before, is written
        // first: the line then waits alone.
        while (r.server->largestPageQueue() != 0)
            std::this_thread::yield();
        r.server->feed()->consoleLine("log", line);
        EXPECT_EQ(parse(reader->readType("batch")).at("lines").as_array().size(), 1u);
    }
    EXPECT_FALSE(*dropped);
}

// A reply echoes the request's id as JSON has it; an id JSON cannot carry
// back (a number past a double's range) is refused with a reply that is
// still JSON, and the request is not done.
TEST(PanelServer, AReplyCarriesTheRequestsIdOrRefusesAnIdNoReplyCanCarry)
{
    std::atomic<int> done = 0;
    Running r({}, [&done](const host::Value&, PanelReply reply) {
        ++done;
        reply(true, "done");
    });
    auto page = r.page();
    const std::string digits(5000, '9');
    struct Case {
        const char* what;
        std::string id;
        bool usable;
    };
    const Case cases[] = {
        {"a small integer", "7", true},
        {"a negative integer", "-42", true},
        {"a fraction", "2.5", true},
        {"past 64 bits, still finite", "123456789012345678901234567890", true},
        {"near a double's largest", "1.5e308", true},
        {"a string", "\"req-1\"", true},
        {"5,000 digits", digits, false},
        {"minus 5,000 digits", "-" + digits, false},
        {"an exponent past a double's", "1e400", false},
    };
    int usable = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        page->send(R"({"op":"attach","id":)" + c.id + "}");
        auto text = page->readType("reply");
        boost::json::error_code ec;
        host::Value reply = boost::json::parse(text, ec);
        ASSERT_FALSE(ec) << "the reply is not JSON: " << text.substr(0, 200);
        if (c.usable) {
            ++usable;
            EXPECT_EQ(reply.at("id"), boost::json::parse(c.id));
            EXPECT_EQ(reply.at("ok"), true);
        } else {
            EXPECT_TRUE(reply.at("id").is_null());
            EXPECT_EQ(reply.at("ok"), false);
            EXPECT_NE(std::string(reply.at("message").as_string()).find("\"id\""), std::string::npos) << text;
        }
    }
    EXPECT_EQ(done.load(), usable);
}

// Connections that never send a request cannot fill the process with
// descriptors: past the bound the oldest are closed as new ones come, and a
// request with the token is answered while the newest still wait.
TEST(PanelServer, IdleConnectionsPastTheBoundAreClosedAndTheTokenStillGetsIn)
{
    PanelLimits limits;
    limits.maxWaitingConnections = 8;
    // Only the bound closes them here.
    limits.requestLineTimeout = 60s;
    limits.requestTimeout = 60s;
    Running r(limits);
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (std::size_t i = 0; i < 3 * limits.maxWaitingConnections; ++i) {
        idle.push_back(std::make_unique<RawConnection>());
        idle.back()->connect(r.port());
    }
    const std::size_t beyond = idle.size() - limits.maxWaitingConnections;
    for (std::size_t i = 0; i < beyond; ++i)
        ASSERT_TRUE(idle[i]->closedByServer()) << "idle connection " << i << " was kept past the bound";
    auto page = httpGet(r.port(), "/" + r.q, r.host);
    EXPECT_EQ(page.status, 200u);
    // The request took the place of the oldest one left; the rest still wait.
    EXPECT_TRUE(idle[beyond]->closedByServer());
    for (std::size_t i = beyond + 1; i < idle.size(); ++i)
        EXPECT_FALSE(idle[i]->closedByServer(false)) << i;
}

// A connection that says nothing is closed at the request line's deadline,
// long before the whole request's; one whose request line came in time is
// not, and is answered when the rest comes.
TEST(PanelServer, ASilentConnectionIsClosedAtTheRequestLineDeadline)
{
    PanelLimits limits;
    limits.requestLineTimeout = 1s;
    limits.requestTimeout = 60s;
    Running r(limits);
    RawConnection silent, started;
    silent.connect(r.port());
    started.connect(r.port());
    started.write("GET /" + r.q + " HTTP/1.1\r\n");
    EXPECT_TRUE(silent.closedByServer()) << "a silent connection was kept past the request line's deadline";
    EXPECT_FALSE(started.closedByServer(false));
    started.write("Host: " + r.host + "\r\n\r\n");
    EXPECT_EQ(started.status(), "200");
}

// Out of descriptors, the panel does not spin on its accept: it waits,
// longer each time, says so once, and serves the waiting browser once
// descriptors are back.
TEST(PanelServer, OutOfDescriptorsTheAcceptWaitsInsteadOfSpinning)
{
    LogLines log;
    Running r;
    RawConnection browser; // its socket made while descriptors remain
    std::uint64_t failures = 0;
    {
        DescriptorsUsedUp usedUp;
        ASSERT_TRUE(usedUp.full());
        browser.connect(r.port());
        for (int i = 0; i < 10000 && r.server->acceptFailures() == 0; ++i)
            std::this_thread::sleep_for(1ms);
        // Meanwhile an accept tried at once fails some thousands of times;
        // one that waits (10 ms, doubling) a handful.
        std::this_thread::sleep_for(300ms);
        failures = r.server->acceptFailures();
    }
    EXPECT_GE(failures, 1u);
    EXPECT_LE(failures, 20u);
    browser.write("GET /" + r.q + " HTTP/1.1\r\nHost: " + r.host + "\r\n\r\n");
    EXPECT_EQ(browser.status(), "200");
    EXPECT_EQ(log.count("[panel] cannot take connections (Too many open files)"), 1u);
    EXPECT_EQ(log.count("[panel] taking connections again"), 1u);
}

TEST(PanelServer, StartFailsClearlyWithoutItsPageOrPort)
{
    PanelServer::Options options;
    options.pageFolder = "/nonexistent/panel";
    auto started = PanelServer::start(options);
    ASSERT_TRUE(std::holds_alternative<std::string>(started));
    EXPECT_NE(std::get<std::string>(started).find("the panel's page is missing"), std::string::npos);

    Running r;
    PanelServer::Options same;
    same.pageFolder = r.folder.path;
    same.port = r.port();
    auto taken = PanelServer::start(same);
    ASSERT_TRUE(std::holds_alternative<std::string>(taken));
    EXPECT_NE(std::get<std::string>(taken).find("could not listen on 127.0.0.1:" + std::to_string(r.port())), std::string::npos);
}

// The feed's names: numbered while a change holds them, forgotten after, so
// a session where controllers come and go keeps showing each one by its
// name, and what a page is shown of the past never changes name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "PanelClient.h"
#include "PanelFeed.h"
#include "PanelServer.h"
#include "Value.h"

using namespace panel;
using namespace paneltest;

namespace {

HapticChange played(std::uint64_t id)
{
    return HapticChange{HapticChange::Kind::Start, std::chrono::steady_clock::now(), id, "HapticContinuous", 0.5f, 0.5f, 0.1};
}

std::string controller(std::size_t n)
{
    return "controller" + std::to_string(n);
}

// The names as the panel keeps them: by number, a number given again
// replacing its old name.
struct Names {
    std::vector<std::string> byNumber;
    void learn(const PanelFeed::Batch& batch)
    {
        for (const auto& n : batch.names) {
            if (n.number >= byNumber.size())
                byNumber.resize(n.number + 1);
            byNumber[n.number] = n.name;
        }
    }
    const std::string& operator[](std::uint16_t number) const { return byNumber.at(number); }
};

} // namespace

// Far more controllers than the bound, one after another, each let go once
// taken (as the history lets an old change go): each is named rightly, and a
// change still held keeps its names throughout.
TEST(PanelFeed, ControllersPastTheBoundAreNamedWhileHeldNamesStay)
{
    PanelFeed feed(nullptr);
    Names names;
    feed.traced("device", played(1), std::nullopt);
    auto held = feed.take();
    names.learn(held);
    for (std::size_t i = 1; i <= PanelFeed::kMaxNames + 76; ++i) {
        feed.traced(controller(i), played(i), HapticTraceMotors{1, 0});
        auto batch = feed.take();
        ASSERT_EQ(batch.dropped, 0u) << controller(i);
        ASSERT_EQ(batch.changes.size(), 1u);
        names.learn(batch);
        EXPECT_EQ(names[batch.changes[0].source], controller(i));
        EXPECT_EQ(names[batch.changes[0].type], "HapticContinuous");
        feed.release(batch.changes);
    }
    EXPECT_EQ(names[held.changes[0].source], "device");
    EXPECT_EQ(names[held.changes[0].type], "HapticContinuous");
}

// The bound is on names held at once: a name is forgotten only when the last
// change that holds it is let go, and its number then goes to the next new
// name, said so in the batch.
TEST(PanelFeed, TheBoundIsOnNamesHeldAtOnce)
{
    PanelFeed feed(nullptr);
    for (std::size_t i = 1; i < PanelFeed::kMaxNames; ++i) // and the type: every name taken
        feed.traced(controller(i), played(i), std::nullopt);
    auto held = feed.take();
    ASSERT_EQ(held.names.size(), PanelFeed::kMaxNames);
    feed.traced("newcomer", played(0), std::nullopt);
    EXPECT_EQ(feed.take().dropped, 1u);

    feed.traced(controller(1), played(1), std::nullopt);
    auto again = feed.take();
    EXPECT_TRUE(again.names.empty());
    feed.release(std::span(held.changes).first(1)); // controller1's first change
    feed.traced("newcomer", played(0), std::nullopt);
    EXPECT_EQ(feed.take().dropped, 1u); // its second still holds the name

    feed.release(again.changes);
    feed.release(again.changes); // once too often: nothing more is let go
    feed.traced("newcomer", played(0), std::nullopt);
    auto batch = feed.take();
    EXPECT_EQ(batch.dropped, 0u);
    ASSERT_EQ(batch.names.size(), 1u);
    EXPECT_EQ(batch.names[0].name, "newcomer");
    EXPECT_EQ(batch.names[0].number, held.changes[0].source); // controller1's, given again
    EXPECT_EQ(batch.changes[0].source, batch.names[0].number);
    feed.traced("one more", played(0), std::nullopt);
    EXPECT_EQ(feed.take().dropped, 1u);
}

namespace {

const std::string kToken = std::string(40, '5') + "feedfeed";

struct PageFolder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("panel-feed-page-" + std::to_string(::getpid()));
    PageFolder()
    {
        std::filesystem::create_directories(path);
        for (const char* name : {"index.html", "panel.js", "panel.css"})
            std::ofstream(path / name) << name;
    }
    ~PageFolder() { std::filesystem::remove_all(path); }
};

} // namespace

// The same through the server to a real page, its history holding the last
// few changes: every controller reaches the page by its name, nothing is
// dropped, and a page that joins last is shown the past by the right names,
// though the numbers of names let go were given again many times over.
TEST(PanelFeed, APageSeesEveryControllerOfALongSessionByItsName)
{
    PageFolder folder;
    PanelServer::Options options;
    options.token = PanelToken::fromText(kToken);
    options.pageFolder = folder.path;
    options.limits.maxHistoryChanges = 64;
    options.limits.historySeconds = 3600; // only the bound lets changes go
    auto started = PanelServer::start(std::move(options));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<PanelServer>>(started)) << std::get<std::string>(started);
    auto& server = std::get<std::unique_ptr<PanelServer>>(started);
    const std::string host = "127.0.0.1:" + std::to_string(server->port());
    auto open = [&] {
        auto page = std::make_unique<Page>(server->port(), "/ws?token=" + kToken, host, "http://" + host);
        EXPECT_TRUE(page->open()) << page->error;
        return page;
    };
    auto page = open();
    page->readType("batch"); // the (empty) past

    std::vector<std::string> shown;
    std::uint64_t dropped = 0;
    std::size_t sent = 0;
    // Reads until every change sent is either shown or counted as dropped.
    auto readAll = [&] {
        while (shown.size() + dropped < sent) {
            auto batch = boost::json::parse(page->readType("batch"));
            for (const auto& c : batch.at("changes").as_array())
                shown.push_back(std::string(c.at(0).as_string()) + " " + std::string(c.at(4).as_string()));
            dropped += batch.at("dropped").to_number<std::uint64_t>();
        }
    };
    const std::size_t controllers = PanelFeed::kMaxNames + 77;
    for (std::size_t i = 1; i <= controllers; ++i) {
        server->feed()->traced(controller(i), played(i), HapticTraceMotors{1, 0});
        ++sent;
        if (i % 50 == 0)
            readAll(); // a few at a time, as controllers attach over a session
    }
    readAll();

    EXPECT_EQ(dropped, 0u);
    ASSERT_EQ(shown.size(), controllers);
    for (std::size_t i = 1; i <= controllers; ++i)
        ASSERT_EQ(shown[i - 1], controller(i) + " HapticContinuous");

    auto late = open();
    auto past = boost::json::parse(late->readType("batch")).at("changes").as_array();
    ASSERT_EQ(past.size(), 64u);
    for (std::size_t i = 0; i < past.size(); ++i) {
        EXPECT_EQ(past[i].at(0).as_string(), controller(controllers - 63 + i));
        EXPECT_EQ(past[i].at(4).as_string(), "HapticContinuous");
    }
}

// Reloading a script host in place: a fresh context on the same bundle path,
// the components run again, fresh modules, and nothing of the old context
// touched once it has gone, also when it is torn down in the middle of
// calls, answers, events and timers (run under AddressSanitizer and with
// continuous garbage collection).
#include "UnderThreadSanitizer.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>

#include "NSNotificationCenter.h"
#include "RunLoop.h"
#include "ScriptHarness.h"
#include "ScriptRuntime.h"
#include "TestModules.h"

using namespace std::chrono_literals;

namespace {

// Each load logs what its component received and how many times this
// context's globals have seen the bundle run.
const char* const kBundle = R"(
globalThis.loads = (globalThis.loads || 0) + 1;
host.registerComponent('brivana', function (props) {
  console.log('running ' + JSON.stringify(props) + ' loads=' + globalThis.loads);
});
)";

class ReloadTest : public testing::Test {
protected:
    void SetUp() override { m_harness = std::make_unique<testsupport::ScriptHarness>(kBundle); }

    std::size_t linesWith(const std::string& text) const
    {
        std::size_t n = 0;
        for (auto& line : m_harness->console())
            n += line.text.find(text) != std::string::npos;
        return n;
    }
    // Reloads and waits for its outcome.
    scripthost::ScriptHost::ReloadOutcome reload()
    {
        auto outcome = std::make_shared<std::optional<scripthost::ScriptHost::ReloadOutcome>>();
        auto mutex = std::make_shared<std::mutex>();
        m_harness->host().reload([outcome, mutex](const scripthost::ScriptHost::ReloadOutcome& o) {
            std::lock_guard lock(*mutex);
            *outcome = o;
        });
        EXPECT_TRUE(RunLoop::main().runUntilCondition(
            [&] {
                std::lock_guard lock(*mutex);
                return outcome->has_value();
            },
            20s));
        std::lock_guard lock(*mutex);
        return outcome->value_or(scripthost::ScriptHost::ReloadOutcome{});
    }
    // Replaces the bundle by a rename, as bundlers do: a load under way reads the file it opened.
    void writeBundle(const std::string& text)
    {
        auto next = m_harness->bundleFolder() / "main.jsbundle.next";
        std::ofstream(next, std::ios::binary | std::ios::trunc) << text;
        std::filesystem::rename(next, m_harness->bundleFolder() / "main.jsbundle");
    }

    std::unique_ptr<testsupport::ScriptHarness> m_harness;
};

} // namespace

TEST_F(ReloadTest, TheComponentRunsAgainInAFreshContextWithTheSamePropertiesAndFreshModules)
{
    m_harness->host().runApplication("brivana", host::Object{{"concurrentRoot", false}});
    ASSERT_TRUE(m_harness->waitForConsole(R"(running {"concurrentRoot":false} loads=1)"));
    auto before = m_harness->module("HostProbe");
    ASSERT_TRUE(before);

    for (int i = 0; i < 3; ++i) {
        auto outcome = reload();
        EXPECT_TRUE(outcome.loaded);
        EXPECT_GT(outcome.took, std::chrono::steady_clock::duration::zero());
    }
    // Fresh globals each time (never loads=2), and the same properties.
    EXPECT_EQ(linesWith(R"(running {"concurrentRoot":false} loads=1)"), 4u);
    EXPECT_EQ(linesWith("loads=2"), 0u);
    auto after = m_harness->module("HostProbe");
    EXPECT_TRUE(after && after != before);
    auto r = m_harness->evalAsync("return await host.modules.HostProbe.echo([1, 'two']);");
    EXPECT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value, boost::json::parse(R"([1, "two"])"));
}

// The old instance's listeners are ended through its stop hook; the new one
// starts at zero.
TEST_F(ReloadTest, ListenersOfTheOldScriptEndAndTheNewOneStartsWithNone)
{
    auto r = m_harness->evalAsync(R"(
      host.events.addListener('HostProbe', 'ping', () => {});
      host.events.addListener('HostProbe', 'ping', () => {});
      return await host.modules.HostProbe.counts();)");
    ASSERT_TRUE(r.ok) << r.text;
    auto old = std::dynamic_pointer_cast<HostProbe>(m_harness->module("HostProbe"));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->listenerCount(), 2);
    ASSERT_TRUE(reload().loaded);
    EXPECT_EQ(old->listenerCount(), 0);
    EXPECT_EQ(old->stops.load(), 1);
    auto fresh = std::dynamic_pointer_cast<HostProbe>(m_harness->module("HostProbe"));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->listenerCount(), 0);
    // An event the old script listened for reaches nobody now.
    r = m_harness->evalAsync(R"(
      globalThis.heard = 0;
      host.events.addListener('HostProbe', 'ping', () => ++heard);
      host.modules.HostProbe.emit('ping', {});
      for (let i = 0; i < 200 && heard === 0; ++i) await new Promise(r => setTimeout(r, 5));
      return heard;)");
    EXPECT_EQ(r.value, 1) << r.text;
}

// A reload in the middle of traffic: promises still out (some answered
// after the reload), callbacks held by the module, events flowing, timers
// and intervals armed, microtasks queued. The old context's answers go
// nowhere and the new one works; ASan and the collector check the rest.
TEST_F(ReloadTest, AReloadInTheMiddleOfCallsEventsAndTimersTouchesNothingOfTheOldContext)
{
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        m_harness->host().evaluate(R"(
          const P = host.modules.HostProbe;
          for (let i = 0; i < 40; ++i) {
            P.sleepFor(i % 5).then(() => P.echo({ i, deep: [[i]] }));
            P.hold((...args) => console.log('held callback ran in the old context', args));
            P.emit('ping', { i });
            setTimeout(() => P.record(i), i % 3);
          }
          host.events.addListener('HostProbe', 'ping', (b) => { P.echo(b); queueMicrotask(() => P.record(b.i)); });
          setInterval(() => P.emit('ping', { i: -1 }), 0);
          new Promise(() => {}); // never settles
        )", "traffic.js");
        // Let some of it be under way, differently each round.
        RunLoop::main().runUntil(RunLoop::main().now() + std::chrono::milliseconds(round));
        auto old = std::dynamic_pointer_cast<HostProbe>(m_harness->module("HostProbe"));
        ASSERT_TRUE(reload().loaded);
        // The old module still holds callbacks; firing them reaches no script.
        if (old)
            old->queue()->async([old] { old->fireHeld(host::Array{1}); });
        auto r = m_harness->evalAsync("return await host.modules.HostProbe.echo('fresh');");
        EXPECT_TRUE(r.ok) << r.text;
        EXPECT_EQ(r.value, "fresh");
    }
    EXPECT_EQ(linesWith("held callback ran in the old context"), 0u);
}

// A bad edit keeps the host: the failure is reported as at a start, the
// load-failure notification is posted, and the next good save loads.
TEST_F(ReloadTest, ABundleThatFailsToLoadLeavesTheHostReadyForTheNextReload)
{
    int failures = 0;
    int reloads = 0;
    int token;
    auto& center = NSNotificationCenter::defaultCenter();
    center.addObserver(&token, scripthost::kJavaScriptDidFailToLoadNotification, [&](const NSNotification&) { ++failures; });
    center.addObserver(&token, scripthost::kJavaScriptWillReloadNotification, [&](const NSNotification&) { ++reloads; });
    m_harness->host().runApplication("brivana", host::Object{{"concurrentRoot", false}});

    struct Case {
        const char* what;
        std::string bundle;
        bool loads;
        const char* says;
    };
    const Case cases[] = {
        {"a syntax error", "function (", false, "Failed to load the script bundle"},
        {"a throw at load", "throw new Error('at load time');", false, "at load time"},
        {"an empty file", "", false, "main.jsbundle is empty"},
        {"the good bundle again", kBundle, true, "running {\"concurrentRoot\":false} loads=1"},
    };
    int expectedFailures = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBundle(c.bundle);
        auto before = linesWith(c.says);
        auto outcome = reload();
        EXPECT_EQ(outcome.loaded, c.loads);
        expectedFailures += !c.loads;
        EXPECT_TRUE(RunLoop::main().runUntilCondition([&] { return linesWith(c.says) > before && failures == expectedFailures; }, 10s))
            << "failures " << failures;
    }
    EXPECT_EQ(reloads, 4);
    center.removeObserver(&token);
}

namespace {

// What each reload was answered, in the order the answers came.
class Answers {
public:
    std::function<void(const scripthost::ScriptHost::ReloadOutcome&)> record(int reload)
    {
        return [this, reload](const scripthost::ScriptHost::ReloadOutcome& o) {
            std::lock_guard lock(m_mutex);
            m_told.push_back(std::to_string(reload) + (o.loaded ? " loaded" : o.overtaken ? " overtaken" : " failed"));
        };
    }
    std::size_t count() const
    {
        std::lock_guard lock(m_mutex);
        return m_told.size();
    }
    std::vector<std::string> told() const
    {
        std::lock_guard lock(m_mutex);
        return m_told;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_told;
};

} // namespace

// A save that comes while a large bundle is still loading abandons that load
// without waiting for it, whether it is being read or parsed: the reload
// before is answered as overtaken, before the newer one, which loads; and
// the abandoned contexts go, with all they hold, as soon as the engine is
// done with them.
TEST_F(ReloadTest, AReloadAbandonsALoadUnderWayAndTheAbandonedContextGoes)
{
#ifdef BRIVANA_UNDER_TSAN
    // FIXME: under ThreadSanitizer an abandoned context's parse and the fresh
    // context's collector livelock on the engine's allocator lock while one
    // suspends the other's thread (as in the event burst test); the plain
    // and ASan builds and continuous collection cover this path.
    GTEST_SKIP() << "not run under ThreadSanitizer";
#endif
    // One string literal, as large as a test affords; loading it takes
    // far longer than the next reload takes to come.
    const std::string large = "'" + std::string(std::size_t(24) << 20, 'x') + "';\n"
                              "console.log('the abandoned bundle ran');\n"
                              "host.registerComponent('brivana', () => console.log('the abandoned component ran'));\n";
    auto startedBefore = scripthost::ScriptRuntime::liveCount();
    m_harness->host().runApplication("brivana", host::Object{{"concurrentRoot", false}});
    struct Case {
        const char* what;
        std::function<bool()> underWay;
    };
    const Case cases[] = {
        {"while it is read", [] { return scripthost::ScriptRuntime::loadsIn(scripthost::ScriptRuntime::LoadStage::Reading) > 0; }},
        {"while the engine parses it",
         [] { return scripthost::ScriptRuntime::loadsIn(scripthost::ScriptRuntime::LoadStage::Evaluating) > 0; }},
    };
    Answers answers;
    std::vector<std::string> expected;
    int reload = 0;
    for (int round = 0; round < 2; ++round)
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            writeBundle(large);
            m_harness->host().reload(answers.record(++reload));
            expected.push_back(std::to_string(reload) + " overtaken");
            ASSERT_TRUE(RunLoop::main().runUntilCondition(c.underWay, 20s));
            writeBundle(kBundle);
            m_harness->host().reload(answers.record(++reload));
            expected.push_back(std::to_string(reload) + " loaded");
            ASSERT_TRUE(RunLoop::main().runUntilCondition([&] { return answers.count() == expected.size(); }, 20s));
        }
    EXPECT_EQ(answers.told(), expected);
    // Only the running context is left: each abandoned one was destroyed.
    EXPECT_TRUE(RunLoop::main().runUntilCondition([&] { return scripthost::ScriptRuntime::liveCount() == startedBefore; }, 30s))
        << scripthost::ScriptRuntime::liveCount() << " runtimes alive";
    EXPECT_EQ(linesWith(R"(running {"concurrentRoot":false} loads=1)"), 5u);
    EXPECT_EQ(linesWith("Failed to load"), 0u);
    EXPECT_EQ(linesWith("did not stop"), 0u);
    EXPECT_EQ(linesWith("abandoned"), 0u);
    auto r = m_harness->evalAsync("return await host.modules.HostProbe.echo('fresh');");
    EXPECT_EQ(r.value, "fresh") << r.text;

    // A host destroyed while a context it let go still parses waits for it.
    writeBundle(large);
    m_harness->host().reload();
    ASSERT_TRUE(RunLoop::main().runUntilCondition(cases[1].underWay, 20s));
    writeBundle(kBundle);
    m_harness->host().reload();
    m_harness.reset();
    EXPECT_EQ(scripthost::ScriptRuntime::liveCount(), startedBefore - 1);
}

// Reloads one after another, each before the one before has loaded: every
// one is answered exactly once, in order, and only the last loads.
TEST_F(ReloadTest, EachReloadIsAnsweredOnceInOrderWhenNewerOnesOvertakeIt)
{
    Answers answers;
    std::vector<std::string> expected;
    for (int reload = 1; reload <= 5; ++reload) {
        m_harness->host().reload(answers.record(reload));
        expected.push_back(std::to_string(reload) + (reload < 5 ? " overtaken" : " loaded"));
    }
    ASSERT_TRUE(RunLoop::main().runUntilCondition([&] { return answers.count() >= expected.size(); }, 20s));
    // None comes late, nor twice.
    auto r = m_harness->evalAsync("return await host.modules.HostProbe.echo('after');");
    EXPECT_EQ(r.value, "after") << r.text;
    EXPECT_EQ(answers.told(), expected);
}

// The test-only module, driven from a real script host as a test bundle
// drives it: virtual controllers through the real SDL layer, motor and
// haptic records, opened URLs, and refusals of bad arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "CHHapticEngine.h"
#include "CHHapticPattern.h"
#include "CHHapticPatternPlayer.h"
#include "DeviceHapticRecord.h"
#include "GCController.h"
#include "GCDeviceHaptics.h"
#include "HapticClock.h"
#include "HapticDevice.h"
#include "HapticTraceOutput.h"
#include "NSBundle.h"
#include "NSNotificationCenter.h"
#include "RunLoop.h"
#include "ScriptHarness.h"
#include "TestBench.h"
#include "UIApplication.h"
#include "VirtualControllers.h"
#include "VirtualGamepad.h"

using namespace std::chrono_literals;

namespace {

// The controller layer's connect and disconnect notifications, by vendor name.
class ControllerEvents {
public:
    // Registers one observer for each notification. The kind is captured as a plain pointer, which
    // is fine only because both callers pass string literals, which live as long as the program.
    ControllerEvents()
    {
        auto add = [this](const char* name, const char* kind) {
            NSNotificationCenter::defaultCenter().addObserver(this, name, [this, kind](const NSNotification& n) {
                // The cast gives null when the notification carries something other than a
                // controller; that is recorded as "?" instead of being dereferenced.
                auto controller = std::dynamic_pointer_cast<GCController>(n.object);
                // Notifications may arrive on another thread than the one that waits, so the list
                // is changed only under the lock that waitFor holds while searching it.
                std::lock_guard lock(m_mutex);
                m_events.push_back(std::string(kind) + " " + (controller ? controller->vendorName().value_or("(none)") : "?"));
                m_cv.notify_all();
            });
        };
        add(GCControllerDidConnectNotification, "connect");
        add(GCControllerDidDisconnectNotification, "disconnect");
    }
    // The callbacks hold this, so both must be unregistered before the mutex and the list are
    // destroyed.
    ~ControllerEvents() { NSNotificationCenter::defaultCenter().removeObserver(this); }
    // Takes the kind and the vendor name in one string, for example "connect Bench Pad", and
    // returns false if it has not been seen within ten seconds.
    bool waitFor(const std::string& event)
    {
        std::unique_lock lock(m_mutex);
        // The predicate is tested before the first wait, so an event recorded earlier is found at
        // once. Events are not consumed: a second wait for the same text succeeds on the old
        // entry, so tests use distinct names.
        return m_cv.wait_for(lock, 10s, [&] { return std::find(m_events.begin(), m_events.end(), event) != m_events.end(); });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_events;
};

// Stands in for the application's delegate and keeps the text of every URL it is given, so a test
// can tell whether an open got that far.
class RecordingDelegate : public UIApplicationDelegate {
public:
    bool applicationOpenURL(UIApplication&, const NSURL& url, const UIApplicationOptions&) override
    {
        opened.push_back(url.absoluteString());
        return true;
    }
    std::vector<std::string> opened; // main thread
};

// Points the main bundle at a folder whose Info.plist declares the one URL
// scheme "brivana", as the sample app's does.
class DeclaredSchemes {
public:
    DeclaredSchemes()
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable string of its own
        // and not a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "bench-schemes-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
        // The stream is a temporary, destroyed at the end of this statement. The file is therefore
        // flushed and closed before the main bundle is pointed at the folder.
        std::ofstream(m_path / "Info.plist")
            << R"({"CFBundleURLTypes": [{"CFBundleURLName": "app.test", "CFBundleURLSchemes": ["brivana"]}]})";
        // Read before it is replaced on the next line; the destructor needs the old path.
        m_saved = NSBundle::mainBundle().bundlePath();
        NSBundle::setMainBundlePath(m_path);
    }
    // The old path goes back first and the folder is removed second, so the main bundle does not
    // point at a folder that is gone.
    ~DeclaredSchemes()
    {
        NSBundle::setMainBundlePath(m_saved);
        std::filesystem::remove_all(m_path);
    }

private:
    std::filesystem::path m_path;
    std::filesystem::path m_saved;
};

// Every test gets a fresh script host through m_harness, while the registered module, the haptic
// record and the shared controllers belong to the process and carry over between tests that run in
// one process.
class TestBenchTest : public testing::Test {
protected:
    // Runs once, before the first fixture object and so before the first harness is built, which
    // puts the module and the record in place ahead of any script host.
    static void SetUpTestSuite()
    {
        testbench::TestBench::registerModule();
        testbench::DeviceHapticRecord::install();
    }
    testsupport::ScriptHarness m_harness;
};

} // namespace

TEST_F(TestBenchTest, BadArgumentsRejectWithAClearMessage)
{
    struct Case {
        const char* call;
        const char* code;
        const char* says;
    };
    // The bad values sit close to good ones: 65536 is one past the largest id number, and
    // "vendorID" differs from vendorId only by case, so it must be reported and not ignored. Its
    // expected text contains backslashes because the result's text shows the message with its
    // quotes escaped. 987654 is a well-formed id that no controller has, which gives a different
    // code from a malformed one.
    const Case cases[] = {
        {"attachController(null)", "Invalid argument", "takes an object {name, vendorId?, productId?, rumble?}, not null"},
        {"attachController([])", "Invalid argument", "takes an object"},
        {"attachController({})", "Invalid argument", "needs a name"},
        {"attachController({name: 3})", "Invalid argument", "name must be a string, not 3"},
        {"attachController({name: 'P', vendorId: 65536})", "Invalid argument", "vendorId must be an integer from 0 to 65535"},
        {"attachController({name: 'P', productId: 1.5})", "Invalid argument", "productId must be an integer"},
        {"attachController({name: 'P', productId: '12'})", "Invalid argument", "productId must be an integer"},
        {"attachController({name: 'P', rumble: 1})", "Invalid argument", "rumble must be true or false"},
        {"attachController({name: 'P', vendorID: 1})", "Invalid argument", "unknown option \\\"vendorID\\\""},
        {"detachController(0)", "Invalid argument", "takes an id that attachController gave"},
        {"detachController(2.5)", "Invalid argument", "takes an id"},
        {"detachController(987654)", "Unknown controller", "no virtual controller has the id 987654"},
        {"motorRecord(-1)", "Invalid argument", "takes an id"},
        {"motorRecord(987654)", "Unknown controller", "no virtual controller has the id 987654"},
        {"hapticRecord(0)", "Invalid argument", "hapticRecord takes nothing (the device) or an id that attachController gave, not 0"},
        {"hapticRecord(NaN)", "Invalid argument", "hapticRecord takes nothing (the device) or an id"},
        {"hapticRecord(987654)", "Unknown controller", "no virtual controller has the id 987654"},
        {"openURL('no scheme here')", "Invalid argument", "openURL: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // No await is written here, yet the rejection still arrives as a failed result whose value
        // is the error object, so code can be read from it directly.
        auto result = m_harness.eval(std::string("host.modules.TestBench.") + c.call);
        ASSERT_FALSE(result.ok) << result.text;
        EXPECT_EQ(result.value.at("code"), c.code) << result.text;
        EXPECT_NE(result.text.find(c.says), std::string::npos) << result.text;
    }
    // A wrong kind of argument fails at the call site, before the module.
    auto wrongKind = m_harness.eval("host.modules.TestBench.detachController('1')");
    // Only the text is checked: this failure comes from converting the argument, not from the
    // module, so none of the module's codes is expected.
    ASSERT_FALSE(wrongKind.ok);
    EXPECT_NE(wrongKind.text.find("must be a number"), std::string::npos) << wrongKind.text;
}

TEST_F(TestBenchTest, AnAttachedControllerConnectsInTheLayerAndDetachesOnce)
{
    // Built before the attach, so that a connect notification posted during the call is already
    // observed.
    ControllerEvents events;
    auto attached = m_harness.evalAsync(
        "return await host.modules.TestBench.attachController({name: 'Bench Pad', vendorId: 1118, productId: 654, rumble: false})");
    ASSERT_TRUE(attached.ok) << attached.text;
    // The id must be an integer, as it is turned into text and pasted into the scripts below.
    ASSERT_TRUE(attached.value.is_int64());
    auto id = std::to_string(attached.value.get_int64());
    // The attach resolving and the layer announcing the controller are separate things, so the
    // notification is waited for on its own.
    ASSERT_TRUE(events.waitFor("connect Bench Pad"));

    auto detached = m_harness.evalAsync("return await host.modules.TestBench.detachController(" + id + ")");
    ASSERT_TRUE(detached.ok) << detached.text;
    EXPECT_EQ(detached.value, true);
    ASSERT_TRUE(events.waitFor("disconnect Bench Pad"));

    // A second detach uses the same code as an id never given; only the message tells the two
    // apart.
    auto again = m_harness.eval("host.modules.TestBench.detachController(" + id + ")");
    EXPECT_EQ(again.value.at("code"), "Unknown controller");
    EXPECT_NE(again.text.find("already detached"), std::string::npos) << again.text;
    // Its (empty: no motors) record outlives it.
    auto record = m_harness.eval("host.modules.TestBench.motorRecord(" + id + ")");
    ASSERT_TRUE(record.ok) << record.text;
    // An empty array, not an error: with rumble false nothing was recorded, but the controller is
    // still known by its id after the detach.
    EXPECT_EQ(record.value, host::Value(host::Array()));
}

TEST_F(TestBenchTest, AttachingPastTheLimitRejectsAndFreesUpAfterADetach)
{
    // The second argument of then turns the rejection into a value. Had the extra attach
    // succeeded, refused would be a number without a code and the checks below would fail.
    // Detaching one must make room for exactly one more, and the closing loop empties the list
    // because the controllers are shared by the process.
    auto result = m_harness.evalAsync(R"(
        var bench = host.modules.TestBench, ids = [];
        for (var i = 0; i < )" + std::to_string(testbench::VirtualControllers::kMaxAttached) + R"(; i++)
            ids.push(await bench.attachController({name: 'Pad ' + i}));
        var refused = await bench.attachController({name: 'One too many'}).then(null, function (e) { return e; });
        await bench.detachController(ids.pop());
        ids.push(await bench.attachController({name: 'Fits again'}));
        for (var j = 0; j < ids.length; j++) await bench.detachController(ids[j]);
        return {code: refused.code, message: refused.message};
    )");
    ASSERT_TRUE(result.ok) << result.text;
    EXPECT_EQ(result.value.at("code"), "Unable to attach controller");
    // The number is written out here while the script loops up to kMaxAttached, so changing that
    // constant means changing this text too.
    EXPECT_EQ(result.value.at("message"), "at most 16 virtual controllers can be attached at once");
}

TEST_F(TestBenchTest, ALongRunOfAttachesAndDetachesHoldsTheRecordsOfTheLatestDetachedOnly)
{
    // The same shared object the module works on, used at the end to count the records from the
    // C++ side.
    auto& controllers = testbench::VirtualControllers::shared();
    const auto kept = testbench::VirtualControllers::kKeptDetached;
    // One controller stays attached throughout; the others come and go, more
    // of them than the records kept.
    auto result = m_harness.evalAsync(R"(
        var bench = host.modules.TestBench, ids = [];
        var settle = function (p) { return p.then(function (v) { return {ok: Array.isArray(v) ? 'record' : v}; },
                                                  function (e) { return {code: e.code, message: e.message}; }); };
        var stays = await bench.attachController({name: 'Stays'});
        for (var i = 0; i < )" + std::to_string(kept + 3) + R"(; i++) {
            var id = await bench.attachController({name: 'Cycle ' + i});
            await bench.detachController(id);
            ids.push(id);
        }
        return {
            stays: await settle(bench.motorRecord(stays)),
            oldest: await settle(bench.motorRecord(ids[0])),
            oldestAgain: await settle(bench.detachController(ids[0])),
            lastDropped: await settle(bench.motorRecord(ids[2])),
            firstKept: await settle(bench.motorRecord(ids[3])),
            latest: await settle(bench.motorRecord(ids[ids.length - 1])),
            neverGiven: await settle(bench.motorRecord(ids[ids.length - 1] + 1)),
            staysDetached: await settle(bench.detachController(stays)),
            oldestId: ids[0],
        };
    )", 60s);
    ASSERT_TRUE(result.ok) << result.text;
    const auto& r = result.value;
    // A field of one settled call, null when it has none.
    auto field = [&](const char* call, const char* name) {
        // if_object and if_contains give null instead of throwing, so a call that settled in an
        // unexpected way shows up as a failed comparison.
        const auto* settled = r.at(call).if_object();
        const auto* value = settled ? settled->if_contains(name) : nullptr;
        return value ? *value : host::Value(nullptr);
    };
    auto oldest = std::to_string(r.at("oldestId").to_number<int>());
    EXPECT_EQ(r.at("stays"), host::Value({{"ok", "record"}})) << result.text;
    EXPECT_EQ(r.at("firstKept"), host::Value({{"ok", "record"}})) << result.text;
    EXPECT_EQ(r.at("latest"), host::Value({{"ok", "record"}})) << result.text;
    EXPECT_EQ(r.at("staysDetached"), host::Value({{"ok", true}})) << result.text;
    // Both ends of the dropped range are tried, the first cycle and the third, so a limit that is
    // off by one shows.
    for (const char* dropped : {"oldest", "lastDropped"}) {
        SCOPED_TRACE(dropped);
        EXPECT_EQ(field(dropped, "code"), "Unknown controller") << result.text;
        EXPECT_NE(host::toJSONText(field(dropped, "message")).find("only the last " + std::to_string(kept) + " detached"),
                  std::string::npos) << result.text;
    }
    // The record is gone, yet detaching again is still answered as a repeat and not as an unknown
    // id.
    EXPECT_EQ(field("oldestAgain", "message"), host::Value("the virtual controller " + oldest + " is already detached"));
    EXPECT_EQ(field("neverGiven", "code"), "Unknown controller");
    EXPECT_NE(host::toJSONText(field("neverGiven", "message")).find("no virtual controller has the id"), std::string::npos)
        << result.text;
    // Every controller is detached now: only the records kept are held, however long the run was.
    EXPECT_EQ(controllers.recordsHeld(), kept);
}

TEST_F(TestBenchTest, TheHapticRecordPairsEachEventsStartAndEndOnTheScriptsClock)
{
    auto output = HapticDevice::output(); // the tee: trace and record
    // All three times are taken from this one reading, so the distance between them is exact
    // however slowly the test runs.
    auto now = std::chrono::steady_clock::now();
    output->apply({HapticChange::Kind::Start, now - 30ms, 9001, "HapticContinuous", 0.75f, 0.25f, 0.02});
    output->apply({HapticChange::Kind::Start, now - 20ms, 9002, "HapticTransient", 1.0f, 0.5f, 0});
    // Ends 9001 after 9002 has started. Pairing an end with the latest start would close the wrong
    // event, so the match has to go by the number. From -30 ms to -10 ms it lasted 20 ms.
    output->apply({HapticChange::Kind::End, now - 10ms, 9001, "HapticContinuous", 0.75f, 0.25f, 0.02});
    // slice(-2) takes just the two events applied above, as the record belongs to the process and
    // may hold earlier ones. Times are rounded to whole milliseconds so the length can be compared
    // exactly.
    auto result = m_harness.evalAsync(R"(
        var now = performance.now();
        var played = (await host.modules.TestBench.hapticRecord()).slice(-2);
        return played.map(function (e) {
            return [e.eventType, e.intensity, e.sharpness, Math.round(now - e.start), e.end === null ? null : Math.round(e.end - e.start)];
        });
    )");
    ASSERT_TRUE(result.ok) << result.text;
    ASSERT_EQ(result.value.as_array().size(), 2u) << result.text;
    EXPECT_EQ(result.value.at(0).at(0), "HapticContinuous");
    EXPECT_EQ(result.value.at(0).at(1), 0.75);
    EXPECT_EQ(result.value.at(0).at(2), 0.25);
    EXPECT_GE(result.value.at(0).at(3).to_number<double>(), 30); // started 30 ms before `now` (or more, under load)
    // Exact, unlike the age above, since it depends only on the two given times and not on when
    // the script ran.
    EXPECT_EQ(result.value.at(0).at(4), 20);
    EXPECT_EQ(result.value.at(1).at(0), "HapticTransient");
    EXPECT_EQ(result.value.at(1).at(4), nullptr); // still playing
}

// What plays on a bench controller's motors: the events felt, read back by
// its id with the levels each asks of the motors, and its trace lines under
// the same id. Time is a clock the test steps.
TEST_F(TestBenchTest, AControllersRecordAndTraceGoByTheIdTheBenchGave)
{
    // A temporary file that vanishes when it is closed; the trace writes to it and the test reads
    // it back through the same handle.
    std::FILE* trace = std::tmpfile();
    ASSERT_NE(trace, nullptr);
    HapticTraceOutput::setProcessTrace(trace);
    ControllerEvents events;
    // A controller the bench did not attach takes a number of the layer's first.
    VirtualGamepad other({.name = std::string("Other Pad")});
    // Waiting here makes sure the other pad has its number before the bench attaches its own, so
    // the two numberings would differ if the bench kept a separate count.
    ASSERT_TRUE(events.waitFor("connect Other Pad"));
    auto attached = m_harness.evalAsync("return await host.modules.TestBench.attachController({name: 'Felt Pad'})");
    ASSERT_TRUE(attached.ok) << attached.text;
    const int id = static_cast<int>(attached.value.to_number<double>());
    ASSERT_TRUE(events.waitFor("connect Felt Pad"));
    // The script gives only an id, so the layer's object is found by its vendor name.
    std::shared_ptr<GCController> controller;
    for (auto& c : GCController::controllers())
        if (c->vendorName() == "Felt Pad")
            controller = c;
    ASSERT_TRUE(controller && controller->haptics());
    // The layer's number and the bench's id must be the same, because the trace names its source
    // by the number and scripts ask for records by the id.
    EXPECT_EQ(controller->number(), id);

    auto clock = std::make_shared<ManualHapticClock>();
    // Set before the engine is created, so the engine runs on the stepped clock and not on real
    // time.
    controller->haptics()->setEngineOptions({.clock = clock});
    auto engine = controller->haptics()->createEngineWithLocality(GCHapticsLocalityDefault);
    ASSERT_TRUE(engine && engine->startAndReturnError(nullptr));
    // The continuous event lasts from 0 to 0.1 s and the transient starts at 0.05 s, inside it.
    // The overlap is what separates the levels one event asks for from the levels the motors are
    // left at.
    auto pattern = CHHapticPattern::initWithEvents(
        {CHHapticEvent("HapticContinuous", {{"HapticIntensity", 0.8f}, {"HapticSharpness", 0.25f}}, 0, 0.1),
         CHHapticEvent("HapticTransient", {{"HapticIntensity", 0.5f}, {"HapticSharpness", 1.0f}}, 0.05, 0),
         CHHapticEvent("AudioContinuous", {}, 0, 0.1)},
        {}, nullptr);
    auto player = engine->createPlayerWithPattern(pattern, nullptr);
    ASSERT_TRUE(player && player->startAtTime(0, nullptr));
    // One step well past the pattern's 0.1 s, so both starts and both ends have happened before
    // anything is read.
    clock->advance(1);
    // Released while the trace is still connected, so a line written on the way out would land in
    // the file and be compared with the expected steps.
    engine.reset();
    // Disconnected before the file is rewound and later closed: nothing may write to it from here
    // on.
    HapticTraceOutput::setProcessTrace(nullptr);

    auto result = m_harness.evalAsync("var bench = host.modules.TestBench;\n"
                                      "return {felt: await bench.hapticRecord(" + std::to_string(id) + "),"
                                      " device: await bench.hapticRecord()};");
    ASSERT_TRUE(result.ok) << result.text;
    const auto& felt = result.value.at("felt").as_array();
    ASSERT_EQ(felt.size(), 2u) << result.text; // the audio event is not felt
    struct Expected {
        const char* type;
        double intensity, sharpness, heavy, light;
    };
    // These are the levels each event asks for by itself. The transient has heavy 0 although the
    // continuous event holds the heavy motor at 0.8 at that moment; the combined levels are
    // checked in the trace further down.
    const Expected expected[] = {{"HapticContinuous", 0.8, 0.25, 0.8, 0.4}, {"HapticTransient", 0.5, 1, 0, 0.5}};
    for (std::size_t i = 0; i < felt.size(); ++i) {
        SCOPED_TRACE(expected[i].type);
        EXPECT_EQ(felt[i].at("eventType"), expected[i].type);
        // Intensity and sharpness start as floats and come back as doubles, where 0.8f is about
        // 0.80000001, hence a tolerance instead of equality.
        EXPECT_NEAR(felt[i].at("intensity").to_number<double>(), expected[i].intensity, 1e-6);
        EXPECT_NEAR(felt[i].at("sharpness").to_number<double>(), expected[i].sharpness, 1e-6);
        EXPECT_NEAR(felt[i].at("heavy").to_number<double>(), expected[i].heavy, 1e-6);
        EXPECT_NEAR(felt[i].at("light").to_number<double>(), expected[i].light, 1e-6);
        // The record is in milliseconds and the pattern in seconds: 0.1 s becomes 100, and the
        // transient's fixed length is scaled by 1000.
        EXPECT_NEAR(felt[i].at("end").to_number<double>() - felt[i].at("start").to_number<double>(),
                    i == 0 ? 100 : 1000 * kTransientDuration, 1e-3);
    }
    // The device's record has none of it, and its events have no motor levels.
    for (const auto& event : result.value.at("device").as_array()) {
        EXPECT_FALSE(event.as_object().contains("heavy")) << result.text;
        // The pair 0.8 and 0.25 picks out the continuous event played above; the device's record
        // may contain other events from the same process.
        bool ours = std::abs(event.at("intensity").to_number<double>() - 0.8) < 1e-6 &&
                    std::abs(event.at("sharpness").to_number<double>() - 0.25) < 1e-6;
        EXPECT_FALSE(ours) << result.text;
    }

    // The trace: the controller's changes under its id, each with the levels it left.
    std::rewind(trace);
    std::vector<std::string> steps;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, trace)) {
        auto line = HapticTraceOutput::parseLine(buffer);
        ASSERT_TRUE(line) << buffer;
        // Every line must carry this source, so a line from the other pad or from the device would
        // fail here.
        EXPECT_EQ(line->source, "controller" + std::to_string(id));
        char step[64];
        // A missing level prints as -1.000, which no expected step contains, so a line without
        // levels fails the comparison below.
        std::snprintf(step, sizeof step, "%s %s %.3f %.3f", line->eventType.c_str(),
                      line->kind == HapticChange::Kind::Start ? "start" : "end", line->heavy.value_or(-1),
                      line->light.value_or(-1));
        steps.push_back(step);
    }
    std::fclose(trace);
    // While both events play, the motors are left at the greater of the levels asked: light is 0.5
    // from 0.4 and 0.5, not their sum 0.9, and heavy stays 0.8. When the transient ends light
    // falls back to 0.4, and the last end leaves both at 0.
    const std::vector<std::string> expectedSteps = {
        "HapticContinuous start 0.800 0.400", "HapticTransient start 0.800 0.500",
        "HapticTransient end 0.800 0.400", "HapticContinuous end 0.000 0.000"};
    EXPECT_EQ(steps, expectedSteps);

    auto detached = m_harness.evalAsync("return await host.modules.TestBench.detachController(" + std::to_string(id) + ")");
    ASSERT_TRUE(detached.ok) << detached.text;
}

// The bench opens what a real launch opens and refuses the rest the same
// way: the scheme compared without regard to case, the refusal naming the
// scheme and nothing else of the URL.
TEST_F(TestBenchTest, AnOpenedURLReachesTheApplicationDelegateOnlyWhenTheAppDeclaresItsScheme)
{
    // Lives until the end of the test, so the declared scheme is in force for every row.
    DeclaredSchemes schemes;
    auto application = std::make_shared<UIApplication>();
    auto delegate = std::make_shared<RecordingDelegate>();
    application->setDelegate(delegate);
    application->finishLaunchingWithOptions(nullptr);
    UIApplication::setSharedApplication(application);
    struct Case {
        const char* url;
        const char* refusedScheme; // null: opened
    };
    // "brivanax" begins with the declared scheme, so comparing only a prefix would open it. The
    // https row has a query string, which makes any copying of the URL into the message visible.
    const Case cases[] = {
        {"brivana://bench/open?x=1", nullptr},
        {"BRIVANA://UPPER", nullptr},
        {"https://example.test/private?token=s3cret", "https"},
        {"javascript:alert(1)", "javascript"},
        {"file:///etc/passwd", "file"},
        {"brivanax://near-miss", "brivanax"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Cleared for each row, so an earlier opened URL cannot satisfy or spoil a later one.
        delegate->opened.clear();
        // The URL becomes a quoted and escaped script string through its JSON text, so its
        // characters cannot change the script around it.
        auto result = m_harness.evalAsync(std::string("return await host.modules.TestBench.openURL(") +
                                          host::toJSONText(host::Value(c.url)) + ")");
        if (!c.refusedScheme) {
            ASSERT_TRUE(result.ok) << result.text;
            EXPECT_EQ(delegate->opened, std::vector<std::string>{c.url});
            continue;
        }
        ASSERT_FALSE(result.ok) << result.text;
        EXPECT_EQ(result.value.at("code"), testbench::TestBench::kURLRefused) << result.text;
        auto message = std::string(result.value.at("message").as_string());
        EXPECT_NE(message.find(std::string("\"") + c.refusedScheme + "\""), std::string::npos) << message;
        // Everything after the scheme and its colon: for "javascript:alert(1)" that skips 10 + 1
        // characters and leaves "alert(1)".
        std::string rest = std::string(c.url).substr(std::string(c.refusedScheme).size() + 1);
        EXPECT_EQ(message.find(rest), std::string::npos) << "the URL's text is not repeated: " << message;
        EXPECT_TRUE(delegate->opened.empty());
    }
    // The shared application is process-wide, so it is taken away again before the next test.
    UIApplication::setSharedApplication(nullptr);
}

// The script's clock starts with the script host, before the bundle loads,
// and the records are read on that same clock. ctest runs every test in a
// process of its own, so this host is the first of its process.
TEST(TestBenchClock, RecordsAndPerformanceNowShareOneOriginTakenBeforeTheBundle)
{
    // This test does without the fixture, so it has to do the registration itself, before it
    // builds the harness.
    testbench::TestBench::registerModule();
    testbench::DeviceHapticRecord::install();
    // Busy for 50 ms at the bundle's first line, without asking the clock.
    testsupport::ScriptHarness harness("var begun = Date.now(); while (Date.now() - begun < 50) {}\n");
    // Played before the script's first performance.now().
    HapticDevice::output()->apply(
        {HapticChange::Kind::Start, std::chrono::steady_clock::now(), 9101, "HapticTransient", 1.0f, 0.125f, 0});
    // Sharpness 0.125 marks the event played above and is exact as a float and as a double, so ===
    // finds it. The clock is read after the record, so start cannot be later than now.
    auto result = harness.evalAsync(R"(
        var played = (await host.modules.TestBench.hapticRecord()).filter(function (e) { return e.sharpness === 0.125; });
        var now = performance.now();
        return {start: played[played.length - 1].start, now: now};
    )");
    ASSERT_TRUE(result.ok) << result.text;
    double start = result.value.at("start").to_number<double>();
    double now = result.value.at("now").to_number<double>();
    // If the origin were taken at the first performance.now(), that call would give about 0
    // instead of at least 50.
    EXPECT_GE(now, 50) << "the bundle's busy wait came after the origin";
    // For the same reason a late origin would make this negative, as the event was played before
    // the script first asked for the time.
    EXPECT_GE(start, 0);
    EXPECT_LE(start, now);
}

// A new run of the script (a reload): a controller still attached stays
// readable with its records emptied, one detached before it is refused as of an earlier run, and
// what the new run attaches reads as usual.
TEST_F(TestBenchTest, ANewRunReadsOnlyControllersAttachedNowOrSinceItStarted)
{
    // Leaves one controller attached and one detached, both from before the new run; their ids are
    // carried over into the second script.
    auto before = m_harness.evalAsync(R"(
        var bench = host.modules.TestBench;
        var stays = await bench.attachController({name: 'Stays'});
        var goes = await bench.attachController({name: 'Goes'});
        await bench.detachController(goes);
        return {stays: stays, goes: goes};
    )");
    ASSERT_TRUE(before.ok) << before.text;
    const std::string stays = std::to_string(before.value.at("stays").to_number<int>());
    // Something felt on the one that stays, so that emptying its records shows.
    std::shared_ptr<GCController> controller;
    for (auto& c : GCController::controllers())
        if (c->vendorName() == "Stays")
            controller = c;
    ASSERT_TRUE(controller && controller->haptics());
    // A stepped clock again, so the transient is over after one advance and no real time has to
    // pass.
    auto clock = std::make_shared<ManualHapticClock>();
    controller->haptics()->setEngineOptions({.clock = clock});
    auto engine = controller->haptics()->createEngineWithLocality(GCHapticsLocalityDefault);
    ASSERT_TRUE(engine && engine->startAndReturnError(nullptr));
    auto player = engine->createPlayerWithPattern(
        CHHapticPattern::initWithEvents({CHHapticEvent("HapticTransient", {{"HapticIntensity", 0.5f}}, 0, 0)}, {}, nullptr), nullptr);
    ASSERT_TRUE(player && player->startAtTime(0, nullptr));
    clock->advance(1);
    engine.reset();
    auto felt = m_harness.evalAsync("var bench = host.modules.TestBench;\n"
                                    "return [(await bench.hapticRecord(" + stays + ")).length, (await bench.motorRecord(" + stays + ")).length];");
    ASSERT_TRUE(felt.ok) << felt.text;
    // Confirms there is something to empty: one felt event and at least one motor change. Without
    // this, the empty records expected later would prove nothing.
    ASSERT_EQ(felt.value.at(0), 1) << felt.text;
    ASSERT_GT(felt.value.at(1).to_number<int>(), 0) << felt.text;

    // Called directly in place of a real reload. The harness keeps its script host, so only the
    // controllers' side of a new run is tried.
    testbench::VirtualControllers::shared().startNewRun();
    // settle turns each outcome into text: "record of 0" for an empty record, or the code and
    // message of a rejection. Both records of each old controller are asked for, motor and haptic,
    // since the two calls must agree on which ids they refuse. The controllers still attached are
    // detached at the end.
    auto after = m_harness.evalAsync(R"(
        var bench = host.modules.TestBench;
        var settle = function (p) { return p.then(function (v) { return Array.isArray(v) ? 'record of ' + v.length : v; },
                                                  function (e) { return e.code + ': ' + e.message; }); };
        var fresh = await bench.attachController({name: 'Fresh'});
        var out = {
            stays: await settle(bench.motorRecord()" + std::to_string(before.value.at("stays").to_number<int>()) + R"()),
            goes: await settle(bench.motorRecord()" + std::to_string(before.value.at("goes").to_number<int>()) + R"()),
            goesFelt: await settle(bench.hapticRecord()" + std::to_string(before.value.at("goes").to_number<int>()) + R"()),
            staysFelt: await settle(bench.hapticRecord()" + stays + R"()),
            fresh: await settle(bench.motorRecord(fresh)),
        };
        await bench.detachController(fresh);
        await bench.detachController()" + std::to_string(before.value.at("stays").to_number<int>()) + R"();
        return out;
    )");
    ASSERT_TRUE(after.ok) << after.text;
    // Only the beginning of the refusal is fixed, so the message may go on after it. It must name
    // the earlier run and not call the id unknown in general.
    const std::string earlier = "Unknown controller: the virtual controller " +
                                std::to_string(before.value.at("goes").to_number<int>()) + " was detached before the script was reloaded";
    // This controller had motor changes a moment ago, so 0 shows that the new run emptied them
    // while keeping the id readable.
    EXPECT_EQ(after.value.at("stays"), "record of 0") << after.text;
    EXPECT_EQ(after.value.at("staysFelt"), "record of 0") << after.text;
    EXPECT_EQ(after.value.at("fresh"), "record of 0") << after.text;
    EXPECT_TRUE(std::string(after.value.at("goes").as_string()).starts_with(earlier)) << after.text;
    EXPECT_TRUE(std::string(after.value.at("goesFelt").as_string()).starts_with(earlier)) << after.text;
}

/*
 * Starts a script host on small bundles, broken and good, then drives the bundle reader directly
 * around the edges of its chunks. The host tests go through load, which writes the bundle to a
 * temporary folder, runs the main run loop until a success or failure notification arrives, and
 * returns what was seen. The chunk test calls readBundle without a host, so it can check decoded
 * text, error offsets and cancellation. Folder names carry the process id, which keeps concurrent
 * test processes apart; calls to load within one process share a path and must not overlap.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "NSNotificationCenter.h"
#include "BundleLoader.h"
#include "RunLoop.h"
#include "ScriptHost.h"

namespace {

// Both flags stay false when neither notification came before the wait ran out.
struct LoadOutcome {
    bool failed = false;
    bool loaded = false;
    std::vector<std::string> errors;
};

// Starts a host on `bundle` (or on no bundle) and waits for its load notification.
LoadOutcome load(const std::optional<std::string>& bundle)
{
    auto folder = std::filesystem::temp_directory_path() / ("brivana-load-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::optional<std::filesystem::path> url;
    if (bundle) {
        url = folder / "main.jsbundle";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the host starts.
        std::ofstream(*url, std::ios::binary) << *bundle;
    }
    LoadOutcome outcome;
    std::mutex mutex;
    // Only the address matters: it identifies both observers, so one removeObserver call drops
    // them together.
    int token;
    auto& center = NSNotificationCenter::defaultCenter();
    center.addObserver(&token, scripthost::kJavaScriptDidFailToLoadNotification, [&](const NSNotification&) { outcome.failed = true; });
    center.addObserver(&token, scripthost::kJavaScriptDidLoadNotification, [&](const NSNotification&) { outcome.loaded = true; });
    {
        // The console callback holds references to outcome and mutex, so the host lives in this
        // inner scope and is destroyed before outcome is returned and the folder removed.
        scripthost::ScriptHost::Options options;
        options.bundleURL = url;
        options.console = [&](const std::string& level, const std::string& text) {
            std::lock_guard lock(mutex);
            if (level == "error")
                outcome.errors.push_back(text);
        };
        scripthost::ScriptHost host(std::move(options));
        host.start();
        // The time limit turns a missing notification into a failed expectation instead of a hang.
        RunLoop::main().runUntilCondition([&] { return outcome.failed || outcome.loaded; }, std::chrono::seconds(20));
    }
    center.removeObserver(&token);
    std::filesystem::remove_all(folder);
    return outcome;
}

} // namespace

TEST(BundleLoad, BrokenBundlesPostTheLoadFailureWithAClearReport)
{
    struct Case {
        std::optional<std::string> bundle;
        const char* report;
    };
    // Reports are matched as substrings, so "SyntaxError" is enough without the engine's wording.
    // The offset counts bytes from zero: "var a = '" fills 0 to 8, so the bad sequence starts at
    // 9.
    const Case cases[] = {
        {std::nullopt, "there is no main.jsbundle in the application bundle"},
        {std::string(""), "main.jsbundle is empty"},
        {std::string("var a = '\xC3\x28';"), "main.jsbundle is not valid UTF-8 (first bad byte at offset 9)"},
        {std::string("throw new Error('at load');"), "main.jsbundle threw while loading: Error: at load"},
        {std::string("var a = 1;\n  this is not javascript"), "main.jsbundle threw while loading: SyntaxError"},
    };
    for (const auto& c : cases) {
        auto outcome = load(c.bundle);
        EXPECT_TRUE(outcome.failed) << c.report;
        EXPECT_FALSE(outcome.loaded) << c.report;
        // Must stop the test here, since front() on an empty vector is undefined.
        ASSERT_FALSE(outcome.errors.empty()) << c.report;
        EXPECT_NE(outcome.errors.front().find(std::string("Failed to load the script bundle: ") + c.report), std::string::npos)
            << outcome.errors.front();
    }
    // A syntax error says where (the engine gives its line, not its column).
    auto syntax = load(std::string("var a = 1;\n  this is not javascript"));
    ASSERT_FALSE(syntax.errors.empty());
    EXPECT_NE(syntax.errors.front().find("at main.jsbundle:2"), std::string::npos) << syntax.errors.front();
}

TEST(BundleLoad, AGoodBundlePostsTheLoadNotification)
{
    auto outcome = load(std::string("var x = 1;"));
    EXPECT_TRUE(outcome.loaded);
    EXPECT_FALSE(outcome.failed);
    EXPECT_TRUE(outcome.errors.empty());
}

// The bundle is read and decoded a chunk at a time: what a chunk's end cuts
// in two decodes as a whole, a bad byte is placed in the file, and a read
// that is cancelled stops at its next chunk.
TEST(BundleLoad, ABundleIsReadAChunkAtATimeAndCanBeCancelledBetweenChunks)
{
    auto folder = std::filesystem::temp_directory_path() / ("brivana-chunks-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto url = folder / "main.jsbundle";
    // The offsets written out below fix this at 1048576 (1048579 is edge + 3), so changing the
    // chunk size means changing them too.
    const std::size_t edge = scripthost::kReadChunk;
    const std::string euro = "\xE2\x82\xAC";      // U+20AC, three bytes
    const std::string clef = "\xF0\x9D\x84\x9E";  // U+1D11E, four bytes
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string source; // empty: fails
        const char* why;
    };
    // With edge - 1 spaces, one byte of the euro sign ends the first chunk and two open the next.
    // A broken sequence is reported at its first byte, so the one starting at edge - 1 gives
    // 1048575 although the byte that breaks it lies in the second chunk.
    const Case cases[] = {
        {"three bytes across the edge", std::string(edge - 1, ' ') + euro, std::u16string(edge - 1, u' ') + u"\u20AC", ""},
        {"four bytes across the edge", std::string(edge - 2, ' ') + clef + "1", std::u16string(edge - 2, u' ') + u"\U0001D11E1", ""},
        {"a bad byte after the edge", std::string(edge + 3, ' ') + "\xC3\x28", u"",
         "not valid UTF-8 (first bad byte at offset 1048579)"},
        {"a sequence the edge cuts and a bad byte ends", std::string(edge - 1, ' ') + "\xE2\x28\xAC", u"",
         "not valid UTF-8 (first bad byte at offset 1048575)"},
        {"a sequence the file's end cuts", std::string(edge, 'x') + "\xE2\x82", u"", "not valid UTF-8 (first bad byte at offset 1048576)"},
        {"white space over two chunks", std::string(edge + 10, '\n'), u"", "main.jsbundle is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(url, std::ios::binary | std::ios::trunc) << c.bytes;
        auto read = scripthost::readBundle(url);
        if (c.source.empty()) {
            auto* error = std::get_if<scripthost::BundleError>(&read);
            ASSERT_TRUE(error);
            EXPECT_NE(error->why.find(c.why), std::string::npos) << error->why;
        } else {
            ASSERT_TRUE(std::holds_alternative<scripthost::Bundle>(read)) << std::get<scripthost::BundleError>(read).why;
            // Compared inside EXPECT_TRUE, so a mismatch does not print a million characters.
            EXPECT_TRUE(std::get<scripthost::Bundle>(read).source == c.source);
        }
    }

    std::ofstream(url, std::ios::binary | std::ios::trunc) << std::string(4 * edge, 'x');
    int asked = 0;
    // The first question answers false and lets a chunk through; the second answers true, with
    // three of the four chunks still unread.
    auto read = scripthost::readBundle(url, [&] { return ++asked == 2; });
    auto* error = std::get_if<scripthost::BundleError>(&read);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->cancelled);
    EXPECT_EQ(asked, 2); // one chunk read, then no more
    std::filesystem::remove_all(folder);
}

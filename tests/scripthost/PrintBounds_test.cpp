// What one console call prints is bounded whatever the value: runs of holes
// are one entry, arrays, typed arrays and objects show their first 100
// entries, strings inside a value their first 10,000 characters, and the
// line 1 MiB of UTF-8; each cut says how much more there was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ScriptHarness.h"
#include "UnderThreadSanitizer.h"

using testsupport::ScriptHarness;

namespace {

// FIXME: under ThreadSanitizer printing Array(100000) outlasted the 120 s
// deadline of one evaluation, as other long loops in the engine do there;
// not a concurrency case, so these run in the plain and ASan builds only.
#ifdef BRIVANA_UNDER_TSAN
#define SKIP_UNDER_TSAN() GTEST_SKIP() << "not run under ThreadSanitizer"
#else
#define SKIP_UNDER_TSAN() (void)0
#endif

constexpr int kItems = 100;
constexpr std::size_t kStringLength = 10000;
constexpr std::size_t kLineBytes = 1024 * 1024;

// Far past the cap; a million keys takes the engine seconds to make.
constexpr int kManyKeys = 200000;

std::string list(int count, const std::function<std::string(int)>& item)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? ", " : "") + item(i);
    return text;
}

std::string repeat(const std::string& piece, std::size_t count)
{
    std::string text;
    text.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

// Prints `args` with console.log and answers the line.
std::string printed(ScriptHarness& harness, const std::string& args)
{
    auto before = harness.console().size();
    auto r = harness.eval("console.log(" + args + ")", std::chrono::seconds(120));
    EXPECT_TRUE(r.ok) << args << ": " << r.text;
    auto lines = harness.console();
    return lines.size() == before + 1 ? lines.back().text : "<no single line>";
}

// Long lines are compared without printing them whole.
void expectPrinted(const std::string& args, const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return;
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    ADD_FAILURE() << "console.log(" << args << ") printed " << actual.size() << " bytes, expected " << expected.size()
                  << "; they differ at byte " << at << ": \"" << actual.substr(at > 40 ? at - 40 : 0, 120)
                  << "\" instead of \"" << expected.substr(at > 40 ? at - 40 : 0, 120) << "\"";
}

} // namespace

TEST(PrintBounds, HolesLongMembersAndLongLinesAreShortened)
{
    SKIP_UNDER_TSAN();
    ScriptHarness harness;
    auto numbers = [](int i) { return std::to_string(i); };
    struct Case {
        std::string args;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // Values as before.
        {"{a: [1, 'x'], b: null}", R"({"a": [1, "x"], "b": null})"},
        {"[]", "[]"},
        {"[undefined, null, , ]", "[undefined, null, <1 empty item>]"},
        {"'x'.repeat(10001)", repeat("x", 10001)},
        // Runs of holes.
        {"[1, , , 4]", "[1, <2 empty items>, 4]"},
        {"[, 'a']", R"([<1 empty item>, "a"])"},
        {"Array(3)", "[<3 empty items>]"},
        {"Array(1e7)", "[<10000000 empty items>]"},
        {"Array(2 ** 32 - 1)", "[<4294967295 empty items>]"},
        {"(() => { const a = []; a[2 ** 32 - 2] = 'last'; return a; })()", R"([<4294967294 empty items>, "last"])"},
        {"(() => { const a = [1]; a[300000] = 2; a.name = 'x'; return a; })()", "[1, <299999 empty items>, 2]"},
        // Entries past the first 100; a run of holes is one entry.
        {"Array.from({length: 100}, (_, i) => i)", "[" + list(kItems, numbers) + "]"},
        {"Array.from({length: 101}, (_, i) => i)", "[" + list(kItems, numbers) + ", … 1 more item]"},
        {"(() => { const a = []; for (let i = 0; i < 300; i += 2) a[i] = i; return a; })()",
         "[" + list(kItems, [](int i) { return i % 2 ? std::string("<1 empty item>") : std::to_string(i); }) +
             ", … 199 more items]"},
        // Typed arrays.
        {"new Int16Array([1, -2])", "Int16Array(2) [1, -2]"},
        {"new Float64Array(0)", "Float64Array(0) []"},
        {"new Uint8Array(1e8)", "Uint8Array(100000000) [" + list(kItems, [](int) { return std::string("0"); }) +
                                    ", … 99999900 more items]"},
        // Objects.
        {"Object.fromEntries(Array.from({length: 100}, (_, i) => ['k' + i, i]))",
         "{" + list(kItems, [](int i) { return "\"k" + std::to_string(i) + "\": " + std::to_string(i); }) + "}"},
        {"Object.fromEntries(Array.from({length: 101}, (_, i) => ['k' + i, i]))",
         "{" + list(kItems, [](int i) { return "\"k" + std::to_string(i) + "\": " + std::to_string(i); }) +
             ", … 1 more key}"},
        {"(() => { const o = {}; for (let i = 0; i < " + std::to_string(kManyKeys) + "; ++i) o['k' + i] = i; return o; })()",
         "{" + list(kItems, [](int i) { return "\"k" + std::to_string(i) + "\": " + std::to_string(i); }) + ", … " +
             std::to_string(kManyKeys - kItems) + " more keys}"},
        // Strings inside a value, and keys.
        {"['x'.repeat(10000)]", "[\"" + repeat("x", kStringLength) + "\"]"},
        {"['x'.repeat(10001)]", "[\"" + repeat("x", kStringLength) + "\"… 1 more character]"},
        {"['x'.repeat(2 ** 26)]", "[\"" + repeat("x", kStringLength) + "\"… 67098864 more characters]"},
        {"['x'.repeat(9999) + '\\u{1F600}']", "[\"" + repeat("x", 9999) + "\"… 2 more characters]"},
        {"{['k'.repeat(20000)]: 1}", "{\"" + repeat("k", kStringLength) + "\"… 10000 more characters: 1}"},
        // The line, in bytes of UTF-8, over all arguments.
        {"'y'.repeat(2 ** 24)", repeat("y", kLineBytes) + "… 15728640 more characters"},
        {"'ab', 'y'.repeat(2 ** 21)", "ab " + repeat("y", kLineBytes - 3) + "… 1048579 more characters"},
        {"'\\u00e9'.repeat(2 ** 20)", repeat("\u00e9", kLineBytes / 2) + "… 524288 more characters"},
        {"'\\u{1F600}'.repeat(2 ** 19)", repeat("\U0001F600", kLineBytes / 4) + "… 524288 more characters"},
    };
    for (const auto& c : cases)
        expectPrinted(c.args, printed(harness, c.args), c.expected);
}

TEST(PrintBounds, ManySmallMembersFillOneLineAtMost)
{
    SKIP_UNDER_TSAN();
    ScriptHarness harness;
    // 100 x 100 x 100 strings of 10 characters: 14 MB in full.
    const std::string args = "Array.from({length: 100}, () => Array.from({length: 100}, () => Array(100).fill('abcdefghij')))";
    auto line = printed(harness, args);
    EXPECT_EQ(line.rfind("[[[\"abcdefghij\", ", 0), 0u) << line.substr(0, 100);
    EXPECT_LE(line.size(), kLineBytes + 100);
    EXPECT_NE(line.find(" more item"), std::string::npos) << line.substr(line.size() > 100 ? line.size() - 100 : 0);
}

TEST(PrintBounds, UncaughtExceptionsAreReportedWithinTheSameBounds)
{
    SKIP_UNDER_TSAN();
    ScriptHarness harness;
    auto r = harness.eval("setTimeout(() => { throw Array(2 ** 32 - 1); }, 0); Promise.reject(new Uint8Array(1e8)); 0");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_TRUE(harness.waitForConsole("Uncaught [<4294967295 empty items>]"));
    EXPECT_TRUE(harness.waitForConsole("Unhandled promise rejection: Uint8Array(100000000) [0, 0, "));
}

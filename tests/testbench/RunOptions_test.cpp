// The host's command line: what turns the run mode on, what stays for the
// application loop, and what is refused.
#include <gtest/gtest.h>

#include "RunOptions.h"

using testbench::parseRunOptions;
using testbench::RunOptions;
using testbench::UsageError;

// Each row is a whole command line with the fields expected from it. The program name comes first
// because the parser hands it back at the front of arguments, ahead of whatever it did not take as
// an option.
TEST(RunOptions, AcceptedCommandLines)
{
    struct Case {
        std::vector<std::string> argv;
        // Unset means the row is no run of a bundle: runMode() is expected to be true exactly when
        // this holds a value.
        std::optional<std::string> bundle;
        // An unset limit is compared as unset, so a parser that filled in a default number would
        // fail the row.
        std::optional<double> timeLimit;
        bool keepGoing;
        std::vector<std::string> left; // after argv[0]
    };
    // Both spellings of a value, "--bundle t.js" and "--bundle=dir/t.js", have to give the same
    // kind of result. 86400 is the largest limit tried here and 86400.5 is refused in the next
    // test, so the upper bound itself is allowed. Leading zeros do not mean octal: "007.50" is
    // 7.5. The fractions used are exact in binary, which is why plain equality is enough below.
    const Case cases[] = {
        {{"Brivana"}, {}, {}, false, {}},
        {{"Brivana", "brivana://a", "https://b/c"}, {}, {}, false, {"brivana://a", "https://b/c"}},
        {{"Brivana", "--bundle", "t.js"}, "t.js", {}, false, {}},
        {{"Brivana", "--bundle=dir/t.js", "--time-limit=2.5", "--keep-going"}, "dir/t.js", 2.5, true, {}},
        {{"Brivana", "brivana://x", "--bundle", "t.js", "--time-limit", "60", "brivana://y"}, "t.js", 60, false,
         {"brivana://x", "brivana://y"}},
        // After "--" nothing is an option.
        {{"Brivana", "--bundle", "t.js", "--", "--keep-going"}, "t.js", {}, false, {"--keep-going"}},
        // Decimal seconds, in either form.
        {{"Brivana", "--bundle", "t.js", "--time-limit", "5"}, "t.js", 5, false, {}},
        {{"Brivana", "--bundle", "t.js", "--time-limit", "0.5"}, "t.js", 0.5, false, {}},
        {{"Brivana", "--bundle", "t.js", "--time-limit=90.25"}, "t.js", 90.25, false, {}},
        {{"Brivana", "--bundle", "t.js", "--time-limit", "86400"}, "t.js", 86400, false, {}},
        {{"Brivana", "--bundle", "t.js", "--time-limit", "007.50"}, "t.js", 7.5, false, {}},
    };
    for (const auto& c : cases) {
        // The rows share one loop, so a failing line says nothing about which command line was
        // parsed; the trace adds it.
        SCOPED_TRACE(testing::PrintToString(c.argv));
        auto parsed = parseRunOptions(c.argv);
        // This has to stop the test, because std::get on the wrong alternative throws. The
        // streamed std::get<UsageError> is evaluated only when the assertion fails, which is when
        // that alternative is the one held.
        ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed)) << std::get<UsageError>(parsed).message;
        auto& options = std::get<RunOptions>(parsed);
        EXPECT_EQ(options.runMode(), c.bundle.has_value());
        if (c.bundle) {
            EXPECT_EQ(options.bundle->string(), *c.bundle);
        }
        // Two optionals are equal when both are empty or when both hold equal values, so this
        // checks presence and number together.
        EXPECT_EQ(options.timeLimitSeconds, c.timeLimit);
        EXPECT_EQ(options.keepGoing, c.keepGoing);
        std::vector<std::string> expected = {"Brivana"};
        expected.insert(expected.end(), c.left.begin(), c.left.end());
        EXPECT_EQ(options.arguments, expected);
    }
}

// The message is searched for a fragment instead of being compared whole, so the text around it
// may change, but it must quote the offending word and contain no line break.
TEST(RunOptions, RefusedCommandLinesSayWhyInOneLine)
{
    struct Case {
        std::vector<std::string> argv;
        std::string says;
    };
    // Order matters in some rows. "--time-limit=5 --time-limit x" must report the repetition, not
    // the bad number, so a repeat is detected before its value is read. "1e2" would be 100 and
    // within range, so it is the notation that is refused. The port rows 80 and 65536 lie just
    // outside what the message allows, the latter by one.
    const Case cases[] = {
        {{"Brivana", "--bundel", "t.js"}, "unknown option \"--bundel\""},
        {{"Brivana", "-x"}, "unknown option \"-x\""},
        {{"Brivana", "--bundle"}, "--bundle needs the path"},
        {{"Brivana", "--bundle="}, "--bundle needs the path"},
        {{"Brivana", "--bundle", "a.js", "--bundle", "b.js"}, "given twice"},
        {{"Brivana", "--bundle", "t.js", "--time-limit"}, "--time-limit needs a number"},
        {{"Brivana", "--bundle", "t.js", "--time-limit", "0"}, "not \"0\""},
        {{"Brivana", "--bundle", "t.js", "--time-limit", "-3"}, "not \"-3\""},
        {{"Brivana", "--bundle", "t.js", "--time-limit", "10s"}, "not \"10s\""},
        {{"Brivana", "--bundle", "t.js", "--time-limit", "nan"}, "not \"nan\""},
        {{"Brivana", "--bundle", "t.js", "--time-limit", "1e9"}, "not \"1e9\""},
        // Only decimal seconds: no other notation, sign or surrounding space.
        {{"Brivana", "--bundle", "t.js", "--time-limit", "0x10"}, "not \"0x10\""},
        {{"Brivana", "--bundle", "t.js", "--time-limit", "1e-300"}, "not \"1e-300\""},
        {{"Brivana", "--bundle", "t.js", "--time-limit", "1e2"}, "not \"1e2\""},
        {{"Brivana", "--bundle", "t.js", "--time-limit", "inf"}, "not \"inf\""},
        {{"Brivana", "--bundle", "t.js", "--time-limit", "+5"}, "not \"+5\""},
        {{"Brivana", "--bundle", "t.js", "--time-limit", " 5"}, "not \" 5\""},
        {{"Brivana", "--bundle", "t.js", "--time-limit", "3 "}, "not \"3 \""},
        {{"Brivana", "--bundle", "t.js", "--time-limit", ".5"}, "not \".5\""},
        {{"Brivana", "--bundle", "t.js", "--time-limit", "5."}, "not \"5.\""},
        {{"Brivana", "--bundle", "t.js", "--time-limit", "0.0"}, "not \"0.0\""},
        {{"Brivana", "--bundle", "t.js", "--time-limit", "86400.5"}, "not \"86400.5\""},
        {{"Brivana", "--bundle", "t.js", "--time-limit", "1,5"}, "not \"1,5\""},
        {{"Brivana", "--bundle", "t.js", "--time-limit="}, "not \"\""},
        // Each option once.
        {{"Brivana", "--bundle", "t.js", "--time-limit", "5", "--time-limit", "6"}, "--time-limit is given twice"},
        {{"Brivana", "--bundle", "t.js", "--time-limit=5", "--time-limit", "x"}, "--time-limit is given twice"},
        {{"Brivana", "--bundle", "t.js", "--keep-going", "--keep-going"}, "--keep-going is given twice"},
        {{"Brivana", "--bundle=a.js", "--bundle", "b.js"}, "--bundle is given twice"},
        {{"Brivana", "--bundle", "t.js", "--keep-going=yes"}, "takes no value"},
        {{"Brivana", "--time-limit", "5"}, "--time-limit only applies to a run of --bundle"},
        {{"Brivana", "--keep-going", "brivana://a"}, "--keep-going only applies to a run of --bundle"},
        {{"Brivana", "--watch", "--bundle", "t.js", "--watch"}, "--watch is given twice"},
        {{"Brivana", "--watch=yes"}, "--watch takes no value"},
        {{"Brivana", "--help=all"}, "--help takes no value"},
        {{"Brivana", "--version=1"}, "--version takes no value"},
        // The panel's port: a number a user may listen on, once.
        {{"Brivana", "--panel=80"}, "--panel=PORT takes a port 1024...65535, not \"80\""},
        {{"Brivana", "--panel=65536"}, "not \"65536\""},
        {{"Brivana", "--panel=http"}, "not \"http\""},
        {{"Brivana", "--panel="}, "not \"\""},
        {{"Brivana", "--panel", "--panel=8080"}, "--panel is given twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.argv));
        auto parsed = parseRunOptions(c.argv);
        // Checked before std::get below, which would throw if a command line were accepted by
        // mistake.
        ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
        const auto& message = std::get<UsageError>(parsed).message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos);
    }
}

// --watch works in either mode and leaves the rest as it was.
TEST(RunOptions, WatchIsAnOptionOfEitherMode)
{
    // Here arguments is the complete expected list with the program name, unlike the left field of
    // the first table.
    struct Case {
        std::vector<std::string> argv;
        bool runMode;
        std::vector<std::string> arguments;
    };
    // In the last row --watch stands between two options that take values. It must not swallow
    // "--time-limit" as a value of its own, nor end the run mode.
    const Case cases[] = {
        {{"Brivana", "--watch"}, false, {"Brivana"}},
        {{"Brivana", "--watch", "brivana://a"}, false, {"Brivana", "brivana://a"}},
        {{"Brivana", "--bundle", "t.js", "--watch", "--time-limit", "5"}, true, {"Brivana"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.argv));
        auto parsed = parseRunOptions(c.argv);
        ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed));
        const auto& options = std::get<RunOptions>(parsed);
        EXPECT_TRUE(options.watch);
        EXPECT_EQ(options.runMode(), c.runMode);
        EXPECT_EQ(options.arguments, c.arguments);
    }
    // After "--" the same word is an ordinary argument, so the flag must stay false.
    EXPECT_FALSE(std::get<RunOptions>(parseRunOptions({"Brivana", "--", "--watch"})).watch);
}

// --help and --version answer in either mode, wherever they stand; what
// follows them is not read, what comes before still has to be right.
TEST(RunOptions, HelpAndVersionAreOptionsOfEitherMode)
{
    using Request = RunOptions::Request;
    struct Case {
        std::vector<std::string> argv;
        Request request;
    };
    // The first request met decides: "--version --help" is Version. "--time-limit 5" alone is
    // refused for want of a bundle, yet with "--help" after it the line is accepted, so that check
    // on the whole line must not come before the request is answered. In "--bundle --help" the
    // second word is the path, which leaves a normal run.
    const Case cases[] = {
        {{"Brivana", "--help"}, Request::Help},
        {{"Brivana", "--version"}, Request::Version},
        {{"Brivana", "brivana://a", "--version"}, Request::Version},
        {{"Brivana", "--bundle", "t.js", "--help"}, Request::Help},
        {{"Brivana", "--bundle=t.js", "--time-limit", "5", "--keep-going", "--version"}, Request::Version},
        {{"Brivana", "--help", "--bogus"}, Request::Help},
        {{"Brivana", "--version", "--help"}, Request::Version},
        {{"Brivana", "--time-limit", "5", "--help"}, Request::Help},
        // Not options: after "--", or a value.
        {{"Brivana", "--", "--help"}, Request::Run},
        {{"Brivana", "--bundle", "--help"}, Request::Run},
        {{"Brivana"}, Request::Run},
        {{"Brivana", "--bundle", "t.js"}, Request::Run},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.argv));
        auto parsed = parseRunOptions(c.argv);
        ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed)) << std::get<UsageError>(parsed).message;
        EXPECT_EQ(std::get<RunOptions>(parsed).request, c.request);
    }
    // The reverse of the "--help --bogus" row: the unknown option is reached first, so the error
    // wins over the request.
    auto bad = parseRunOptions({"Brivana", "--bogus", "--help"});
    ASSERT_TRUE(std::holds_alternative<UsageError>(bad));
    EXPECT_EQ(std::get<UsageError>(bad).message, "unknown option \"--bogus\"");
}

// The live panel: --panel on a free port (0), --panel=PORT on that one, in
// either mode; the launch setting BRIVANA_PANEL says the same in words.
TEST(RunOptions, ThePanelIsAskedForByOptionOrLaunchSetting)
{
    struct Case {
        std::vector<std::string> argv;
        // Unset and 0 are different answers: unset is no panel, 0 is a panel on a free port.
        // Testing the number alone would confuse them.
        std::optional<unsigned short> port;
    };
    // The port is read only from the "=" form. In "--panel --bundle t.js" the next word stays an
    // option and the port is 0. 1024 is the lowest port allowed.
    const Case cases[] = {
        {{"Brivana"}, std::nullopt},
        {{"Brivana", "--panel"}, 0},
        {{"Brivana", "--panel=8765", "brivana://a"}, 8765},
        {{"Brivana", "--bundle", "t.js", "--panel=1024"}, 1024},
        {{"Brivana", "--panel", "--bundle", "t.js"}, 0},
        {{"Brivana", "--", "--panel"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.argv));
        auto parsed = parseRunOptions(c.argv);
        ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed)) << std::get<UsageError>(parsed).message;
        EXPECT_EQ(std::get<RunOptions>(parsed).panelPort, c.port);
    }

    struct Setting {
        const char* text;
        std::optional<unsigned short> port; // when accepted
        // Needed beside port, because an accepted "off" and a refused "80" both leave port unset.
        bool accepted;
    };
    // "0" and "1" are words for off and on here, not port numbers: "0" gives no panel, while "1"
    // gives port 0, a free one. Empty text counts as off. Numbers outside the port range are
    // refused, as on the command line.
    const Setting settings[] = {
        {"", std::nullopt, true},   {"0", std::nullopt, true},  {"off", std::nullopt, true}, {"no", std::nullopt, true},
        {"1", 0, true},             {"on", 0, true},            {"yes", 0, true},            {"8765", 8765, true},
        {"80", std::nullopt, false}, {"ON ", std::nullopt, false}, {"65536", std::nullopt, false}, {"-1", std::nullopt, false},
    };
    for (const auto& s : settings) {
        SCOPED_TRACE(s.text);
        // There are three outcomes in two alternatives: an optional port, which may be empty for
        // off, or a UsageError. So the test asks first which alternative is held and only then
        // looks inside it.
        auto parsed = testbench::parsePanelSetting(s.text);
        ASSERT_EQ(std::holds_alternative<std::optional<unsigned short>>(parsed), s.accepted);
        if (s.accepted)
            EXPECT_EQ(std::get<std::optional<unsigned short>>(parsed), s.port);
        else
            EXPECT_NE(std::get<UsageError>(parsed).message.find("BRIVANA_PANEL takes on, off or a port"), std::string::npos);
    }
}

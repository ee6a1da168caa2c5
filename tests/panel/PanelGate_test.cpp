// Who may reach the panel (token, Host, Origin, path), the token itself, and
// the request rate a page is held to.
#include <gtest/gtest.h>

#include <set>

#include "PanelGate.h"
#include "PanelFeed.h"
#include "PanelLimits.h"
#include "PanelRate.h"

using namespace panel;

namespace {
// The two tokens have the same length and differ only in their last character, so neither a check
// of the length nor a comparison of the beginning can tell them apart.
const std::string kToken(48, 'a');
const std::string kOther = std::string(47, 'a') + "b";
} // namespace

TEST(PanelGate, LetsInOnlyThisPanelsHostOriginAndToken)
{
    PanelGate gate(8765, PanelToken::fromText(kToken));
    const std::string q = "?token=" + kToken;
    // The count of Host headers is separate from the host's text, so a row can give a correct name
    // that was sent twice. Rows that leave out the last fields expect no file and send one Host
    // header.
    struct Case {
        const char* what;
        std::string target, host;
        std::optional<std::string> origin;
        bool webSocket;
        int status;
        std::string file = ""; // when let in
        std::size_t hostHeaders = 1;
    };
    // Refusals differ by cause: 400 for a repeated Host even if its value is right, 403 for a
    // wrong host, origin or token, 404 for a path not served in that way. A missing Origin is
    // accepted for plain requests but refused for the socket. Most refused rows are wrong in a
    // single respect, so the status points to the check that made it.
    const Case cases[] = {
        // The page and its files hold no secret: they need no token (and
        // the page's own requests for them carry none).
        {"the page with its token", "/" + q, "127.0.0.1:8765", std::nullopt, false, 200, "index.html"},
        {"the page without it", "/", "127.0.0.1:8765", std::nullopt, false, 200, "index.html"},
        {"localhost names it too", "/", "LocalHost:8765", std::nullopt, false, 200, "index.html"},
        {"its script", "/panel.js", "127.0.0.1:8765", "http://127.0.0.1:8765", false, 200, "panel.js"},
        {"its style sheet", "/panel.css", "127.0.0.1:8765", std::nullopt, false, 200, "panel.css"},
        {"the socket", "/ws" + q, "127.0.0.1:8765", "http://localhost:8765", true, 200, ""},
        {"the socket, token among others", "/ws?a=1&token=" + kToken + "&b=2", "127.0.0.1:8765", "http://127.0.0.1:8765", true, 200},
        {"a socket without the token", "/ws", "127.0.0.1:8765", "http://127.0.0.1:8765", true, 403},
        {"a socket with a wrong token", "/ws?token=" + kOther, "127.0.0.1:8765", "http://127.0.0.1:8765", true, 403},
        {"a socket with a short token", "/ws?token=aaaa", "127.0.0.1:8765", "http://127.0.0.1:8765", true, 403},
        {"a socket with a token of another name", "/ws?xtoken=" + kToken, "127.0.0.1:8765", "http://127.0.0.1:8765", true, 403},
        {"a rebound name", "/", "evil.example:8765", std::nullopt, false, 403},
        {"another port", "/", "127.0.0.1:8766", std::nullopt, false, 403},
        {"no Host", "/", "", std::nullopt, false, 403, "", 0},
        {"two Host headers", "/", "127.0.0.1:8765", std::nullopt, false, 400, "", 2},
        {"two Host headers on the socket", "/ws" + q, "127.0.0.1:8765", "http://127.0.0.1:8765", true, 400, "", 2},
        {"another site's page", "/", "127.0.0.1:8765", "http://evil.example", false, 403},
        {"another site's socket", "/ws" + q, "127.0.0.1:8765", "http://evil.example:8765", true, 403},
        {"a socket without Origin", "/ws" + q, "127.0.0.1:8765", std::nullopt, true, 403},
        {"https is another origin", "/ws" + q, "127.0.0.1:8765", "https://127.0.0.1:8765", true, 403},
        {"a path it does not serve", "/../etc/passwd" + q, "127.0.0.1:8765", std::nullopt, false, 404},
        {"the socket's path by plain HTTP", "/ws" + q, "127.0.0.1:8765", std::nullopt, false, 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PanelRequest r;
        r.target = c.target;
        r.host = c.host;
        r.hostHeaders = c.hostHeaders;
        // Without an origin in the row the request's field stays as constructed, which stands for
        // a header that was not sent.
        if (c.origin)
            r.origin = *c.origin;
        r.webSocket = c.webSocket;
        auto verdict = gate.check(r);
        EXPECT_EQ(verdict.status, c.status) << verdict.reason;
        // The file counts only for a request let in, the reason only for one refused.
        if (c.status == 200) {
            EXPECT_EQ(verdict.file, c.file);
        } else {
            // One line, and never the token.
            EXPECT_EQ(verdict.reason.find('\n'), std::string::npos);
            EXPECT_EQ(verdict.reason.find(kToken), std::string::npos);
        }
    }
    // The address to open carries the token and names the host by number, though localhost is
    // accepted as well.
    EXPECT_EQ(gate.pageAddress(), "http://127.0.0.1:8765/?token=" + kToken);
}

TEST(PanelToken, IsFreshRandomHexAndMatchesOnlyItself)
{
    // Equal tokens would collapse into one entry, so the size checked after the loop shows that
    // all 20 differ.
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        auto token = PanelToken::generate();
        // Stops the test here if no token was made, before the lines below dereference it.
        ASSERT_TRUE(token);
        // Two hex digits for each byte.
        EXPECT_EQ(token->text().size(), PanelToken::kBytes * 2);
        EXPECT_EQ(token->text().find_first_not_of("0123456789abcdef"), std::string::npos);
        seen.insert(token->text());
        EXPECT_TRUE(token->matches(token->text()));
        // Near misses in length: one character short, one too many, and nothing at all.
        EXPECT_FALSE(token->matches(token->text().substr(1)));
        EXPECT_FALSE(token->matches(token->text() + "0"));
        EXPECT_FALSE(token->matches(""));
    }
    EXPECT_EQ(seen.size(), 20u);
}

TEST(PanelRate, ABurstThenSoManyASecond)
{
    // Traced through the steps: three requests at 0 use up the burst and the fourth is refused. At
    // 0.25 only half a request has been regained, at 0.5 a whole one, which is spent at once. By
    // 10 the gain would be 19, but it is capped at 3, so the fourth request there is refused. The
    // refusal at 0.25 must not cost the half already regained, or the one at 0.5 would fail.
    PanelRate rate(3, 2); // 3 at once, then 2 a second
    // Times are passed in as offsets from one reading of the clock, so the test needs no sleeping
    // and doesn't depend on the machine's speed.
    const auto t0 = std::chrono::steady_clock::now();
    // The cast is required: a duration in fractional seconds doesn't convert implicitly to the
    // clock's whole ticks.
    auto at = [&](double s) { return t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s)); };
    struct Step {
        double time;
        bool allowed;
    };
    const Step steps[] = {{0, true}, {0, true}, {0, true}, {0, false}, {0.25, false}, {0.5, true},
                          {0.5, false}, {10, true}, {10, true}, {10, true}, {10, false}};
    for (const auto& s : steps)
        EXPECT_EQ(rate.allow(at(s.time)), s.allowed) << "at " << s.time;
}

// The bounds the README promises a user of the panel.
TEST(PanelLimits, AreTheOnesTheReadmeStates)
{
    // Default constructed, so these are the values in force when nobody overrides them; changing a
    // default has to go together with the README.
    const PanelLimits limits;
    // 1,048,576 bytes, or 1 MiB.
    EXPECT_EQ(limits.maxMessageBytes, 1u << 20);
    EXPECT_EQ(limits.messageBurst, 20);
    EXPECT_EQ(limits.messagesPerSecond, 10);
    EXPECT_EQ(limits.maxPages, 16u);
    EXPECT_EQ(limits.maxQueuedFrames, 64u);
    EXPECT_EQ(limits.historySeconds, 10);
    // These two bounds are constants of the feed, not fields that options can change.
    EXPECT_EQ(PanelFeed::kMaxPendingChanges, 8192u);
    EXPECT_EQ(PanelFeed::kMaxPendingLines, 512u);
}

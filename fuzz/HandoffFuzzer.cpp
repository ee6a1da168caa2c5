// The URL socket's input: whatever another process writes, in whatever
// pieces it arrives, the parser yields the same items as for the whole input
// at once, keeps only well-formed URLs, and never repeats a dropped line.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "URLHandoffParser.h"

namespace {

constexpr fuzzing::Check check{"handoff fuzzer"};

bool sameItems(const std::vector<HandoffItem>& a, const std::vector<HandoffItem>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].url != b[i].url || a[i].dropReason != b[i].dropReason || a[i].line != b[i].line)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first bytes pick the read sizes; the rest is what the peer sent.
    FuzzedDataProvider provider(data, size);
    std::vector<std::size_t> pieces;
    for (int i = 0, n = provider.ConsumeIntegralInRange<int>(0, 8); i < n; ++i)
        pieces.push_back(provider.ConsumeIntegralInRange<std::size_t>(0, 5000));
    std::string input = provider.ConsumeRemainingBytesAsString();

    auto whole = parseURLHandoff(input);

    std::vector<HandoffItem> fed;
    URLHandoffParser parser;
    std::string_view rest = input;
    for (std::size_t i = 0; !rest.empty(); ++i) {
        std::size_t take = pieces.empty() ? 1 : pieces[i % pieces.size()];
        if (take == 0)
            take = 1;
        take = std::min(take, rest.size());
        parser.feed(rest.substr(0, take), fed);
        rest.remove_prefix(take);
    }
    parser.finish(fed);
    check(sameItems(whole, fed), "the items depend on how the input was split");

    std::size_t nonEmptyLines = 0;
    std::size_t start = 0;
    while (start <= input.size()) {
        auto end = input.find('\n', start);
        auto line = std::string_view(input).substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            ++nonEmptyLines;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    check(whole.size() == nonEmptyLines, "not exactly one item per non-empty line");

    std::size_t previousLine = 0;
    for (const auto& item : whole) {
        check(item.url.has_value() != !item.dropReason.empty(), "an item is neither a URL nor a drop");
        check(item.line > previousLine, "line numbers that do not rise");
        previousLine = item.line;
        if (item.url) {
            const std::string& text = item.url->absoluteString();
            check(text.size() <= NSURL::kMaxLength, "a URL past the length limit");
            check(!NSURL::whyNotAURL(text), "a URL that NSURL refuses");
            for (unsigned char c : text)
                check(c > 0x20 && c < 0x7f, "a URL with a byte outside printable ASCII");
        } else {
            // The reason names the line; it never carries its content.
            check(item.dropReason.size() < 200, "a drop reason that repeats the line");
        }
    }
    return 0;
}

#include "ScriptNumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace scripthost {

namespace {

// `k` digits with the point after the first `n` of them (n may be past
// either end), placed as Number.prototype.toString places them.
char* placeDigits(const char* digits, int k, int n, char* out)
{
    if (k <= n && n <= 21) {
        out = std::copy(digits, digits + k, out);
        return std::fill_n(out, n - k, '0');
    }
    if (0 < n && n <= 21) {
        out = std::copy(digits, digits + n, out);
        *out++ = '.';
        return std::copy(digits + n, digits + k, out);
    }
    if (-6 < n && n <= 0) {
        *out++ = '0';
        *out++ = '.';
        out = std::fill_n(out, -n, '0');
        return std::copy(digits, digits + k, out);
    }
    *out++ = digits[0];
    if (k > 1) {
        *out++ = '.';
        out = std::copy(digits + 1, digits + k, out);
    }
    *out++ = 'e';
    *out++ = n - 1 < 0 ? '-' : '+';
    return std::to_chars(out, out + 8, std::abs(n - 1)).ptr;
}

// The fewest decimals p for which some integer m reads back as d = m / 10^p,
// with m below 10^15: then m is the only such integer (d's rounding interval
// is narrower than 10^-p), so its digits are the shortest there are. Most
// numbers a script sends (0.05, 0.25) end here, without the general search.
bool fewDecimals(double d, std::int64_t& m, int& p)
{
    static constexpr double kTens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    double magnitude = std::fabs(d);
    for (p = 1; p < 16 && magnitude * kTens[p] < 1e15; ++p) {
        double scaled = std::nearbyint(d * kTens[p]);
        if (scaled / kTens[p] == d) {
            m = static_cast<std::int64_t>(scaled);
            return true;
        }
    }
    return false;
}

} // namespace

char* writeScriptNumber(double d, char* out)
{
    if (d == 0) { // -0 too
        *out++ = '0';
        return out;
    }
    // Every integer up to 2^53 is a double, so its digits are the shortest;
    // past it the script writes the shortest digits and then zeros.
    if (d == std::trunc(d) && std::fabs(d) <= 0x1p53)
        return std::to_chars(out, out + 32, static_cast<std::int64_t>(d)).ptr;
    char digits[24];
    int k = 0, n = 0;
    std::int64_t m;
    int p;
    if (fewDecimals(d, m, p)) {
        if (m < 0) {
            *out++ = '-';
            m = -m;
        }
        k = static_cast<int>(std::to_chars(digits, digits + sizeof digits, m).ptr - digits);
        n = k - p;
        return placeDigits(digits, k, n, out);
    }
    // The shortest digits that read back as `d`, in general.
    char scientific[40];
    char* end = std::to_chars(scientific, scientific + sizeof scientific, d, std::chars_format::scientific).ptr;
    const char* s = scientific;
    if (*s == '-')
        *out++ = *s++;
    for (; *s != 'e'; ++s)
        if (*s != '.')
            digits[k++] = *s;
    ++s;
    bool negativeExponent = *s == '-';
    int exponent = 0;
    std::from_chars(s + 1, end, exponent);
    n = (negativeExponent ? -exponent : exponent) + 1;
    return placeDigits(digits, k, n, out);
}

std::size_t scriptNumberTextLength(double d)
{
    if (d == std::trunc(d) && std::fabs(d) < 1e15) {
        auto whole = static_cast<std::int64_t>(d);
        std::size_t n = whole < 0 ? 2 : 1; // -0 is written "0"
        for (std::uint64_t left = static_cast<std::uint64_t>(whole < 0 ? -whole : whole); left >= 10; left /= 10)
            ++n;
        return n;
    }
    char digits[32];
    return static_cast<std::size_t>(writeScriptNumber(d, digits) - digits);
}

} // namespace scripthost

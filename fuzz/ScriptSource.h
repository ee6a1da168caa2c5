#pragma once
// Turns fuzzer bytes into the source of one script expression whose value is
// what a script might hand a native method: nested objects and arrays,
// shared and cyclic references, holes, odd numbers (NaN, -0, past 2^53),
// odd strings (lone surrogates, NUL, line separators), functions, symbols,
// BigInts, getters that throw, proxies and exotic objects, and getters,
// toJSON and proxy traps that return cycles, BigInts, lone surrogates,
// endless nesting or values that differ from the target's.
//
// Guarantees: the expression evaluates in bounded time and memory whatever
// the bytes (bounded node count, nesting up to a little past the bridge's
// limit, arrays of bounded length), and it has no side effect outside the
// value it builds.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace fuzzing {

class ScriptSource {
public:
    static constexpr int kMaxNodes = 300;
    static constexpr int kMaxNesting = 300; // the bridge refuses past 256
    static constexpr int kMaxDoublings = 10;

    explicit ScriptSource(FuzzedDataProvider& data) : m_data(data) {}

    // "(function () { ... return <value>; })()"
    std::string expression()
    {
        std::string body = "var n = [];\n";
        int count = m_data.ConsumeIntegralInRange<int>(1, 8);
        for (int i = 0; i < count; ++i)
            body += "n[" + std::to_string(i) + "] = " + value(i, 0) + ";\n";
        // Links may point anywhere, so cycles of any length appear.
        for (int links = m_data.ConsumeIntegralInRange<int>(0, 3); links > 0; --links) {
            int from = m_data.ConsumeIntegralInRange<int>(0, count - 1);
            int to = m_data.ConsumeIntegralInRange<int>(0, count - 1);
            auto name = key();
            body += "if (n[" + std::to_string(from) + "] !== null && typeof n[" + std::to_string(from) +
                    "] === 'object') try { n[" + std::to_string(from) + "][" + name + "] = n[" + std::to_string(to) +
                    "]; } catch (e) {}\n";
        }
        return "(function () {\n" + body + "return n[" + std::to_string(m_data.ConsumeIntegralInRange<int>(0, count - 1)) +
               "];\n})()";
    }

private:
    std::string value(int slot, int depth)
    {
        if (++m_nodes > kMaxNodes || m_data.remaining_bytes() == 0)
            return "null";
        switch (m_data.ConsumeIntegralInRange<int>(0, depth < 6 ? 11 : 5)) {
        case 0: return number();
        case 1: return stringLiteral();
        case 2: return oddValue();
        case 3: return slot > 0 ? "n[" + std::to_string(m_data.ConsumeIntegralInRange<int>(0, slot - 1)) + "]" : "true";
        case 4: return m_data.ConsumeBool() ? "null" : "undefined";
        case 5: return m_data.ConsumeBool() ? "true" : "false";
        case 6:
        case 7: return object(slot, depth);
        case 8:
        case 9: return array(slot, depth);
        case 10: return nested(slot, depth);
        default: return shared(slot, depth);
        }
    }

    std::string number()
    {
        static constexpr std::array<const char*, 22> kNumbers = {
            "0", "-0", "1", "-1", "0.1", "1e21", "1e-7", "2**53", "2**53 + 2", "-(2**53)", "2**63", "2**64",
            "1.7976931348623157e308", "5e-324", "NaN", "Infinity", "-Infinity", "0 / 0", "2**31", "-(2**31) - 1",
            "3.4028235677973366e38", "4294967295"};
        if (m_data.ConsumeBool())
            return kNumbers[m_data.ConsumeIntegralInRange<std::size_t>(0, kNumbers.size() - 1)];
        double d = m_data.ConsumeFloatingPoint<double>();
        if (!std::isfinite(d))
            return "0";
        char text[40];
        std::snprintf(text, sizeof text, "(%.17g)", d);
        return text;
    }

    std::string stringLiteral(std::size_t maxLength = 24)
    {
        std::string out = "\"";
        auto length = m_data.ConsumeIntegralInRange<std::size_t>(0, maxLength);
        for (std::size_t i = 0; i < length && m_data.remaining_bytes() > 0; ++i) {
            auto c = m_data.ConsumeIntegral<std::uint8_t>();
            switch (c % 16) {
            case 0: out += "\\uD800"; break;        // lone high surrogate
            case 1: out += "\\uDFFF"; break;        // lone low surrogate
            case 2: out += "\\uD83D\\uDE00"; break; // a proper pair
            case 3: out += "\\u0000"; break;
            case 4: out += "\\u2028"; break;
            case 5: out += "\\uFFFF"; break;
            case 6: out += "\\u00FF"; break;
            case 7: out += "\\\\"; break;
            case 8: out += "\\\""; break;
            default: {
                char printable = static_cast<char>(0x20 + c % 0x5f);
                if (printable == '"' || printable == '\\')
                    out += '\\';
                out += printable;
            }
            }
        }
        return out + "\"";
    }

    std::string key()
    {
        static constexpr std::array<const char*, 12> kKeys = {
            "\"hapticEvents\"", "\"eventType\"", "\"rawValue\"", "\"relativeTime\"", "\"__proto__\"", "\"length\"",
            "\"0\"", "\"\"", "\"constructor\"", "\"toJSON\"", "\"a\"", "\"b\""};
        if (m_data.ConsumeIntegralInRange<int>(0, 3) != 0)
            return kKeys[m_data.ConsumeIntegralInRange<std::size_t>(0, kKeys.size() - 1)];
        return stringLiteral(6);
    }

    std::string oddValue()
    {
        static constexpr std::array<const char*, 33> kOdd = {
            "function f() {}",
            "() => 1",
            "Symbol('s')",
            "10n",
            "new Date(0)",
            "/x/g",
            "new Map([[1, 2]])",
            "new Uint8Array(3)",
            "Object.create(null)",
            "new Proxy({a: 1}, {})",
            "new Proxy([1, 2], {})",
            "({ get a() { throw new Error('getter'); } })",
            "[1, , 3]",
            "Object.defineProperty([1, 2], 0, { get() { throw new Error('element'); } })",
            "new Array(1000)",
            "Object.assign(Object.create({inherited: 1}), {own: 2})",
            "Object.defineProperty({}, 'hidden', { value: 1, enumerable: false })",
            "new Error('e')",
            "new String('boxed')",
            "({ [Symbol('k')]: 1, visible: true })",
            // Getters, toJSON and proxy traps that hand back what JSON cannot
            // carry, or more than it ends: each answers the same every time,
            // so rendering the value again shows what the bridge saw.
            "({ get a() { var o = {}; o.self = o; return o; } })",
            "({ get a() { return 1n; } })",
            "({ get a() { return 'x\\uD800'; } })",
            "({ get a() { throw { toString() { throw new Error('inner'); } }; } })",
            "({ toJSON() { return 10n; } })",
            "({ toJSON(key) { return key; } })",
            "({ toJSON() { return [this, this]; } })",
            "({ toJSON() { return { toJSON() { return 1; } }; } })",
            "new Proxy({a: 1}, { ownKeys() { return ['a', 'a']; } })",
            "new Proxy({}, { ownKeys() { return ['x', 'y']; }, getOwnPropertyDescriptor(t, k) "
            "{ return { value: k, enumerable: true, configurable: true }; }, get(t, k) { return k + '!'; } })",
            "new Proxy({}, { ownKeys() { return ['k']; }, getOwnPropertyDescriptor() "
            "{ return { value: 0, enumerable: true, configurable: true }; }, get(t, k, self) { return self; } })",
            "(function deeper() { return new Proxy({}, { ownKeys() { return ['k']; }, getOwnPropertyDescriptor() "
            "{ return { value: 0, enumerable: true, configurable: true }; }, get() { return deeper(); } }); })()",
            "new Proxy([1, 2], { get(t, k) { return k === 'length' ? 3 : k in t ? t[k] : 'hole'; } })",
        };
        return kOdd[m_data.ConsumeIntegralInRange<std::size_t>(0, kOdd.size() - 1)];
    }

    std::string object(int slot, int depth)
    {
        std::string out = "{";
        for (int i = 0, count = m_data.ConsumeIntegralInRange<int>(0, 5); i < count; ++i)
            out += "[" + key() + "]: " + value(slot, depth + 1) + ", ";
        return out + "}";
    }

    std::string array(int slot, int depth)
    {
        std::string out = "[";
        for (int i = 0, count = m_data.ConsumeIntegralInRange<int>(0, 6); i < count; ++i)
            out += value(slot, depth + 1) + ", ";
        return out + "]";
    }

    // One value wrapped in many arrays or objects: around the bridge's depth limit.
    std::string nested(int slot, int depth)
    {
        int levels = m_data.ConsumeIntegralInRange<int>(200, kMaxNesting);
        bool inObjects = m_data.ConsumeBool();
        return "(function () { var x = " + value(slot, depth + 1) + "; for (var i = 0; i < " + std::to_string(levels) +
               "; i++) x = " + (inObjects ? "{k: x}" : "[x]") + "; return x; })()";
    }

    // One value referenced twice per level: a small graph that expands to a
    // large tree. Bounded over the whole expression so each run stays quick
    // (the bridge's own bound is tested in tests/hardening).
    std::string shared(int slot, int depth)
    {
        int levels = m_data.ConsumeIntegralInRange<int>(1, 8);
        levels = std::min(levels, kMaxDoublings - m_doublings);
        m_doublings += levels;
        return "(function () { var x = " + value(slot, depth + 1) + "; for (var i = 0; i < " + std::to_string(levels) +
               "; i++) x = [x, x]; return x; })()";
    }

    FuzzedDataProvider& m_data;
    int m_nodes = 0;
    int m_doublings = 0;
};

} // namespace fuzzing

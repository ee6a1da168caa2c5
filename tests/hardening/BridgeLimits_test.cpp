// Values at the bridge's limits, found by fuzzing the conversion of script
// values: each case here failed once, and holds the bridge to the sound
// behaviour (a clear TypeError at the call site, or an exact round trip).
#include "HardeningScript.h"

#include <JavaScriptCore/JavaScript.h>

#include "JSUtil.h"
#include "ValueConversion.h"

using host::Value;

namespace {

// A context of the test's own, for conversions without a host around them.
class Context {
public:
    Context() : m_ctx(JSGlobalContextCreate(nullptr)) {}
    ~Context() { JSGlobalContextRelease(m_ctx); }
    JSGlobalContextRef get() const { return m_ctx; }

    JSValueRef eval(const char* source)
    {
        scripthost::JSStr code(source);
        JSValueRef exception = nullptr;
        JSValueRef v = JSEvaluateScript(m_ctx, code, nullptr, nullptr, 1, &exception);
        EXPECT_EQ(exception, nullptr) << source;
        return v;
    }

private:
    JSGlobalContextRef m_ctx;
};

} // namespace

// Native → script → native gives back what native code sent, whatever the keys.
TEST(BridgeLimits, DictionariesWithOddKeysMakeTheRoundTripUnchanged)
{
    const Value cases[] = {
        Value{{"", 1}},                               // crashed the engine: a null name for ""
        Value{{"a", Value{{"", host::Array()}}}},
        Value{{"__proto__", Value{{"polluted", true}}}}, // set the prototype instead of a property
        Value{{"constructor", 1}, {"toString", "x"}, {"0", 0}, {"length", 3}},
    };
    Context ctx;
    for (const auto& value : cases) {
        SCOPED_TRACE(host::toJSONText(value));
        std::string error;
        auto back = scripthost::toValue(ctx.get(), scripthost::toJS(ctx.get(), value), error);
        ASSERT_TRUE(back.has_value()) << error;
        EXPECT_EQ(*back, value);
    }
    // Nothing leaked onto the shared prototype.
    std::string error;
    auto polluted = scripthost::toValue(ctx.get(), ctx.eval("({}).polluted"), error);
    ASSERT_TRUE(polluted.has_value()) << error;
    EXPECT_TRUE(polluted->is_null());
}

// Both readers read a value as JSON does: a dictionary's own enumerable
// properties only, and a proxy of an array as an array. The walking reader
// once took inherited properties and read the proxy as a dictionary (found
// by fuzzing the two against each other).
TEST(BridgeLimits, TheWalkingAndTheFastReaderAgreeWithJSON)
{
    struct Case {
        const char* source;
        Value expected;
    };
    const Case cases[] = {
        {"Object.assign(Object.create({ inherited: 1 }), { own: 2 })", Value{{"own", 2}}},
        {"new Proxy([1, 2], {})", host::Array({1, 2})},
        {"({ list: new Proxy([{ a: 1 }], {}) })", Value{{"list", host::Array({Value{{"a", 1}}})}}},
        // Left out for its undefined value before its name is read, as JSON does.
        {"({ ['\\uD800']: undefined, a: 1 })", Value{{"a", 1}}},
    };
    Context ctx;
    scripthost::ValueReader reader(ctx.get());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        JSValueRef value = ctx.eval(c.source);
        std::string error;
        auto walked = scripthost::toValue(ctx.get(), value, error);
        ASSERT_TRUE(walked.has_value()) << error;
        EXPECT_EQ(*walked, c.expected);
        auto read = reader.read(value, error);
        ASSERT_TRUE(read.has_value()) << error;
        EXPECT_EQ(*read, c.expected);
    }
}

// An array's length is the script's to choose; the bridge must not reserve
// native memory for 2^32-1 elements (the process ran out of memory and ended).
TEST(BridgeLimits, ASparseArrayOfHugeLengthIsRefusedNotAllocated)
{
    Context ctx;
    std::string error;
    auto converted = scripthost::toValue(ctx.get(), ctx.eval("(() => { const a = []; a.length = 2 ** 32 - 1; return a; })()"), error);
    EXPECT_FALSE(converted.has_value());
    EXPECT_NE(error, "");
}

class BridgeLimitsScript : public hardening::HardeningScript {};

// A refusal's message names its path, but each key only in part: 50 nested
// 100 KB keys once made a 5 MB message.
TEST_F(BridgeLimitsScript, ARefusalMessageStaysShortWhateverItsKeys)
{
    auto r = run("return await outcome(() => { const key = 'k'.repeat(100000); const root = {}; let at = root; "
                 "for (let i = 0; i < 50; i++) { at[key + i] = {}; at = at[key + i]; } at.self = root; return H.vibrate(root); });");
    ASSERT_TRUE(r.ok) << r.text.substr(0, 300);
    EXPECT_EQ(host::stringMember(r.value, "threw"), "TypeError");
    std::string message = host::stringMember(r.value, "message");
    EXPECT_NE(message.find("cyclic value at .kkkk"), std::string::npos) << message.substr(0, 300);
    ASSERT_TRUE(host::member(r.value, "length"));
    EXPECT_LT(r.value.at("length").to_number<double>(), 4096) << message; // the whole message, not the report's cut
    expectStillAnswering("a cycle under long keys");
}

TEST_F(BridgeLimitsScript, AHugeSparseEventListThrowsAtTheCallSite)
{
    auto r = run("return await outcome(() => { const list = []; list.length = 2 ** 32 - 1; return H.vibrate({ hapticEvents: list }); });");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(host::stringMember(r.value, "threw"), "TypeError") << host::toJSONText(r.value);
    expectStillAnswering("a sparse list of length 2^32-1");
}

// A value shared at every level is small in the script and exponential once
// expanded into a native tree: 2^40 leaves must be refused, not built.
TEST_F(BridgeLimitsScript, AValueThatExpandsExponentiallyThrowsAtTheCallSite)
{
    auto r = run("return await outcome(() => { let x = [event(0, 0.1)]; for (let i = 0; i < 40; i++) x = [x, x]; "
                 "return H.vibrate({ hapticEvents: x }); });",
                 std::chrono::seconds(60));
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(host::stringMember(r.value, "threw"), "TypeError") << host::toJSONText(r.value);
    expectStillAnswering("an exponentially shared value");
}

// One argument carries at most 64 MiB of strings and keys, counted in UTF-8:
// a 300 MB string once blocked the call for seconds and took gigabytes. Each
// case is refused at the call site, so the module never runs, by either
// reader (a bare string is walked, a string inside an object is flattened).
TEST_F(BridgeLimitsScript, AnArgumentPastTheTextBoundThrowsAtTheCallSite)
{
    const char* const cases[] = {
        "'x'.repeat(65 * MiB)",
        "Object.assign(pattern(event(0, 0.1)), { note: 'x'.repeat(65 * MiB) })",
        "({ a: 'x'.repeat(33 * MiB), b: ['x'.repeat(33 * MiB)] })", // the bound is on the sum
        "({ ['k'.repeat(33 * MiB)]: 'x'.repeat(33 * MiB) })",        // keys count too
        "({ note: '\\u00e9'.repeat(40 * MiB) })",                    // 40 Mi units, 80 MiB of UTF-8
    };
    for (const char* argument : cases) {
        SCOPED_TRACE(argument);
        auto r = run(std::string("const MiB = 2 ** 20; return await outcome(() => H.vibrate(") + argument + "));");
        ASSERT_TRUE(r.ok) << r.text.substr(0, 300);
        EXPECT_EQ(host::stringMember(r.value, "threw"), "TypeError") << host::toJSONText(r.value).substr(0, 300);
        std::string message = host::stringMember(r.value, "message");
        EXPECT_NE(message.find("argument 1"), std::string::npos) << message;
        EXPECT_NE(message.find("more than 67108864 bytes"), std::string::npos) << message;
    }
    EXPECT_EQ(m_felt->count.load(), 0u);

    auto r = run("return await outcome(() => H.vibrate(Object.assign(pattern(event(0, 0.1)), { note: '\\u00e9'.repeat(2 ** 20) })));");
    ASSERT_TRUE(r.ok) << r.text.substr(0, 300);
    EXPECT_TRUE(host::member(r.value, "resolved")) << host::toJSONText(r.value).substr(0, 300);
    expectStillAnswering("arguments past the text bound");
}

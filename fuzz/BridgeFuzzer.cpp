// The bridge's conversion of script values, in the real engine. Every input
// is converted in a context of the target's own (fast, most runs); one in
// eight also goes through a module call of a running script host, whose
// answer must agree with the direct conversion.
//
// Checked: a value the bridge takes reaches the script again exactly as
// JSON.parse(JSON.stringify(value)) makes it in the engine (and the text the
// reader writes for it is that value's JSON.stringify, byte for byte), comes back
// unchanged (script → native → script → native), stays within the depth
// limit and carries valid UTF-8; a value it refuses is one JSON cannot carry
// (the engine's stringify throws, or its text has a lone surrogate or nests
// too deep) and gets a message saying what and, but for the size bounds,
// where; the host path refuses the same values with a TypeError at the call
// site and echoes the rest.
#include <JavaScriptCore/JavaScript.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "FuzzCheck.h"
#include "JSUtil.h"
#include "ScriptHarness.h"
#include "ScriptSource.h"
#include "ValueConversion.h"
#include "ScriptJSONText.h"
#include "ValueSnapshot.h"

namespace {

constexpr fuzzing::Check check{"bridge fuzzer"};

int depthOf(const host::Value& value)
{
    int deepest = 0;
    if (const auto* array = value.if_array())
        for (const auto& item : *array)
            deepest = std::max(deepest, depthOf(item));
    if (const auto* object = value.if_object())
        for (const auto& field : *object)
            deepest = std::max(deepest, depthOf(field.value()));
    return value.is_structured() ? deepest + 1 : 0;
}

bool validText(const host::Value& value)
{
    if (const auto* s = value.if_string())
        return scripthost::isValidUtf8(std::string_view(s->data(), s->size()));
    if (const auto* array = value.if_array())
        return std::all_of(array->begin(), array->end(), validText);
    if (const auto* object = value.if_object())
        return std::all_of(object->begin(), object->end(), [](const auto& field) {
            return scripthost::isValidUtf8(std::string_view(field.key().data(), field.key().size())) && validText(field.value());
        });
    return true;
}

JSGlobalContextRef context();

// The engine's own JSON, captured before any fuzzed script runs: rendering a
// value, and the rendering of JSON.parse of that text (the reference).
struct EngineJSON {
    JSObjectRef json, stringify, parse;
};

EngineJSON& engineJSON()
{
    static EngineJSON made = [] {
        JSContextRef ctx = context();
        JSObjectRef json = JSValueToObject(ctx, scripthost::getProperty(ctx, JSContextGetGlobalObject(ctx), "JSON"), nullptr);
        EngineJSON e{json, JSValueToObject(ctx, scripthost::getProperty(ctx, json, "stringify"), nullptr),
                     JSValueToObject(ctx, scripthost::getProperty(ctx, json, "parse"), nullptr)};
        JSValueProtect(ctx, json);
        return e;
    }();
    return made;
}

// JSON.stringify(value) as UTF-8 (lone surrogates as U+FFFD), or nothing when
// it throws or gives undefined; `threw` says which.
std::optional<std::string> render(JSValueRef value, bool& threw)
{
    JSContextRef ctx = context();
    JSValueRef exception = nullptr;
    JSValueRef text = JSObjectCallAsFunction(ctx, engineJSON().stringify, engineJSON().json, 1, &value, &exception);
    threw = exception != nullptr;
    if (exception || !text || !JSValueIsString(ctx, text))
        return std::nullopt;
    return scripthost::stringOf(ctx, text);
}

// JSON.stringify(JSON.parse(text)): the reference rendering of what a value
// rendered as `text` should arrive as.
std::string reference(const std::string& text)
{
    JSContextRef ctx = context();
    JSValueRef arg = scripthost::makeString(ctx, text);
    JSValueRef parsed = JSObjectCallAsFunction(ctx, engineJSON().parse, engineJSON().json, 1, &arg, nullptr);
    bool threw = false;
    return parsed ? render(parsed, threw).value_or("") : "";
}

JSGlobalContextRef context()
{
    static JSGlobalContextRef ctx = JSGlobalContextCreate(nullptr);
    return ctx;
}

// The host's reader, made before any script of the context runs.
scripthost::ValueReader& reader()
{
    static auto* made = new scripthost::ValueReader(context());
    return *made;
}

// The reader's script half alone, to see the text it writes: made with the reader.
scripthost::ValueSnapshot& snapshot()
{
    static auto* made = new scripthost::ValueSnapshot(context());
    return *made;
}

// Made on first use and never torn down: the process ends under it.
testsupport::ScriptHarness& harness()
{
    static auto* made = new testsupport::ScriptHarness();
    return *made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    static const bool kDirectOnly = std::getenv("BRIVANA_FUZZ_DIRECT_ONLY") != nullptr;
    bool throughHost = provider.ConsumeIntegralInRange<int>(0, 7) == 0 && !kDirectOnly;
    std::string source = fuzzing::ScriptSource(provider).expression();
    static const bool kPrint = std::getenv("BRIVANA_FUZZ_PRINT") != nullptr; // to read a finding's script
    if (kPrint)
        std::fprintf(stderr, "source:\n%s\n", source.c_str());

    scripthost::ValueReader& valueReader = reader();
    scripthost::ValueSnapshot& documents = snapshot();
    engineJSON();
    JSGlobalContextRef ctx = context();
    scripthost::JSStr code(source);
    JSValueRef exception = nullptr;
    JSValueRef value = JSEvaluateScript(ctx, code, nullptr, nullptr, 1, &exception);
    if (exception || !value)
        return 0; // the expression itself threw (a getter, a proxy): nothing reached the bridge

    std::string error;
    auto converted = valueReader.read(value, error);
    // The fuzzed values' getters have no side effects, so rendering again
    // gives what the conversion saw.
    bool threw = false;
    auto rendered = render(value, threw);
    // The document the reader makes, written as the engine writes JSON, is
    // the engine's text byte for byte for the value as JSON.parse makes it
    // (an ordinary object: index keys first).
    if (converted && rendered) {
        scripthost::Refusal refusal{scripthost::RefusalKind::Unreadable, {}, {}};
        auto read = documents.read(value, refusal);
        std::string text = read ? testsupport::scriptJSONText(read->root()) : refusal.message();
        std::string expected = reference(*rendered);
        check(read && text == expected, "the reader's document is not the engine's value",
              source + "\nours: " + text + "\nengine: " + expected);
    }
    // A document of the same value holds the same JSON. The value count bound
    // may still differ: building the host::Value counts the values too.
    std::string documentError;
    auto document = valueReader.readDocument(value, documentError);
    if (converted) {
        check(document.has_value(), "a value converts but its document is refused",
              source + "\nerror: " + documentError);
        check(host::toJSONText(document->toValue()) == host::toJSONText(*converted),
              "the document differs from the value", source);
    } else if (!document) {
        check(documentError == error, "the document is refused for another reason",
              source + "\nvalue: " + error + "\ndocument: " + documentError);
    } else {
        check(error.rfind("value holds more than", 0) == 0, "a document of a value JSON cannot carry",
              source + "\nerror: " + error);
    }
    if (converted) {
        check(error.empty(), "an error message for a value that converted", source);
        check(!threw, "a value the engine cannot render converted", source);
        check(depthOf(*converted) <= scripthost::kMaxDepth + 1, "a value deeper than the limit", source);
        check(validText(*converted), "a string or key that is not UTF-8", source);
        std::string text = host::toJSONText(*converted);
        JSValueRef arrived = scripthost::toJS(ctx, *converted);
        bool arrivedThrew = false;
        std::string arrivedText = render(arrived, arrivedThrew).value_or("undefined");
        std::string expected = rendered ? reference(*rendered) : "null";
        check(arrivedText == expected, "the value does not arrive as JSON.parse(JSON.stringify(value))",
              source + "\narrived: " + arrivedText + "\nexpected: " + expected);
        std::string again;
        auto back = valueReader.read(arrived, again);
        check(back.has_value(), "the native form does not convert back", source + "\nerror: " + again);
        // Compared as text: Boost 1.81's object == copies each member it
        // compares, which is quadratic in the depth.
        std::string backText = host::toJSONText(*back);
        check(backText == text, "the value changed on the way back", source + "\nfirst: " + text + "\nsecond: " + backText);
    } else {
        // The size bounds are said without a place.
        bool sizeBound = error.rfind("value holds more than", 0) == 0 || error.rfind("value nested deeper than", 0) == 0;
        // Where a getter or toJSON threw can only be found by running them again.
        bool scriptThrew = error.rfind("reading the value threw", 0) == 0;
        check(sizeBound || scriptThrew || error.find(" at ") != std::string::npos, "a refusal without a place",
              source + "\nerror: " + error);
        bool jsonCannot = threw || error.find("lone surrogate") != std::string::npos ||
                          error.find("nested deeper than") != std::string::npos || sizeBound;
        check(jsonCannot, "a value JSON carries was refused", source + "\nerror: " + error);
    }

    if (!throughHost)
        return 0;
    // Compared as the engine's own text, so no reading of numbers in between.
    auto result = harness().evalAsync("const v = " + source +
                                      "; const back = await host.modules.FuzzEcho.echo(v);"
                                      " return [JSON.stringify(back) ?? 'undefined', JSON.stringify(v) ?? 'undefined'];");
    if (converted) {
        check(result.ok, "the host refused a value the conversion takes", source + "\nresult: " + result.text);
        const auto& texts = result.value.as_array();
        std::string expected = converted->is_null() ? "undefined" : reference(std::string(texts.at(1).as_string()));
        check(texts.at(0) == expected.c_str(), "the echoed value differs",
              source + "\nechoed: " + result.text + "\nexpected: " + expected);
    } else {
        check(!result.ok && host::stringMember(result.value, "name") == "TypeError",
              "the host did not refuse with a TypeError", source + "\nresult: " + result.text);
    }
    return 0;
}

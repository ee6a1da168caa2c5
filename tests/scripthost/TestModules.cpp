/*
 * Native modules that the script tests call, each method showing one way a call can go: an answer,
 * a rejection, a C++ exception, no answer, several answers, a kept callback or an event. The
 * tables at the end pair each member function with a signature text, and the registrations tie a
 * table to its class. HostProbe keeps state between calls: recorded numbers under a mutex, a count
 * of calls now inside record, and one held callback.
 */
#include "TestModules.h"

#include <chrono>
#include <stdexcept>

#include "ModuleRegistry.h"
#include "RunLoop.h"

HostProbe::HostProbe()
    : createdOnMainThread(RunLoop::isMainThread())
{
}

host::Value HostProbe::constants()
{
    // readOnMain is worked out when the constants are read, createdOnMain when the module was
    // built, so a test can tell the two threads apart.
    return {{"answer", 42}, {"label", "probe"}, {"readOnMain", RunLoop::isMainThread()}, {"createdOnMain", createdOnMainThread}};
}

void HostProbe::echo(const host::Value& value, host::Resolve resolve, host::Reject)
{
    resolve(value);
}

void HostProbe::echoDocument(const host::JSONDocument& value, host::Resolve resolve,
                             host::Reject)
{
    resolve(value.toValue());
}

namespace {
// Gives 0 when the code is missing or not a number. to_number throws for a number that a long
// cannot hold exactly, such as 1.5.
long codeOf(const host::Value& e)
{
    const host::Value* code = host::member(e, "code");
    return code && code->is_number() ? code->to_number<long>() : 0;
}

boost::json::object userInfoOf(const host::Value& e)
{
    const host::Value* info = host::member(e, "userInfo");
    return info && info->is_object() ? info->get_object() : boost::json::object();
}
} // namespace

// request: {code?, message?, error?: {domain, code, userInfo, underlying?: {...}}}
void HostProbe::fail(const host::Value& request, host::Resolve, host::Reject reject)
{
    // An absent or non-string field becomes nullopt, which keeps it distinct from an empty string
    // when passed to reject.
    auto text = [&](const char* key) -> std::optional<std::string> {
        if (const host::Value* field = host::member(request, key); field && field->is_string())
            return std::string(field->get_string());
        return std::nullopt;
    };
    // A std::function, since the lambda calls itself by name for each nested level: {domain: 'A',
    // underlying: {domain: 'B'}} gives error A with B as its underlyingError.
    std::function<NSError(const host::Value&)> makeError = [&](const host::Value& e) {
        NSError error = NSError::errorWithDomain(host::stringMember(e, "domain"), codeOf(e), userInfoOf(e));
        if (const host::Value* underlying = host::member(e, "underlying"))
            error.underlyingError = std::make_shared<NSError>(makeError(*underlying));
        return error;
    };
    // Stays empty when the request has no "error", so a rejection with only a code or message can
    // be made too.
    std::optional<NSError> error;
    if (const host::Value* e = host::member(request, "error"))
        error = makeError(*e);
    reject(text("code"), text("message"), error);
}

void HostProbe::callMeBack(const host::Value& args, host::Callback callback)
{
    callback(args);
}

void HostProbe::record(double n)
{
    // fetch_add returns the count before this call, so anything but 0 means another call is still
    // inside. Of two calls at once, the first gets 0 and the second 1, which sets the flag. The
    // count is taken outside the mutex, which would otherwise make the calls queue up and hide the
    // overlap.
    if (m_inside.fetch_add(1) != 0)
        m_overlapped = true;
    // Widens the time spent inside, so that calls which can overlap are likely to do so.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    {
        std::lock_guard lock(m_mutex);
        m_recorded.push_back(n);
    }
    m_inside.fetch_sub(1);
}

// Hands over the numbers and clears them, so the next call returns just those recorded since. The
// overlap flag is not reset: once set, it stays for the life of the module.
void HostProbe::recorded(host::Resolve resolve, host::Reject)
{
    std::lock_guard lock(m_mutex);
    resolve({{"values", boost::json::value_from(m_recorded)}, {"overlapped", m_overlapped}});
    m_recorded.clear();
}

void HostProbe::emitNamed(std::string name, const host::Value& body)
{
    emit(name, body);
}

void HostProbe::emitWithoutBody(std::string name)
{
    emit(name);
}

void HostProbe::counts(host::Resolve resolve, host::Reject)
{
    resolve({{"listeners", listenerCount()}, {"starts", starts.load()}, {"stops", stops.load()}});
}

// Blocks the thread it is called on and answers only afterwards, which keeps a call under way for
// as long as a test needs. Fractions of a millisecond count.
void HostProbe::sleepFor(double ms, host::Resolve resolve, host::Reject)
{
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
    resolve(true);
}

void HostProbe::explode(host::Resolve, host::Reject)
{
    throw std::runtime_error("kaboom");
}

// Neither answers nor throws, so the caller's promise is left without a result from this method.
void HostProbe::ignore(host::Resolve, host::Reject) {}

void HostProbe::twice(host::Resolve resolve, host::Reject reject)
{
    resolve("first");
    reject("E_LATE", "second", std::nullopt);
    resolve("third");
}

// There is room for one callback: a second hold replaces the first.
void HostProbe::hold(host::Callback callback)
{
    m_held = std::move(callback);
}

// The callback stays held after it is called, so it can be fired again until dropHeld or another
// hold replaces it.
void HostProbe::fireHeld(const host::Value& args)
{
    m_held(args);
}

void HostProbe::dropHeld()
{
    m_held = {};
}

void HostProbe::typed(double n, bool b, std::string s, host::Resolve resolve, host::Reject)
{
    // The braces make an array, since the elements are not all key and value pairs as they are in
    // constants().
    resolve({n, b, s});
}

void HostProbe::maybe(double n, std::optional<std::string> s, host::Resolve resolve, host::Reject)
{
    // An absent string is answered as null, so maybe(1) without text gives [1, null].
    resolve({n, s ? host::Value(*s) : host::Value(nullptr)});
}

void QuietProbe::tick(const host::Value& body)
{
    emit("tick", body);
}

namespace {
// Scripts use the name in the text, not the C++ one: emitNamed is called as emit. The parameters
// in the text stand in the same order as those of the member function, with resolve and reject
// last.
const host::MethodExport kHostProbeMethods[] = {
    host::exportMethod<&HostProbe::echo>("echo:(id)value resolve:(Resolve)resolve reject:(Reject)reject"),
    host::exportMethod<&HostProbe::echoDocument>(
        "echoDocument:(id)value resolve:(Resolve)resolve reject:(Reject)reject"),
    host::exportMethod<&HostProbe::fail>("  fail :(NSDictionary *)request resolve:(Resolve)resolve reject:(Reject)reject"),
    host::exportMethod<&HostProbe::callMeBack>("callMeBack:(NSArray *)args callback:(Callback)callback"),
    host::exportMethod<&HostProbe::record>("record:(double)n"),
    host::exportMethod<&HostProbe::recorded>("recorded:(Resolve)resolve reject:(Reject)reject"),
    host::exportMethod<&HostProbe::emitNamed>("emit:(NSString *)name body:(id)body"),
    host::exportMethod<&HostProbe::emitWithoutBody>("emitWithoutBody:(NSString *)name"),
    host::exportMethod<&HostProbe::counts>("counts:(Resolve)resolve reject:(Reject)reject"),
    host::exportMethod<&HostProbe::sleepFor>("sleepFor:(double)ms resolve:(Resolve)resolve reject:(Reject)reject"),
    host::exportMethod<&HostProbe::explode>("explode:(Resolve)resolve reject:(Reject)reject"),
    host::exportMethod<&HostProbe::ignore>("ignore:(Resolve)resolve reject:(Reject)reject"),
    host::exportMethod<&HostProbe::twice>("twice:(Resolve)resolve reject:(Reject)reject"),
    host::exportMethod<&HostProbe::hold>("hold:(Callback)callback"),
    host::exportMethod<&HostProbe::fireHeld>("fireHeld:(NSArray *)args"),
    host::exportMethod<&HostProbe::dropHeld>("dropHeld"),
    host::exportMethod<&HostProbe::maybe>("maybe:(double)n text:(nullable NSString *)s resolve:(Resolve)resolve reject:(Reject)reject"),
    host::exportMethod<&HostProbe::typed>("typed:(double)n flag:(BOOL)b text:(NSString *)s resolve:(Resolve)resolve reject:(Reject)reject"),
};
const host::MethodExport kQuietProbeMethods[] = {
    host::exportMethod<&QuietProbe::tick>("tick:(id)body"),
};
} // namespace

HOST_REGISTER_MODULE(HostProbe, kHostProbeMethods);
HOST_REGISTER_MODULE(QuietProbe, kQuietProbeMethods);

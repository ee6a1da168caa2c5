/*
 * Turns script calls into work on virtual SDL gamepads, haptic recordings and URL opening, and
 * settles a promise for each. Arguments are checked first, so a bad one rejects before any device
 * is touched. Attach and detach finish in callbacks that may run on another thread, and these keep
 * a mutex-guarded set of attached ids current; the two record reads answer before they return, and
 * an accepted URL is posted to the main run loop. Teardown for a reload empties the set and
 * detaches what was in it.
 */
#include "TestBench.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <map>

#include "DeviceHapticRecord.h"
#include "LaunchScreenHolder.h"
#include "ModuleRegistry.h"
#include "NSBundle.h"
#include "NSURL.h"
#include "RumbleOutput.h"
#include "RunLoop.h"
#include "ScriptHost.h"
#include "UIApplication.h"
#include "URLSchemes.h"
#include "VirtualControllers.h"

namespace testbench {

namespace {

// A steady-clock time on the script's performance.now() clock.
double scriptTime(std::chrono::steady_clock::time_point time)
{
    return scripthost::scriptClockMs(time);
}

// An id as the script passed it: a whole number the bench could have given.
std::optional<int> controllerId(double value)
{
    // NaN and the infinities fail first, 2.5 differs from its floor, and 0 or less is below the
    // first id. The upper bound keeps the cast to int in range. Whether a passing id was ever
    // given is left to VirtualControllers.
    if (!std::isfinite(value) || value != std::floor(value) || value < 1 || value > 1e9)
        return std::nullopt;
    return static_cast<int>(value);
}

// Renders a rejected value for an error message, cut so that a large object can't flood it.
std::string shortJSON(const host::Value& value)
{
    std::string text;
    if (value.is_double()) {
        // to_chars writes the shortest text that reads back as the same double, so 3.0 shows as
        // "3". That form fits well within 32 characters, so the error code isn't looked at.
        char digits[32];
        text.assign(digits, std::to_chars(digits, digits + sizeof digits, value.get_double()).ptr);
    } else {
        text = host::toJSONText(value);
    }
    // Counted in bytes: 60 stay whole, while 61 become 57 plus the three dots, again 60.
    return text.size() > 60 ? text.substr(0, 57) + "..." : text;
}

// The attach options, or why they can't be used.
std::variant<VirtualControllers::Pad, std::string> readPad(const host::Value& options)
{
    if (!options.is_object())
        return "attachController takes an object {name, vendorId?, productId?, rumble?}, not " + shortJSON(options);
    // Fields the script omits keep Pad's defaults: both ids 0 and rumble on.
    VirtualControllers::Pad pad;
    for (auto& field : options.get_object()) {
        const std::string key(field.key());
        const host::Value& value = field.value();
        if (key == "name") {
            if (!value.is_string())
                return "attachController: name must be a string, not " + shortJSON(value);
            pad.name = std::string(value.get_string());
        } else if (key == "vendorId" || key == "productId") {
            double number = value.is_number() ? value.to_number<double>() : -1;
            // NaN fails here, as it never equals itself. Infinity equals its own floor and passes,
            // but the range test below stops it, as it stops 65536.
            bool whole = value.is_number() && std::floor(number) == number;
            if (!whole || number < 0 || number > 0xFFFF)
                return "attachController: " + key + " must be an integer from 0 to 65535, not " + shortJSON(value);
            (key == "vendorId" ? pad.vendorId : pad.productId) = static_cast<std::uint16_t>(number);
        } else if (key == "rumble") {
            if (!value.is_bool())
                return "attachController: rumble must be true or false, not " + shortJSON(value);
            pad.rumble = value.get_bool();
        } else {
            // Refusing unknown keys makes a misspelt one such as "vendorID" fail instead of
            // quietly leaving the default in place.
            return "attachController: unknown option \"" + key + "\" (name, vendorId, productId, rumble)";
        }
    }
    // Tested after the loop, so a bad or unknown field is reported ahead of a missing name. An
    // empty string counts as a name.
    if (!options.get_object().contains("name"))
        return std::string("attachController needs a name");
    return pad;
}

// Each played event once, by start, with its end (null while it plays);
// with the levels it asks of a controller's motors when `levels`.
host::Array playedEvents(const std::vector<HapticChange>& changes, bool levels)
{
    host::Array record;
    // Start and end changes of one played event share its id.
    std::map<std::uint64_t, std::size_t> played;
    for (auto& change : changes) {
        if (change.kind == HapticChange::Kind::Start) {
            // The size before the push is the index the new event will have. An index stays valid
            // when the array grows; a pointer to the element might not.
            played[change.eventId] = record.size();
            host::Object event{{"eventType", change.eventType},
                               {"intensity", change.intensity},
                               {"sharpness", change.sharpness},
                               {"start", scriptTime(change.time)},
                               {"end", nullptr}};
            if (levels) {
                auto motors = RumbleOutput::levelsFor(change.intensity, change.sharpness);
                event["heavy"] = motors.low;
                event["light"] = motors.high;
            }
            record.push_back(std::move(event));
        } else if (auto it = played.find(change.eventId); it != played.end()) {
            // An end whose start isn't in these changes is skipped, since there is no row to
            // close.
            record[it->second].as_object()["end"] = scriptTime(change.time);
        }
    }
    return record;
}

// Pairs each member function with the signature text it is exported under, so a change to a
// parameter has to be made in both. The nullable number of hapticRecord goes with its
// std::optional<double>; the other ids are plain doubles.
const host::MethodExport kMethods[] = {
    host::exportMethod<&TestBench::attachController>(
        "attachController:(NSDictionary *)options resolve:(Resolve)resolve reject:(Reject)reject"),
    host::exportMethod<&TestBench::detachController>(
        "detachController:(double)id resolve:(Resolve)resolve reject:(Reject)reject"),
    host::exportMethod<&TestBench::motorRecord>(
        "motorRecord:(double)id resolve:(Resolve)resolve reject:(Reject)reject"),
    host::exportMethod<&TestBench::hapticRecord>(
        "hapticRecord:(nullable NSNumber *)id resolve:(Resolve)resolve reject:(Reject)reject"),
    host::exportMethod<&TestBench::openURL>(
        "openURL:(NSString *)url resolve:(Resolve)resolve reject:(Reject)reject"),
};

} // namespace

void TestBench::registerModule()
{
    // A plain flag without a lock, which is enough only while registration stays on one thread.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    host::ModuleRegistry::registerModule(host::makeModuleClass<TestBench>("TestBench", kMethods));
}

host::Value TestBench::constants()
{
    // getenv gives null for an unset variable, which must not be used as text. The script can't
    // tell unset from set but empty.
    const char* filter = std::getenv("BRIVANA_TEST_FILTER");
    return host::Object{{"testFilter", filter ? filter : ""}};
}

void TestBench::attachController(host::Value options, host::Resolve resolve, host::Reject reject)
{
    auto pad = readPad(options);
    if (auto* why = std::get_if<std::string>(&pad))
        return reject(kInvalidArgument, *why, std::nullopt);
    VirtualControllers::shared().attach(std::get<VirtualControllers::Pad>(std::move(pad)),
                                        [resolve, reject, attached = m_attached](VirtualControllers::AttachResult result) {
                                            if (auto* id = std::get_if<int>(&result)) {
                                                {
                                                    // The callback shares ownership of the set and
                                                    // doesn't capture `this`, so it can finish after the
                                                    // module is gone. The inner scope releases the mutex
                                                    // before the promise is settled, and the id is
                                                    // stored before the script learns it.
                                                    std::lock_guard lock(attached->mutex);
                                                    attached->ids.insert(*id);
                                                }
                                                resolve(*id);
                                            } else
                                                reject(kUnableToAttach, std::get<std::string>(result), std::nullopt);
                                        });
}

void TestBench::detachController(double id, host::Resolve resolve, host::Reject reject)
{
    auto valid = controllerId(id);
    if (!valid)
        return reject(kInvalidArgument, "detachController takes an id that attachController gave, not " + shortJSON(id), std::nullopt);
    VirtualControllers::shared().detach(*valid, [resolve, reject, attached = m_attached, id = *valid](VirtualControllers::DetachResult error) {
        {
            std::lock_guard lock(attached->mutex);
            // Erased whatever the outcome; for an id this instance never attached, or one already
            // removed, this does nothing.
            attached->ids.erase(id);
        }
        if (error)
            reject(kUnknownController, *error, std::nullopt);
        else
            resolve(true);
    });
}

void TestBench::motorRecord(double id, host::Resolve resolve, host::Reject reject)
{
    auto valid = controllerId(id);
    if (!valid)
        return reject(kInvalidArgument, "motorRecord takes an id that attachController gave, not " + shortJSON(id), std::nullopt);
    // Read on the calling thread under the controllers' own mutex, with no hop to the SDL thread.
    // The samples are a copy, so motors may go on recording while they are converted.
    auto samples = VirtualControllers::shared().motorRecord(*valid);
    if (auto* why = std::get_if<std::string>(&samples))
        return reject(kUnknownController, *why, std::nullopt);
    host::Array record;
    for (auto& sample : std::get<std::vector<MotorRecorder::Sample>>(samples))
        record.push_back(host::Object{{"time", scriptTime(sample.time)}, {"low", sample.low}, {"high", sample.high}});
    resolve(std::move(record));
}

void TestBench::hapticRecord(std::optional<double> id, host::Resolve resolve, host::Reject reject)
{
    if (!id) {
        // Without a recording the promise resolves with an empty array; it doesn't reject.
        auto recording = DeviceHapticRecord::record();
        return resolve(playedEvents(recording ? recording->changes() : std::vector<HapticChange>{}, false));
    }
    auto valid = controllerId(*id);
    if (!valid)
        return reject(kInvalidArgument, "hapticRecord takes nothing (the device) or an id that attachController gave, not " + shortJSON(*id),
                      std::nullopt);
    auto felt = VirtualControllers::shared().feltRecord(*valid);
    if (auto* why = std::get_if<std::string>(&felt))
        return reject(kUnknownController, *why, std::nullopt);
    resolve(playedEvents(std::get<std::vector<HapticChange>>(felt), true));
}

void TestBench::openURL(std::string text, host::Resolve resolve, host::Reject reject)
{
    auto url = NSURL::URLWithString(text);
    if (!url)
        return reject(kInvalidArgument, "openURL: " + NSURL::whyNotAURL(text).value_or("not a URL"), std::nullopt);
    // The rule of a real launch: only the schemes the app's Info.plist declares.
    if (auto refused = URLSchemes::declaredIn(NSBundle::mainBundle().infoDictionary()).whyRefused(*url))
        return reject(kURLRefused, "openURL: the application would not be given this URL: " + *refused, std::nullopt);
    // The same door a hand-over from another invocation comes through.
    RunLoop::main().post([url = *url, resolve] {
        // Runs after the method may have returned, hence the captured copies of the URL and the
        // promise's resolver.
        auto application = UIApplication::sharedApplication();
        // Held until the launch ends, as the app's URL handling waits for it:
        // the launch screen says so if the run ends first.
        if (!application->isLaunched())
            LaunchScreenHolder::noteHeldURL();
        application->openURL(url);
        // Says that the URL was passed to the application, not that the script has seen its event.
        resolve(true);
    });
}

void TestBench::invalidate()
{
    if (!invalidatingForReload())
        return; // the process ends with them
    std::set<int> ids;
    {
        std::lock_guard lock(m_attached->mutex);
        // Takes the ids and leaves the shared set empty in one step. Holding the mutex through the
        // wait below would block a pending attach or detach callback on the SDL thread, and with
        // it the detaches waited for.
        ids.swap(m_attached->ids);
    }
    // With no ids no callback would ever fulfil the promise, and the wait would last its full
    // second.
    if (ids.empty())
        return;
    // Waited for, so the next script's controller layer no longer lists them;
    // bounded, as the layer's thread might be stuck.
    auto left = std::make_shared<std::pair<std::mutex, std::size_t>>();
    // Set before the first detach is asked for, as a callback may run at once. Three ids count 3,
    // 2, 1, 0, and the one that reaches 0 fulfils the promise; a second set_value would throw.
    left->second = ids.size();
    auto allDone = std::make_shared<std::promise<void>>();
    auto future = allDone->get_future();
    for (int id : ids) {
        // The result is ignored: a controller that was already detached must still count down.
        // Both shared pointers are captured because a late callback can outlive this call.
        VirtualControllers::shared().detach(id, [left, allDone](VirtualControllers::DetachResult) {
            std::lock_guard lock(left->first);
            if (--left->second == 0)
                allDone->set_value();
        });
    }
    // One second covers all the detaches together, since they were queued before the wait began.
    // On a timeout teardown simply goes on.
    future.wait_for(std::chrono::seconds(1));
}

} // namespace testbench

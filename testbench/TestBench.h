#pragma once
// TestBench: the script's hands on the simulated device, for a bundle run as
// a test (RunMode). It exists only in that mode: RunMode registers it, so a
// normal launch has no such module and a production bundle can't reach it.
//
// Its constant testFilter is the launch setting BRIVANA_TEST_FILTER ("" when
// unset), for a runner that runs only the tests whose names contain it.
//
// Every method returns a promise; bad arguments reject at once with the code
// "Invalid argument" and a message naming what is wrong. Times are on the
// clock of the script's performance.now(), in milliseconds, from the same
// origin (scripthost::scriptClockMs).
//
// - attachController({name, vendorId?, productId?, rumble?}) → id: plugs in
//   an SDL virtual gamepad; the controller layer sees it connect as usual.
//   Rejects "Unable to attach controller" past VirtualControllers::kMaxAttached.
// - detachController(id) → true: unplugs it ("Unknown controller" for an id
//   never given or already detached).
// - motorRecord(id) → [{time, low, high}]: every level its motors were told,
//   each 0...1, oldest first; after detach while it is among the last
//   VirtualControllers::kKeptDetached detached ("Unknown controller" then).
// - hapticRecord() → [{eventType, intensity, sharpness, start, end}]: each
//   event the device's haptic output played, by start; `end` is null while
//   it plays.
// - hapticRecord(id) → the same for each haptic event felt on that
//   controller's motors, each with {heavy, light}: the levels the event asks
//   of the motors (RumbleOutput::levelsFor); rejects as motorRecord does.
// - openURL(url) → true: opens the URL in the application as if another
//   program had (the link handling sends the script its "url" event). Only
//   URLs a real launch opens: of a scheme the app's Info.plist declares
//   (URLSchemes, case aside); others reject "URL refused", naming the scheme
//   and no other part of the URL. Opened before the launch ends (before
//   LaunchScreen.hide()), the URL is held until it does, as in a real
//   launch: the promise resolves true at once and the event follows the
//   hide; a run that ends first says on stderr how many were held and why
//   (LaunchScreenHolder).
//
// `invalidate` for a reload (the host's teardown) detaches every
// controller this instance attached and that is still attached, so a
// reloaded script starts, as a fresh launch does, with none of them.
//
// Methods run on the module's own queue; controller work runs on the
// controller layer's SDL thread and URLs are opened on the main thread.
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "NativeModule.h"
#include "Promise.h"
#include "Value.h"

namespace testbench {

class TestBench : public host::NativeModule {
public:
    static constexpr const char* kInvalidArgument = "Invalid argument";
    static constexpr const char* kUnableToAttach = "Unable to attach controller";
    static constexpr const char* kUnknownController = "Unknown controller";
    static constexpr const char* kURLRefused = "URL refused";

    static std::string moduleName() { return ""; }

    // Adds the module to the registry (once; main thread, before any script
    // host starts). RunMode calls it; nothing else does.
    static void registerModule();

    host::Value constants() override;

    void attachController(host::Value options, host::Resolve resolve, host::Reject reject);
    void detachController(double id, host::Resolve resolve, host::Reject reject);
    void motorRecord(double id, host::Resolve resolve, host::Reject reject);
    void hapticRecord(std::optional<double> id, host::Resolve resolve, host::Reject reject);
    void openURL(std::string url, host::Resolve resolve, host::Reject reject);

    void invalidate() override;

private:
    // Written from the controller layer's thread (attach completions).
    struct Attached {
        std::mutex mutex;
        std::set<int> ids;
    };
    std::shared_ptr<Attached> m_attached = std::make_shared<Attached>();
};

} // namespace testbench

// What each of the app's modules declares to the host: its script name, its
// methods in export order (and which answer with a promise), whether it has
// constants, and the events it sends. One table for every module the app
// links.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "EventEmitter.h"
#include "ModuleRegistry.h"

namespace {

using Methods = std::vector<std::pair<std::string, bool>>; // name, answers with a promise

struct Declaration {
    const char* name;
    Methods methods;
    bool hasConstants;
    std::vector<std::string> events = {};
};

const Methods kEmitterMethods = {{"addListener", false}, {"removeListeners", false}};

Methods withEmitter(Methods own)
{
    own.insert(own.end(), kEmitterMethods.begin(), kEmitterMethods.end());
    return own;
}

} // namespace

TEST(ModuleDeclarations, EachAppModuleDeclaresItselfAsWritten)
{
    const std::vector<Declaration> table = {
        {"BuildConfig", {}, true},
        {"HapticEngine",
         {{"getDeviceCapabilities", true},
          {"vibrateInLoop", true},
          {"vibrate", true},
          {"pauseVibration", false},
          {"resumeVibration", false},
          {"stopVibration", true}},
         false},
        {"GamepadVibration",
         withEmitter({{"startObserving", false},
                      {"getCurrentlyConnectedGamepadName", false},
                      {"vibrateInLoop", true},
                      {"stopVibration", true}}),
         false,
         {"controllerDidConnect", "controllerDidDisconnect"}},
        {"StoreInfo", {{"getCountryCode", true}}, false},
        {"LaunchScreen", {{"hide", false}}, false},
        {"Links", kEmitterMethods, false, {"url"}},
    };
    for (const auto& expected : table) {
        SCOPED_TRACE(expected.name);
        const host::ModuleClass* c = host::ModuleRegistry::find(expected.name);
        ASSERT_NE(c, nullptr);
        // An empty declared name: the script sees the class name.
        EXPECT_EQ(c->declaredName, "");
        EXPECT_EQ(c->className, expected.name);
        Methods methods;
        for (const auto& m : c->methods)
            methods.push_back({m.scriptName(), m.returnsPromise});
        EXPECT_EQ(methods, expected.methods);
        auto module = c->make();
        EXPECT_EQ(module->constants().is_object(), expected.hasConstants);
        auto* emitter = dynamic_cast<host::EventEmitter*>(module.get());
        EXPECT_EQ(emitter ? emitter->eventNames() : std::vector<std::string>{}, expected.events);
    }
}

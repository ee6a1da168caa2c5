#pragma once
// The launch-screen holder's script-visible side: the module `LaunchScreen`
// with one method, `hide()`, which starts the holder's hide and answers
// nothing. It may be called any number of times.
#include <string>

#include "NativeModule.h"

class LaunchScreen : public host::NativeModule {
public:
    static std::string moduleName() { return ""; }
    static bool requiresMainQueueSetup() { return false; }

    void hide();
};

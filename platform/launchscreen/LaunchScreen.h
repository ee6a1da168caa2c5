#pragma once
// The launch-screen holder's script-visible side: the module `LaunchScreen`
// with one method, `hide()`, which starts the holder's hide and answers
// nothing. It may be called any number of times.
//
// Its method queue is the main queue: the hide ends there anyway, and the
// launch waits for it, so the call goes straight to the main thread rather
// than through a worker of its own queue.
#include <string>

#include "NativeModule.h"

class LaunchScreen : public host::NativeModule {
public:
    static std::string moduleName() { return ""; }

    std::shared_ptr<DispatchQueue> requestedQueue() override;

    void hide();
};

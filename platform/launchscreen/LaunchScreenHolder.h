#pragma once
// Keeps the launch screen up until the script application takes it down.
//
// Guarantees:
// - `show` runs on the main thread. On its first call it registers for the
//   script host's load-failure notification, which starts a `hide`. If the
//   holder has been hidden, it returns at once. Otherwise it turns the main
//   run loop in slices of 0.1 s until the hidden flag is set, so main-queue
//   work (module set-up, the hide step) goes on meanwhile. It also returns
//   when the main run loop is stopped (Ctrl-C during the launch), so the
//   process can end instead of waiting for a hide that will never come.
//   When it has waited kStillWaitingAfter, it logs once that it is still
//   waiting and for what, and waits on. The slices and the wait are on the
//   main run loop's clock.
// - URLs opened while it waits are held until the launch ends (the
//   application delivers them once its launch callback returns). Those it
//   is told of (`noteHeldURL`) are counted: the still-waiting line says how
//   many, and a wait that ends with the main run loop stopped before any
//   hide says "N URL(s) held: the launch screen was never hidden", so a run
//   that ends first is told why they never arrived.
// - `hide` may be called from any thread, any number of times. It submits
//   to the main queue a step that sets the hidden flag; the flag is only
//   ever written there. A hide after the flag is set has no visible effect.
#include <chrono>
#include <functional>

#include "RunLoop.h"

class LaunchScreenHolder {
public:
    static constexpr std::chrono::seconds kStillWaitingAfter{10};

    static void show();
    static void hide();
    // Main thread only.
    static bool isHidden();
    // Main thread only: a URL was opened before the launch ended, and waits for it.
    static void noteHeldURL();

    // Tests only: back to the state of a fresh process (not hidden, not
    // registered for the notification, no URL held). Main thread.
    static void resetForTesting();
};

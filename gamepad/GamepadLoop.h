#pragma once
// The record of one loop of GamepadVibration: what the main-queue step and
// every tick of that loop share.
//
// - `player` and `duration` are fixed when the loop is made.
// - `superseded` and `scheduled` are guarded by the owning module's lock. Once a loop is
//   superseded (by stopVibration or a newer vibrateInLoop) its step
//   schedules nothing and its ticks restart nothing.
#include <memory>

class CHHapticPatternPlayer;
class GamepadVibration;

struct GamepadLoop {
    std::shared_ptr<CHHapticPatternPlayer> player; // the player this loop restarts
    double duration = 0;                          // the pattern's duration, the timer's interval
    std::weak_ptr<GamepadVibration> module;       // weak: a loop doesn't keep its module alive

    bool superseded = false;
    bool scheduled = false; // the step has made the timer
};

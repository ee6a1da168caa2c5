#pragma once
// A pattern player that can loop, pause and resume.
//
// Guarantees (besides those of CHHapticPatternPlayer):
// - With the loop flag on, the pattern repeats, one iteration every
//   `duration()` of the pattern, until cancelled or until the engine stops.
//   The flag is read when the player starts and at the end of each
//   iteration, so it may be changed while the pattern plays.
// - `pauseAtTime` holds playback: events being felt end. `resumeAtTime`
//   continues from where it held, restarting the events that were being
//   felt for the rest of their duration. Pausing a player that is not
//   playing, or resuming one that is not paused, fails with
//   OperationNotPermitted and changes nothing.
// - Only time 0 (or less), meaning at once, is offered for pause and resume;
//   a later time fails with Unsupported.
#include "CHHapticPatternPlayer.h"

class CHHapticAdvancedPatternPlayer : public CHHapticPatternPlayer {
public:
    using CHHapticPatternPlayer::CHHapticPatternPlayer;

    void setLoopEnabled(bool enabled);
    bool loopEnabled() const;

    bool pauseAtTime(double time, NSError* error);
    bool resumeAtTime(double time, NSError* error);
};

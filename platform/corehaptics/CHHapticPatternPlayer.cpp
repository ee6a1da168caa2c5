/*
 * Forwards each player operation to the engine's playback under the player's id. The player holds
 * only a weak reference, so it does not keep the engine alive, and each call locks that reference
 * for as long as it runs. The operations that report errors go through onEngine; the loop setting
 * and the destructor have no error to give and do nothing when the engine is gone.
 */
#include "CHHapticPatternPlayer.h"

#include <string>

#include "CHHapticAdvancedPatternPlayer.h"
#include "CHHapticErrors.h"
#include "HapticPlayback.h"

namespace {

// `call` on the player's engine; EngineReleased once the engine is gone.
template<typename Call>
bool onEngine(const std::weak_ptr<HapticPlayback>& playback, NSError* error, Call call)
{
    auto engine = playback.lock();
    if (!engine) {
        setError(error, makeHapticError(CHHapticErrorCode::EngineReleased, "The haptic engine no longer exists"));
        return false;
    }
    return call(*engine);
}

using HoldOperation = bool (HapticPlayback::*)(std::uint64_t id, NSError* error);

// Pause and resume: offered at once only (time 0 or less).
bool atOnce(const std::weak_ptr<HapticPlayback>& playback, std::uint64_t id, double time, const char* verb,
            HoldOperation operation, NSError* error)
{
    return onEngine(playback, error, [&](HapticPlayback& engine) {
        // Tested once the engine is known to exist, so a released engine is reported as that
        // whatever the time. The refusal comes before the operation, which leaves an armed failure
        // for pause or resume untaken.
        if (time > 0) {
            setError(error, makeHapticError(CHHapticErrorCode::Unsupported,
                                            std::string("This engine ") + verb + " at once only (time 0)"));
            return false;
        }
        return (engine.*operation)(id, error);
    });
}

} // namespace

CHHapticPatternPlayer::CHHapticPatternPlayer(std::weak_ptr<HapticPlayback> playback, std::uint64_t id)
    : m_playback(std::move(playback)), m_id(id)
{
}

CHHapticPatternPlayer::~CHHapticPatternPlayer()
{
    if (auto playback = m_playback.lock())
        playback->releasePlayer(m_id);
}

bool CHHapticPatternPlayer::startAtTime(double time, NSError* error)
{
    return onEngine(m_playback, error, [&](HapticPlayback& engine) { return engine.startPlayer(m_id, time, error); });
}

bool CHHapticPatternPlayer::cancelAndReturnError(NSError* error)
{
    return onEngine(m_playback, error, [&](HapticPlayback& engine) { return engine.cancelPlayer(m_id, error); });
}

void CHHapticAdvancedPatternPlayer::setLoopEnabled(bool enabled)
{
    if (auto playback = m_playback.lock())
        playback->setLoopEnabled(m_id, enabled);
}

bool CHHapticAdvancedPatternPlayer::loopEnabled() const
{
    auto playback = m_playback.lock();
    // False also when the engine is gone, since there is nothing left to loop.
    return playback && playback->loopEnabled(m_id);
}

bool CHHapticAdvancedPatternPlayer::pauseAtTime(double time, NSError* error)
{
    return atOnce(m_playback, m_id, time, "pauses", &HapticPlayback::pausePlayer, error);
}

bool CHHapticAdvancedPatternPlayer::resumeAtTime(double time, NSError* error)
{
    return atOnce(m_playback, m_id, time, "resumes", &HapticPlayback::resumePlayer, error);
}

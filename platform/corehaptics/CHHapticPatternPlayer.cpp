#include "CHHapticPatternPlayer.h"

#include "CHHapticAdvancedPatternPlayer.h"
#include "CHHapticErrors.h"
#include "HapticPlayback.h"

namespace {

NSError engineReleased()
{
    return makeHapticError(CHHapticErrorCode::EngineReleased, "The haptic engine no longer exists");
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
    auto playback = m_playback.lock();
    if (!playback) {
        setError(error, engineReleased());
        return false;
    }
    return playback->startPlayer(m_id, time, error);
}

bool CHHapticPatternPlayer::cancelAndReturnError(NSError* error)
{
    auto playback = m_playback.lock();
    if (!playback) {
        setError(error, engineReleased());
        return false;
    }
    return playback->cancelPlayer(m_id, error);
}

void CHHapticAdvancedPatternPlayer::setLoopEnabled(bool enabled)
{
    if (auto playback = m_playback.lock())
        playback->setLoopEnabled(m_id, enabled);
}

bool CHHapticAdvancedPatternPlayer::loopEnabled() const
{
    auto playback = m_playback.lock();
    return playback && playback->loopEnabled(m_id);
}

bool CHHapticAdvancedPatternPlayer::pauseAtTime(double time, NSError* error)
{
    auto playback = m_playback.lock();
    if (!playback) {
        setError(error, engineReleased());
        return false;
    }
    if (time > 0) {
        setError(error, makeHapticError(CHHapticErrorCode::Unsupported, "This engine pauses at once only (time 0)"));
        return false;
    }
    return playback->pausePlayer(m_id, error);
}

bool CHHapticAdvancedPatternPlayer::resumeAtTime(double time, NSError* error)
{
    auto playback = m_playback.lock();
    if (!playback) {
        setError(error, engineReleased());
        return false;
    }
    if (time > 0) {
        setError(error, makeHapticError(CHHapticErrorCode::Unsupported, "This engine resumes at once only (time 0)"));
        return false;
    }
    return playback->resumePlayer(m_id, error);
}

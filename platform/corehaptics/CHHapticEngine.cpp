/*
 * The engine is a thin front: its state and work live in a HapticPlayback, to which nearly every
 * method forwards. The factories check whether an engine can be made and then build the playback
 * from an output, a clock and a fault set. Players get the same shared playback and an id, not a
 * pointer to the engine, so they may outlive it.
 */
#include "CHHapticEngine.h"

#include "CHHapticErrors.h"
#include "HapticDevice.h"
#include "HapticPlayback.h"

CHHapticDeviceCapability CHHapticEngine::capabilitiesForHardware()
{
    return HapticDevice::capabilities();
}

std::shared_ptr<CHHapticEngine> CHHapticEngine::initAndReturnError(NSError* error)
{
    // Checked before the options' faults are consulted, so on a device without haptics an armed
    // creation fault isn't taken.
    if (!HapticDevice::capabilities().supportsHaptics) {
        setError(error, makeHapticError(CHHapticErrorCode::HardwareUnavailable, "This device has no haptic hardware"));
        return nullptr;
    }
    return engineWithOutput(HapticDevice::output(), error, HapticDevice::engineOptions());
}

std::shared_ptr<CHHapticEngine> CHHapticEngine::engineWithOutput(std::shared_ptr<HapticOutput> output, NSError* error,
                                                                 HapticEngineOptions options)
{
    // Filled in here so that take below has an object to work on; the same set then moves into the
    // playback. A null clock is passed on as it is.
    if (!options.faults)
        options.faults = std::make_shared<HapticFaults>();
    // Comes before the output check: with a fault armed and no output, the caller gets the fault's
    // error.
    if (auto fault = options.faults->take(HapticOperation::EngineCreation)) {
        setError(error, *fault);
        return nullptr;
    }
    if (!output) {
        setError(error, makeHapticError(CHHapticErrorCode::HardwareUnavailable, "A haptic engine needs an output"));
        return nullptr;
    }
    // The constructor is private, which std::make_shared can't reach, hence the plain new.
    return std::shared_ptr<CHHapticEngine>(new CHHapticEngine(std::move(output), std::move(options)));
}

CHHapticEngine::CHHapticEngine(std::shared_ptr<HapticOutput> output, HapticEngineOptions options)
    : m_playback(HapticPlayback::make(std::move(output), std::move(options.clock), std::move(options.faults)))
{
}

CHHapticEngine::~CHHapticEngine()
{
    // Needed because players share the playback: dropping the engine's reference alone wouldn't
    // end it while a player is still held.
    m_playback->shutdown();
}

void CHHapticEngine::setPlaysHapticsOnly(bool hapticsOnly)
{
    m_playback->setHapticsOnly(hapticsOnly);
}

bool CHHapticEngine::playsHapticsOnly() const
{
    return m_playback->hapticsOnly();
}

void CHHapticEngine::setResetHandler(ResetHandler handler)
{
    m_playback->setResetHandler(std::move(handler));
}

void CHHapticEngine::setStoppedHandler(StoppedHandler handler)
{
    m_playback->setStoppedHandler(std::move(handler));
}

HapticFaults& CHHapticEngine::faults() const
{
    return m_playback->faults();
}

bool CHHapticEngine::startAndReturnError(NSError* error)
{
    return m_playback->start(error);
}

void CHHapticEngine::stopWithCompletionHandler(CompletionHandler completion)
{
    m_playback->stop(std::move(completion));
}

bool CHHapticEngine::isRunning() const
{
    return m_playback->isRunning();
}

void CHHapticEngine::simulateServiceReset()
{
    m_playback->reset();
}

std::shared_ptr<CHHapticPatternPlayer> CHHapticEngine::createPlayerWithPattern(const std::shared_ptr<CHHapticPattern>& pattern,
                                                                               NSError* error)
{
    // The playback registers the pattern first and reports a refusal through error; a player
    // object is made only for an id it gave out.
    auto id = m_playback->addPlayer(pattern, error);
    if (!id)
        return nullptr;
    return std::make_shared<CHHapticPatternPlayer>(m_playback, *id);
}

std::shared_ptr<CHHapticAdvancedPatternPlayer>
CHHapticEngine::createAdvancedPlayerWithPattern(const std::shared_ptr<CHHapticPattern>& pattern, NSError* error)
{
    // Registered exactly like a plain player: the playback isn't told the kind, and only the class
    // wrapped around the id differs.
    auto id = m_playback->addPlayer(pattern, error);
    if (!id)
        return nullptr;
    return std::make_shared<CHHapticAdvancedPatternPlayer>(m_playback, *id);
}

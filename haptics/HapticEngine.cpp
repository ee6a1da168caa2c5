#include "HapticEngine.h"

#include "HapticPatternObject.h"
#include "ModuleRegistry.h"

void HapticEngine::getDeviceCapabilities(host::Resolve resolve, host::Reject)
{
    // Asked anew on every call; no engine is needed.
    CHHapticDeviceCapability capabilities = CHHapticEngine::capabilitiesForHardware();
    resolve(host::Value{{"supportsAudio", capabilities.supportsAudio},
                        {"supportsHaptics", capabilities.supportsHaptics}});
}

void HapticEngine::vibrateInLoop(host::JSONDocument pattern, host::Resolve resolve, host::Reject reject)
{
    playPattern(std::move(pattern), true, resolve, reject);
}

void HapticEngine::vibrate(host::JSONDocument pattern, host::Resolve resolve, host::Reject reject)
{
    playPattern(std::move(pattern), false, resolve, reject);
}

void HapticEngine::pauseVibration()
{
    if (m_player)
        m_player->pauseAtTime(0, nullptr);
}

void HapticEngine::resumeVibration()
{
    if (m_player)
        m_player->resumeAtTime(0, nullptr);
}

void HapticEngine::stopVibration(host::Resolve resolve, host::Reject reject)
{
    // Nothing to stop, and no engine is made for it.
    if (!m_engine) {
        resolve(true);
        return;
    }
    cancelPlayer();
    // The completion runs on the layer's thread and touches no state.
    m_engine->stopWithCompletionHandler([resolve, reject](std::optional<NSError> error) {
        if (error)
            reject(kUnableToStopEngine, error->localizedDescription(), std::nullopt);
        else
            resolve(true);
    });
}

std::shared_ptr<CHHapticEngine> HapticEngine::startedEngine(NSError* error)
{
    // Made once; a failed creation is tried again by the next call.
    if (!m_engine) {
        auto engine = CHHapticEngine::initAndReturnError(error);
        if (!engine)
            return nullptr;
        engine->setPlaysHapticsOnly(true);
        m_engine = std::move(engine);
    }
    // Started on every call, also when it already runs.
    if (!m_engine->startAndReturnError(error))
        return nullptr;
    return m_engine;
}

void HapticEngine::invalidate()
{
    assertOnQueue();
    if (invalidatingForReload())
        cancelPlayer();
}

void HapticEngine::cancelPlayer()
{
    if (m_player)
        m_player->cancelAndReturnError(nullptr);
}

void HapticEngine::playPattern(host::JSONDocument pattern, bool loop, const host::Resolve& resolve,
                               const host::Reject& reject)
{
    auto fail = [&](const NSError& error) { reject(kUnableToStartPlayer, error.localizedDescription(), std::nullopt); };

    cancelPlayer();
    NSError error;
    auto engine = startedEngine(&error);
    if (!engine)
        return fail(error);
    // A null pattern is an empty dictionary, which has no events: both
    // yield no pattern, as does anything but a dictionary.
    auto hapticPattern = HapticPatternObject(std::move(pattern)).makePattern();
    if (!hapticPattern)
        return fail(NSError{});
    // On failure the previous, cancelled player stays.
    auto player = engine->createAdvancedPlayerWithPattern(hapticPattern, &error);
    if (!player)
        return fail(error);
    player->setLoopEnabled(loop);
    m_player = player;
    // On failure the new player stays.
    if (!player->startAtTime(0, &error))
        return fail(error);
    resolve(true);
}

static const host::MethodExport kHapticEngineMethods[] = {
    host::exportMethod<&HapticEngine::getDeviceCapabilities>(
        "getDeviceCapabilities:(Resolve)resolve reject:(Reject)reject"),
    host::exportMethod<&HapticEngine::vibrateInLoop>(
        "vibrateInLoop:(NSDictionary *)pattern resolve:(Resolve)resolve reject:(Reject)reject"),
    host::exportMethod<&HapticEngine::vibrate>(
        "vibrate:(NSDictionary *)pattern resolve:(Resolve)resolve reject:(Reject)reject"),
    host::exportMethod<&HapticEngine::pauseVibration>("pauseVibration"),
    host::exportMethod<&HapticEngine::resumeVibration>("resumeVibration"),
    host::exportMethod<&HapticEngine::stopVibration>(
        "stopVibration:(Resolve)resolve reject:(Reject)reject"),
};
HOST_REGISTER_MODULE(HapticEngine, kHapticEngineMethods);

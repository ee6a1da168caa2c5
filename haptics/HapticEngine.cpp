#include "HapticEngine.h"

#include <cassert>

#include "HapticPatternObject.h"
#include "ModuleRegistry.h"

// Native tests call methods directly, without a queue.
void HapticEngine::assertOnMethodQueue() const
{
    assert(!queue() || queue()->isCurrent());
}

void HapticEngine::getDeviceCapabilities(host::PromiseResolveBlock resolve, host::PromiseRejectBlock)
{
    // Asked anew on every call; no engine is needed.
    CHHapticDeviceCapability capabilities = CHHapticEngine::capabilitiesForHardware();
    resolve(host::Value{{"supportsAudio", capabilities.supportsAudio},
                        {"supportsHaptics", capabilities.supportsHaptics}});
}

void HapticEngine::vibrateInLoop(host::JSONDocument pattern, host::PromiseResolveBlock resolve, host::PromiseRejectBlock reject)
{
    assertOnMethodQueue();
    playPattern(std::move(pattern), true, resolve, reject);
}

void HapticEngine::vibrate(host::JSONDocument pattern, host::PromiseResolveBlock resolve, host::PromiseRejectBlock reject)
{
    assertOnMethodQueue();
    playPattern(std::move(pattern), false, resolve, reject);
}

void HapticEngine::pauseVibration()
{
    assertOnMethodQueue();
    if (m_player)
        m_player->pauseAtTime(0, nullptr);
}

void HapticEngine::resumeVibration()
{
    assertOnMethodQueue();
    if (m_player)
        m_player->resumeAtTime(0, nullptr);
}

void HapticEngine::stopVibration(host::PromiseResolveBlock resolve, host::PromiseRejectBlock reject)
{
    assertOnMethodQueue();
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
    assertOnMethodQueue();
    if (invalidatingForReload())
        cancelPlayer();
}

void HapticEngine::cancelPlayer()
{
    if (m_player)
        m_player->cancelAndReturnError(nullptr);
}

void HapticEngine::playPattern(host::JSONDocument pattern, bool loop, const host::PromiseResolveBlock& resolve,
                               const host::PromiseRejectBlock& reject)
{
    assertOnMethodQueue();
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
        "getDeviceCapabilities:(PromiseResolveBlock)resolve reject:(PromiseRejectBlock)reject"),
    host::exportMethod<&HapticEngine::vibrateInLoop>(
        "vibrateInLoop:(NSDictionary *)pattern resolve:(PromiseResolveBlock)resolve reject:(PromiseRejectBlock)reject"),
    host::exportMethod<&HapticEngine::vibrate>(
        "vibrate:(NSDictionary *)pattern resolve:(PromiseResolveBlock)resolve reject:(PromiseRejectBlock)reject"),
    host::exportMethod<&HapticEngine::pauseVibration>("pauseVibration"),
    host::exportMethod<&HapticEngine::resumeVibration>("resumeVibration"),
    host::exportMethod<&HapticEngine::stopVibration>(
        "stopVibration:(PromiseResolveBlock)resolve reject:(PromiseRejectBlock)reject"),
};
HOST_REGISTER_MODULE(HapticEngine, kHapticEngineMethods);

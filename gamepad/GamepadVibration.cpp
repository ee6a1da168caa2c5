#include "GamepadVibration.h"

#include <cmath>

#include "CHHapticEngine.h"
#include "CHHapticPattern.h"
#include "CHHapticPatternPlayer.h"
#include "DispatchQueue.h"
#include "GCController.h"
#include "GCDeviceHaptics.h"
#include "GamepadLoop.h"
#include "HapticPatternObject.h"
#include "MethodExport.h"
#include "ModuleRegistry.h"
#include "NSNotificationCenter.h"
#include "NSTimer.h"

namespace {
constexpr const char* kControllerDidConnect = "controllerDidConnect";
constexpr const char* kControllerDidDisconnect = "controllerDidDisconnect";

void rejectWithCode(const host::PromiseRejectBlock& reject, const char* code)
{
    // The code alone: no message, no error object.
    reject(std::string(code), std::nullopt, std::nullopt);
}
} // namespace

GamepadVibration::GamepadVibration() = default;

GamepadVibration::GamepadVibration(ObservationDisabled disabled)
    : EventEmitter(disabled)
{
}

GamepadVibration::~GamepadVibration()
{
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

std::vector<std::string> GamepadVibration::supportedEvents() const
{
    return {kControllerDidConnect, kControllerDidDisconnect};
}

void GamepadVibration::startObserving()
{
    // 1. The base first.
    EventEmitter::startObserving();
    {
        std::lock_guard lock(m_mutex);
        // 2. Once only, whether the script or the host asks.
        if (m_isObserversRegistered)
            return;
        // 3. Every controller's notifications: no object filter. The handlers
        // hold the module weakly; the destructor removes them.
        std::weak_ptr<GamepadVibration> weak = std::static_pointer_cast<GamepadVibration>(shared_from_this());
        auto& center = NSNotificationCenter::defaultCenter();
        center.addObserver(this, GCControllerDidConnectNotification, [weak](const NSNotification& n) {
            if (auto self = weak.lock())
                self->controllerDidConnectWithNotification(n);
        });
        center.addObserver(this, GCControllerDidDisconnectNotification, [weak](const NSNotification& n) {
            if (auto self = weak.lock())
                self->controllerDidDisconnectWithNotification(n);
        });
        // 4.
        m_isObserversRegistered = true;
    }
    // The controller layer runs from its first use; bringing it up here makes
    // its notifications flow. Controllers already connected are announced
    // through the observers just registered.
    GCController::controllers();
}

void GamepadVibration::controllerDidConnectWithNotification(const NSNotification& notification)
{
    // 1. Anything but a controller changes nothing.
    auto controller = std::dynamic_pointer_cast<GCController>(notification.object);
    if (!controller)
        return;
    {
        std::lock_guard lock(m_mutex);
        // 2. An engine drives the controller it was made from: a different
        // controller becoming current must not keep vibrating the earlier one.
        if (controller != m_controller)
            m_engine = nullptr;
        m_controller = controller;
    }
    // 3., 4.
    const auto& name = controller->vendorName();
    sendEventWithName(kControllerDidConnect, host::Value{{"controllerName", name ? host::Value(*name) : host::Value(nullptr)}});
}

void GamepadVibration::controllerDidDisconnectWithNotification(const NSNotification& notification)
{
    {
        std::lock_guard lock(m_mutex);
        // 1. Only the current controller's disconnect takes it and its engine
        // away; another controller leaving changes nothing here.
        if (m_controller && notification.object == m_controller) {
            m_engine = nullptr;
            m_controller = nullptr;
        }
    }
    // 2. Sent for every disconnect.
    sendEventWithName(kControllerDidDisconnect, host::Value::array());
}

void GamepadVibration::getCurrentlyConnectedGamepadName(host::Callback callback)
{
    std::string answer = "null";
    {
        std::lock_guard lock(m_mutex);
        if (m_controller && m_controller->vendorName())
            answer = *m_controller->vendorName();
    }
    callback(host::Value::array({answer}));
}

std::shared_ptr<CHHapticEngine> GamepadVibration::prepareEngine()
{
    // 1.
    auto engine = m_engine;
    if (!engine) {
        // 2.
        if (!m_controller)
            return nullptr;
        auto haptics = m_controller->haptics();
        if (!haptics)
            return nullptr;
        engine = haptics->createEngineWithLocality(GCHapticsLocalityDefault);
        if (!engine)
            return nullptr;
        engine->setPlaysHapticsOnly(true);
        // Weak: the engine owns its handler.
        std::weak_ptr<CHHapticEngine> weakEngine = engine;
        engine->setResetHandler([weakEngine] {
            if (auto e = weakEngine.lock())
                e->startAndReturnError(nullptr);
        });
        m_engine = engine;
    }
    // 3. On every preparation, also when it already runs.
    if (!engine->startAndReturnError(nullptr))
        return nullptr;
    return engine;
}

void GamepadVibration::stopLoop()
{
    // A loop whose main-queue step is still pending must not start its timer later.
    if (m_loop)
        m_loop->superseded = true;
    // 1.
    if (m_timer)
        m_timer->invalidate();
    // 2.
    if (m_player)
        m_player->cancelAndReturnError(nullptr);
}

void GamepadVibration::vibrateInLoop(const host::Value& pattern, host::PromiseResolveBlock resolve,
                                     host::PromiseRejectBlock reject)
{
    const char* failure = nullptr;
    {
        std::lock_guard lock(m_mutex);
        // 1.
        stopLoop();
        // 2.
        auto engine = prepareEngine();
        if (!engine) {
            failure = "Unable to create engine";
        } else if (auto hapticPattern = HapticPatternObject(pattern).makePattern(); !hapticPattern) {
            // 3.
            failure = "Unable to create haptic pattern";
        } else if (auto player = engine->createPlayerWithPattern(hapticPattern, nullptr); !player) {
            // 4.
            failure = "Unable to create player";
        } else {
            // 5. Stored before it starts, so a failed start still leaves it here.
            m_player = player;
            // 6.
            if (!player->startAtTime(0, nullptr)) {
                failure = "Unable to start player";
            } else {
                // 7. A duration that is not a positive finite number has no
                // sensible repeat interval: the pattern plays once.
                double duration = hapticPattern->duration();
                if (std::isfinite(duration) && duration > 0) {
                    auto loop = std::make_shared<GamepadLoop>();
                    loop->player = player;
                    loop->duration = duration;
                    loop->module = std::static_pointer_cast<GamepadVibration>(shared_from_this());
                    m_loop = loop;
                    dispatch_async(DispatchQueue::main(), [loop] { scheduleLoopTimer(loop); });
                }
            }
        }
    }
    if (failure)
        rejectWithCode(reject, failure);
    else
        resolve(true); // 8. Without waiting for the step.
}

void GamepadVibration::scheduleLoopTimer(const std::shared_ptr<GamepadLoop>& loop)
{
    // A module released meanwhile has released the engine too: nothing to loop.
    auto self = loop->module.lock();
    if (!self)
        return;
    std::lock_guard lock(self->m_mutex);
    // Stopped or replaced before this step came round: no timer, ever.
    if (loop->superseded)
        return;
    loop->scheduled = true;
    // The earlier timer is only dropped: its loop was stopped before this one began.
    self->m_timer = NSTimer::scheduledTimerWithTimeInterval(loop->duration, true,
                                                      [loop](NSTimer& timer) { tick(loop, timer); });
}

void GamepadVibration::tick(const std::shared_ptr<GamepadLoop>& loop, NSTimer& timer)
{
    auto restart = [&] {
        // 1., 2.
        if (!loop->player->startAtTime(0, nullptr))
            timer.invalidate();
    };
    auto self = loop->module.lock();
    if (!self) {
        // Nobody can stop the loop any more; it ends when its engine has gone.
        restart();
        return;
    }
    std::lock_guard lock(self->m_mutex);
    // A stop that ran while this firing was under way wins.
    if (loop->superseded)
        return;
    restart();
}

bool GamepadVibration::isLooping()
{
    std::lock_guard lock(m_mutex);
    if (!m_loop || m_loop->superseded)
        return false;
    return !m_loop->scheduled || (m_timer && m_timer->isValid());
}

void GamepadVibration::stopVibration(host::PromiseResolveBlock resolve, host::PromiseRejectBlock reject)
{
    std::unique_lock lock(m_mutex);
    // A loop left running after a disconnect stops too: "stopped" must be true.
    stopLoop();
    // 1.
    auto engine = m_engine;
    if (!engine) {
        lock.unlock();
        resolve(true);
        return;
    }
    // 2. (done above) 3. The completion comes on the engine's thread.
    engine->stopWithCompletionHandler([resolve, reject](std::optional<NSError> error) {
        if (error)
            rejectWithCode(reject, "Unable to stop engine");
        else
            resolve(true);
    });
}

static const host::MethodExport kGamepadVibrationMethods[] = {
    host::exportMethod<&GamepadVibration::startObserving>("startObserving"),
    host::exportMethod<&GamepadVibration::getCurrentlyConnectedGamepadName>(
        "getCurrentlyConnectedGamepadName:(Callback)callback"),
    host::exportMethod<&GamepadVibration::vibrateInLoop>(
        "vibrateInLoop:(NSDictionary *)pattern resolve:(PromiseResolveBlock)resolve reject:(PromiseRejectBlock)reject"),
    host::exportMethod<&GamepadVibration::stopVibration>(
        "stopVibration:(PromiseResolveBlock)resolve reject:(PromiseRejectBlock)reject"),
};
HOST_REGISTER_MODULE(GamepadVibration, kGamepadVibrationMethods);

#include "GamepadVibration.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "CHHapticEngine.h"
#include "CHHapticPattern.h"
#include "CHHapticPatternPlayer.h"
#include "DispatchQueue.h"
#include "GCController.h"
#include "GCDeviceHaptics.h"
#include "HapticPatternObject.h"
#include "MethodExport.h"
#include "ModuleRegistry.h"
#include "NSNotificationCenter.h"

namespace {
constexpr const char* kControllerDidConnect = "controllerDidConnect";
constexpr const char* kControllerDidDisconnect = "controllerDidDisconnect";

void rejectWithCode(const host::Reject& reject, const char* code)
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

std::vector<std::string> GamepadVibration::eventNames() const
{
    return {kControllerDidConnect, kControllerDidDisconnect};
}

void GamepadVibration::startObserving()
{
    EventEmitter::startObserving();
    // Once only, whether the script or the host asks.
    if (m_isObserversRegistered)
        return;
    // Every controller's notifications, whoever posts them: no object filter.
    // The handlers only post to the method queue, so the poster's thread (the
    // controller layer's) never waits on the module or releases an engine.
    // They hold the module weakly; the destructor removes them.
    std::weak_ptr<GamepadVibration> weak = std::static_pointer_cast<GamepadVibration>(shared_from_this());
    std::shared_ptr<DispatchQueue> methodQueue = queue();
    auto observe = [&](const char* name, void (GamepadVibration::*handler)(const NSNotification&)) {
        NSNotificationCenter::defaultCenter().addObserver(this, name, [weak, methodQueue, handler](const NSNotification& n) {
            methodQueue->async([weak, handler, n] {
                if (auto self = weak.lock()) {
                    self->assertOnQueue();
                    (self.get()->*handler)(n);
                }
            });
        });
    };
    observe(GCControllerDidConnectNotification, &GamepadVibration::controllerDidConnectWithNotification);
    observe(GCControllerDidDisconnectNotification, &GamepadVibration::controllerDidDisconnectWithNotification);
    m_isObserversRegistered = true;
    // The controller layer runs from its first use; bringing it up here makes
    // its notifications flow. The controllers it finds as it comes up are
    // announced through the observers just registered; one that connected
    // while nothing observed (the layer was already up) is not, except to a
    // reloaded script: the controllers connected now are what a fresh launch
    // would find, so they are announced from here, after anything the
    // observers have queued, which the announced list dedupes.
    auto connected = GCController::controllers();
    if (!madeForReload())
        return;
    for (auto& controller : connected) {
        methodQueue->async([weak, controller] {
            // Gone by now: its disconnect may already have been handled.
            auto connected = GCController::controllers();
            if (std::find(connected.begin(), connected.end(), controller) == connected.end())
                return;
            if (auto self = weak.lock()) {
                self->assertOnQueue();
                self->controllerDidConnectWithNotification(NSNotification{GCControllerDidConnectNotification, controller});
            }
        });
    }
}

void GamepadVibration::invalidate()
{
    assertOnQueue();
    if (invalidatingForReload())
        stopLoop();
    if (m_isObserversRegistered)
        NSNotificationCenter::defaultCenter().removeObserver(this);
    m_isObserversRegistered = false;
    m_announced.clear();
    EventEmitter::invalidate();
}

void GamepadVibration::controllerDidConnectWithNotification(const NSNotification& notification)
{
    // Anything but a controller changes nothing.
    auto controller = std::dynamic_pointer_cast<GCController>(notification.object);
    if (!controller)
        return;
    // Pruned of gone controllers as it goes, so it stays as short as the
    // list of connected ones.
    bool known = false;
    std::erase_if(m_announced, [&](const std::weak_ptr<GCController>& each) {
        auto held = each.lock();
        known = known || held == controller;
        return !held;
    });
    if (known)
        return;
    m_announced.push_back(controller);
    // An engine drives the controller it was made from, so a different
    // controller becoming current needs an engine of its own, made by the next
    // vibrateInLoop. A loop running now keeps its engine and plays on.
    if (controller != m_controller)
        m_engine = nullptr;
    m_controller = controller;
    const auto& name = controller->vendorName();
    emit(kControllerDidConnect, host::Value{{"controllerName", name ? host::Value(*name) : host::Value(nullptr)}});
}

void GamepadVibration::controllerDidDisconnectWithNotification(const NSNotification& notification)
{
    if (notification.object) {
        std::erase_if(m_announced, [&](const std::weak_ptr<GCController>& each) {
            auto held = each.lock();
            return !held || held == notification.object;
        });
        // Only the current controller's disconnect takes it and its engine away.
        if (notification.object == m_controller) {
            m_engine = nullptr;
            m_controller = nullptr;
        }
        // A loop on the leaving controller lets its engine go: its next
        // restart fails and ends the loop.
        if (m_loop && notification.object == m_loop->controller)
            m_loop->engine = nullptr;
    }
    // Sent for every disconnect.
    emit(kControllerDidDisconnect, host::Array());
}

void GamepadVibration::getCurrentlyConnectedGamepadName(host::Callback callback)
{
    std::string answer = "null";
    if (m_controller && m_controller->vendorName())
        answer = *m_controller->vendorName();
    callback(host::Array{answer});
}

std::shared_ptr<CHHapticEngine> GamepadVibration::prepareEngine()
{
    auto engine = m_engine;
    if (!engine) {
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
    // Started on every preparation, also when it already runs.
    if (!engine->startAndReturnError(nullptr))
        return nullptr;
    return engine;
}

void GamepadVibration::stopLoop()
{
    // A wake-up of the loop that ends here finds no schedule and does nothing.
    m_schedule.end();
    if (m_timer)
        m_timer->cancel();
    if (m_player)
        m_player->cancelAndReturnError(nullptr);
    // Lets go of the loop's engine; when it was an earlier controller's, that
    // releases it here, on the method queue.
    m_loop.reset();
}

void GamepadVibration::vibrateInLoop(const host::JSONDocument& pattern, host::Resolve resolve,
                                     host::Reject reject)
{
    stopLoop();
    auto engine = prepareEngine();
    if (!engine)
        return rejectWithCode(reject, "Unable to create engine");
    auto hapticPattern = HapticPatternObject(pattern).makePattern();
    if (!hapticPattern)
        return rejectWithCode(reject, "Unable to create haptic pattern");
    auto player = engine->createPlayerWithPattern(hapticPattern, nullptr);
    if (!player)
        return rejectWithCode(reject, "Unable to create player");
    // Stored before it starts, so a failed start still leaves it here.
    m_player = player;
    if (!player->startAtTime(0, nullptr))
        return rejectWithCode(reject, "Unable to start player");
    // A duration that is not a positive finite number has no sensible repeat
    // interval: the pattern plays once.
    double duration = hapticPattern->duration();
    if (std::isfinite(duration) && duration > 0) {
        m_loop = Loop{player, engine, m_controller};
        m_schedule.begin(queue()->clock()->now(), HostClock::durationOf(duration));
        armLoopTimer();
    }
    // Without waiting for the first restart.
    resolve(true);
}

void GamepadVibration::armLoopTimer()
{
    auto next = m_schedule.nextWakeUp();
    if (!next)
        return;
    if (!m_timer)
        m_timer = queue()->makeTimer();
    // Weak: a wake-up may still be on its way when the module goes.
    std::weak_ptr<GamepadVibration> weak = std::static_pointer_cast<GamepadVibration>(shared_from_this());
    m_timer->wakeAt(*next, [weak] {
        if (auto self = weak.lock()) {
            self->assertOnQueue();
            self->tick();
        }
    });
}

void GamepadVibration::tick()
{
    if (!m_schedule.advance(queue()->clock()->now())) {
        // Early, or stale: wait on for the running loop's restart, if any.
        armLoopTimer();
        return;
    }
    // The player of this loop, not whatever m_player holds by then.
    if (!m_loop->player->startAtTime(0, nullptr)) {
        // Its engine is gone (its controller left): the loop ends itself, unreported.
        m_schedule.end();
        m_loop.reset();
        return;
    }
    armLoopTimer();
}

bool GamepadVibration::isLooping() const
{
    assertOnQueue();
    return m_loop.has_value();
}

void GamepadVibration::stopVibration(host::Resolve resolve, host::Reject reject)
{
    // Any running loop ends, also one left on a controller that is gone or no
    // longer current, for which there is no engine to stop.
    stopLoop();
    auto engine = m_engine;
    if (!engine)
        return resolve(true);
    // The completion comes on the engine's playback strand.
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
        "vibrateInLoop:(NSDictionary *)pattern resolve:(Resolve)resolve reject:(Reject)reject"),
    host::exportMethod<&GamepadVibration::stopVibration>(
        "stopVibration:(Resolve)resolve reject:(Reject)reject"),
};
HOST_REGISTER_MODULE(GamepadVibration, kGamepadVibrationMethods);

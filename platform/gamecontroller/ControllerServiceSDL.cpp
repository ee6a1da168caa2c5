#include "ControllerServiceSDL.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <thread>
#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "ControllerDevice.h"
#include "GCController.h"
#include "NSNotificationCenter.h"
#include "SDLLibrary.h"

using Clock = std::chrono::steady_clock;

// A connected controller. Levels are sent from the caller's thread (the
// worker running an engine's playback), so a change needs no wake of the
// service thread; SDL's joystick lock covers the call. The device's own lock
// keeps the handle from closing meanwhile; SDL's lock is only ever taken
// inside it.
class ControllerServiceSDL::Device final : public ControllerDevice {
public:
    explicit Device(SDL_GameController* handle) : m_handle(handle) {}

    void setVibration(float low, float high) override
    {
        std::lock_guard lock(m_mutex);
        send(toMotor(low), toMotor(high), Clock::now());
    }

    bool isConnected() const override
    {
        std::lock_guard lock(m_mutex);
        return m_handle != nullptr;
    }

    static Uint16 toMotor(float level)
    {
        if (!(level > 0)) // also NaN
            return 0;
        return static_cast<Uint16>(std::lround(std::min(level, 1.0f) * 0xFFFF));
    }

    // Service thread.
    void renewIfDue(Clock::time_point now)
    {
        std::lock_guard lock(m_mutex);
        if (m_running && now >= m_renewAt)
            send(m_low, m_high, now);
    }
    std::optional<Clock::time_point> nextRenewal()
    {
        std::lock_guard lock(m_mutex);
        return m_running && m_handle ? std::optional(m_renewAt) : std::nullopt;
    }
    void close()
    {
        std::lock_guard lock(m_mutex);
        if (m_handle)
            SDLLibrary::get().SDL_GameControllerClose(m_handle);
        m_handle = nullptr;
        m_running = false;
    }

private:
    // With m_mutex held.
    void send(Uint16 low, Uint16 high, Clock::time_point now)
    {
        if (!m_handle)
            return;
        bool running = low || high;
        // Same levels only move SDL's expiry; the device hears nothing new.
        SDLLibrary::get().SDL_GameControllerRumble(m_handle, low, high, running ? Uint32(kRumbleLease.count()) : 0);
        m_running = running;
        m_renewAt = now + kLeaseRenewal;
        m_low = low;
        m_high = high;
    }

    mutable std::mutex m_mutex;
    SDL_GameController* m_handle;
    Uint16 m_low = 0, m_high = 0;
    bool m_running = false;
    Clock::time_point m_renewAt{};
};

// The event thread: an io_context run by one thread, with the poll timer.
struct ControllerServiceSDL::EventLoop {
    boost::asio::io_context io{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work = boost::asio::make_work_guard(io);
    boost::asio::steady_timer pollTimer{io};
    std::condition_variable ready;

    // Event thread only.
    struct Entry {
        int instanceId;
        std::shared_ptr<Device> device;
        std::shared_ptr<GCController> controller;
    };
    std::vector<Entry> entries;
    int nextNumber = 1;
    std::map<int, GCControllerConnection> expected; // by SDL instance id, not yet seen
};

ControllerServiceSDL::ControllerServiceSDL()
    : m_loop(std::make_unique<EventLoop>())
{
}

ControllerServiceSDL::~ControllerServiceSDL() = default;

ControllerServiceSDL& ControllerServiceSDL::shared()
{
    static auto* service = new ControllerServiceSDL; // lives for the whole process
    return *service;
}

bool ControllerServiceSDL::start()
{
    std::unique_lock lock(m_mutex);
    if (!m_started) {
        m_started = true;
        boost::asio::post(m_loop->io, [this] { startSDL(); });
        std::thread([this] { m_loop->io.run(); }).detach();
    }
    m_loop->ready.wait(lock, [&] { return m_ready; });
    return !m_failed;
}

std::string ControllerServiceSDL::startFailure() const
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

std::vector<std::shared_ptr<GCController>> ControllerServiceSDL::controllers() const
{
    std::lock_guard lock(m_mutex);
    return m_controllers;
}

bool ControllerServiceSDL::perform(std::function<void()> task)
{
    if (!start())
        return false;
    boost::asio::post(m_loop->io, std::move(task));
    return true;
}

int ControllerServiceSDL::expectConnection(int instanceId, std::shared_ptr<HapticOutput> felt)
{
    assert(m_loop->io.get_executor().running_in_this_thread());
    // A device attached and detached between two polls never connects, and
    // SDL reports no removal for it: drop what is no longer attached.
    const SDLLibrary& sdl = SDLLibrary::get();
    std::erase_if(m_loop->expected, [&](const auto& entry) {
        for (int i = 0, n = sdl.SDL_NumJoysticks(); i < n; ++i)
            if (sdl.SDL_JoystickGetDeviceInstanceID(i) == entry.first)
                return false;
        return true;
    });
    int number = m_loop->nextNumber++;
    m_loop->expected[instanceId] = {number, std::move(felt)};
    return number;
}

void ControllerServiceSDL::startSDL()
{
    std::string failure;
    auto opened = SDLLibrary::open();
    bool ok = opened.has_value();
    if (!ok)
        failure = opened.error();
    if (ok) {
        const SDLLibrary* sdl = *opened;
        // Headless: only the subsystems we need, and leave the process's signals alone.
        sdl->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        sdl->SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ok = sdl->SDL_Init(SDL_INIT_GAMECONTROLLER) == 0;
        if (!ok)
            failure = sdl->SDL_GetError();
    }
    {
        std::lock_guard lock(m_mutex);
        m_ready = true;
        m_failed = !ok;
        m_failure = failure;
    }
    m_loop->ready.notify_all();
    if (!ok) {
        m_loop->work.reset(); // nothing will ever run here: let the thread end
        return;
    }
    poll();
}

// Polls SDL, renews running motors' leases, and comes back at the next poll
// or the next renewal due, whichever is sooner.
void ControllerServiceSDL::poll()
{
    pollEvents();
    auto now = Clock::now();
    auto wakeAt = now + kPollInterval;
    for (auto& e : m_loop->entries) {
        e.device->renewIfDue(now);
        if (auto at = e.device->nextRenewal())
            wakeAt = std::min(wakeAt, *at);
    }
    m_loop->pollTimer.expires_at(wakeAt);
    m_loop->pollTimer.async_wait([this](const boost::system::error_code& error) {
        if (!error)
            poll();
    });
}

void ControllerServiceSDL::pollEvents()
{
    const SDLLibrary& sdl = SDLLibrary::get();
    SDL_Event event;
    while (sdl.SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED:
            addDevice(event.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            removeDevice(event.cdevice.which);
            break;
        case SDL_JOYDEVICEREMOVED: // whichever of the two comes first; the second finds nothing
            removeDevice(event.jdevice.which);
            break;
        default:
            break;
        }
    }
}

void ControllerServiceSDL::addDevice(int deviceIndex)
{
    // The index is from when the event was queued; a device that left since
    // may have shifted it, so identify the device by instance and skip
    // anything already known or gone.
    // SDL sends this event for game controllers only, and opening anything
    // else fails; asking SDL_IsGameController first would only make SDL build
    // (and keep) one more automatic mapping for the device, on every connect.
    const SDLLibrary& sdl = SDLLibrary::get();
    int instanceId = sdl.SDL_JoystickGetDeviceInstanceID(deviceIndex);
    if (instanceId < 0)
        return;
    if (std::any_of(m_loop->entries.begin(), m_loop->entries.end(), [&](auto& e) { return e.instanceId == instanceId; }))
        return;
    SDL_GameController* handle = sdl.SDL_GameControllerOpen(deviceIndex);
    if (!handle)
        return;
    if (sdl.SDL_JoystickInstanceID(sdl.SDL_GameControllerGetJoystick(handle)) != instanceId) {
        // Another device took the index meanwhile; its own event brings it in.
        sdl.SDL_GameControllerClose(handle);
        return;
    }

    const char* name = sdl.SDL_GameControllerName(handle);
    std::optional<std::string> vendorName;
    if (name && *name)
        vendorName = name;
    GCControllerConnection connection;
    if (auto it = m_loop->expected.find(instanceId); it != m_loop->expected.end()) {
        connection = std::move(it->second);
        m_loop->expected.erase(it);
    } else {
        connection.number = m_loop->nextNumber++;
    }
    // The handle stays open for every controller, also one without motors:
    // SDL reports a removal only for controllers it has open.
    auto device = std::make_shared<Device>(handle);
    auto controller = std::make_shared<GCController>(vendorName, sdl.SDL_GameControllerHasRumble(handle) ? device : nullptr,
                                                     std::move(connection));
    m_loop->entries.push_back({instanceId, device, controller});
    {
        std::lock_guard lock(m_mutex);
        m_controllers.push_back(controller);
    }
    NSNotificationCenter::defaultCenter().postNotificationName(GCControllerDidConnectNotification, controller);
}

void ControllerServiceSDL::removeDevice(int instanceId)
{
    m_loop->expected.erase(instanceId);
    auto it = std::find_if(m_loop->entries.begin(), m_loop->entries.end(), [&](auto& e) { return e.instanceId == instanceId; });
    if (it == m_loop->entries.end())
        return;
    auto entry = std::move(*it);
    m_loop->entries.erase(it);
    entry.device->close();
    {
        std::lock_guard lock(m_mutex);
        std::erase(m_controllers, entry.controller);
    }
    NSNotificationCenter::defaultCenter().postNotificationName(GCControllerDidDisconnectNotification, entry.controller);
}

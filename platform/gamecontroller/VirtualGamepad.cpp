/*
 * Attaches a virtual device to SDL and records the rumble levels sent back to it. SDL gets a raw
 * pointer to a heap record; the static callback appends to it under the record's mutex and wakes
 * waiters, and the readers take the same mutex. An instance id of -1 means nothing is attached,
 * which is also the state after a failed start.
 */
#include "VirtualGamepad.h"

#include "ControllerServiceSDL.h"
#include "SDLLibrary.h"
#include "VirtualGamepadDescription.h"

VirtualGamepad::VirtualGamepad(Options options)
    : m_name(options.name.value_or(""))
    , m_record(std::make_unique<Record>())
{
    if (!ControllerServiceSDL::shared().start())
        return;
    // "" gives a device without a name.
    SDL_VirtualJoystickDesc desc = virtualGamepadDescription(m_name.c_str());
    desc.userdata = m_record.get();
    if (options.rumble)
        desc.Rumble = &VirtualGamepad::rumble;
    const SDLLibrary& sdl = SDLLibrary::get();
    int index = sdl.SDL_JoystickAttachVirtualEx(&desc);
    if (index >= 0)
        m_instanceId = sdl.SDL_JoystickGetDeviceInstanceID(index);
}

VirtualGamepad::~VirtualGamepad()
{
    // Runs before the members are destroyed, so the device goes while the record behind its
    // userdata still exists.
    detach();
}

void VirtualGamepad::detach()
{
    if (m_instanceId < 0)
        return;
    // SDL detaches by device index, which shifts as devices come and go.
    const SDLLibrary& sdl = SDLLibrary::get();
    // Held across lookup and detach, so the index found still means the same device.
    sdl.SDL_LockJoysticks();
    for (int i = 0, n = sdl.SDL_NumJoysticks(); i < n; ++i) {
        if (sdl.SDL_JoystickGetDeviceInstanceID(i) == m_instanceId) {
            sdl.SDL_JoystickDetachVirtual(i);
            break;
        }
    }
    sdl.SDL_UnlockJoysticks();
    m_instanceId = -1;
}

int VirtualGamepad::rumble(void* userdata, std::uint16_t low, std::uint16_t high)
{
    auto* record = static_cast<Record*>(userdata);
    {
        std::lock_guard lock(record->mutex);
        record->samples.push_back({Clock::now(), low, high});
    }
    record->cv.notify_all();
    return 0;
}

std::vector<VirtualGamepad::RumbleSample> VirtualGamepad::rumbleRecord() const
{
    std::lock_guard lock(m_record->mutex);
    return m_record->samples;
}

bool VirtualGamepad::waitForRumble(const std::function<bool(const std::vector<RumbleSample>&)>& done,
                                   std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_record->mutex);
    // `done` runs with the mutex held, so it must not call rumbleRecord(), which would lock it
    // again.
    return m_record->cv.wait_for(lock, timeout, [&] { return done(m_record->samples); });
}

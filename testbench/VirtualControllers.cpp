#include "VirtualControllers.h"

#include <algorithm>

#include "ControllerBackend.h"
#include "ControllerServiceSDL.h"
#include "SDLLibrary.h"
#include "VirtualGamepadDescription.h"

namespace testbench {

namespace {

int rumble(void* userdata, Uint16 low, Uint16 high)
{
    static_cast<MotorRecorder*>(userdata)->record(low / 65535.0f, high / 65535.0f);
    return 0;
}

} // namespace

VirtualControllers& VirtualControllers::shared()
{
    static auto* instance = new VirtualControllers; // SDL may call back into it until the process ends
    return *instance;
}

void VirtualControllers::attach(Pad pad, std::function<void(AttachResult)> done)
{
    // A pad plugged into an SDL the layer does not watch would never connect.
    if (&ControllerBackend::shared() != &ControllerServiceSDL::shared())
        return done(std::string("the game controller layer runs without SDL (") + kControllersLaunchSetting +
                    "=none, or SDL could not start), so no controller can be attached");
    bool queued = ControllerServiceSDL::shared().perform([this, pad = std::move(pad), done]() mutable {
        std::unique_lock lock(m_mutex);
        if (m_entries.size() - m_detached.size() >= kMaxAttached) {
            lock.unlock();
            return done("at most " + std::to_string(kMaxAttached) + " virtual controllers can be attached at once");
        }
        Entry entry{pad.name, std::make_unique<MotorRecorder>(), std::make_shared<HapticRecordingOutput>(), -1};
        SDL_VirtualJoystickDesc desc = virtualGamepadDescription(entry.name.c_str());
        desc.vendor_id = pad.vendorId;
        desc.product_id = pad.productId;
        desc.userdata = entry.motors.get();
        if (pad.rumble)
            desc.Rumble = &rumble;
        const SDLLibrary& sdl = SDLLibrary::get();
        int index = sdl.SDL_JoystickAttachVirtualEx(&desc);
        if (index < 0) {
            std::string why = sdl.SDL_GetError();
            lock.unlock();
            return done("SDL could not attach a virtual controller: " + why);
        }
        entry.instanceId = sdl.SDL_JoystickGetDeviceInstanceID(index);
        // Numbered now, on the layer's thread, before the layer polls and
        // sees the pad: its connection carries this id and feeds the record.
        int id = ControllerServiceSDL::shared().expectConnection(entry.instanceId, entry.felt);
        if (m_given.size() <= static_cast<std::size_t>(id))
            m_given.resize(id + 1);
        m_given[id] = true;
        m_entries.emplace(id, std::move(entry));
        lock.unlock();
        done(id);
    });
    if (!queued)
        done(std::string("the game controller layer could not start SDL"));
}

void VirtualControllers::detach(int id, std::function<void(DetachResult)> done)
{
    bool queued = ControllerServiceSDL::shared().perform([this, id, done] {
        std::unique_lock lock(m_mutex);
        auto it = m_entries.find(id);
        if (it == m_entries.end() || it->second.instanceId < 0) {
            // An id given earlier whose record was dropped was detached too.
            bool wasGiven = given(id);
            lock.unlock();
            return done(wasGiven ? "the virtual controller " + std::to_string(id) + " is already detached"
                              : "no virtual controller has the id " + std::to_string(id));
        }
        // SDL detaches by device index, which shifts as devices come and go.
        const SDLLibrary& sdl = SDLLibrary::get();
        for (int i = 0, n = sdl.SDL_NumJoysticks(); i < n; ++i) {
            if (sdl.SDL_JoystickGetDeviceInstanceID(i) == it->second.instanceId) {
                sdl.SDL_JoystickDetachVirtual(i);
                break;
            }
        }
        it->second.instanceId = -1;
        // SDL let go of the record's pointer with the device; the oldest
        // records beyond those kept go, so a long run does not pile them up.
        m_detached.push_back(id);
        if (m_detached.size() > kKeptDetached) {
            m_entries.erase(m_detached.front());
            m_detached.pop_front();
        }
        lock.unlock();
        // Done means gone from the layer too, not at its next poll: a
        // reload's fresh script must not be told of a pad detached for it.
        ControllerServiceSDL::shared().takeEventsNow();
        done(std::nullopt);
    });
    if (!queued)
        done(std::string("the game controller layer could not start SDL"));
}

std::variant<const VirtualControllers::Entry*, std::string> VirtualControllers::find(int id, const char* record) const
{
    auto it = m_entries.find(id);
    bool earlierRun = given(id) && static_cast<std::size_t>(id) < m_runFirstId;
    if (it != m_entries.end() && (!earlierRun || it->second.instanceId >= 0))
        return &it->second;
    if (earlierRun)
        return "the virtual controller " + std::to_string(id) +
               " was detached before the script was reloaded; a reloaded script reads only its own run's records";
    if (given(id))
        return std::string("the ") + record + " of the virtual controller " + std::to_string(id) +
               " was dropped: only the last " + std::to_string(kKeptDetached) + " detached controllers' records are kept";
    return "no virtual controller has the id " + std::to_string(id);
}

VirtualControllers::RecordResult VirtualControllers::motorRecord(int id) const
{
    std::lock_guard lock(m_mutex);
    auto entry = find(id, "motor record");
    if (auto* why = std::get_if<std::string>(&entry))
        return std::move(*why);
    return std::get<const Entry*>(entry)->motors->samples();
}

VirtualControllers::FeltResult VirtualControllers::feltRecord(int id) const
{
    std::lock_guard lock(m_mutex);
    auto entry = find(id, "haptic record");
    if (auto* why = std::get_if<std::string>(&entry))
        return std::move(*why);
    return std::get<const Entry*>(entry)->felt->changes();
}

void VirtualControllers::startNewRun()
{
    std::lock_guard lock(m_mutex);
    for (int id : m_detached)
        m_entries.erase(id);
    m_detached.clear();
    for (auto& [id, entry] : m_entries) {
        entry.motors->clear();
        entry.felt->clear();
    }
    m_runFirstId = m_given.size();
}

std::size_t VirtualControllers::recordsHeld() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

} // namespace testbench

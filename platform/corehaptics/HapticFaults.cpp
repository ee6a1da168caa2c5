/*
 * Keeps a queue of errors for each operation and gives them out one at a time, oldest first, with
 * the queues guarded by one mutex.
 */
#include "HapticFaults.h"

namespace {

const char* nameOf(HapticOperation operation)
{
    switch (operation) {
    case HapticOperation::EngineCreation: return "engine creation";
    case HapticOperation::EngineStart: return "engine start";
    case HapticOperation::EngineStop: return "engine stop";
    case HapticOperation::PlayerCreation: return "player creation";
    case HapticOperation::PlayerStart: return "player start";
    case HapticOperation::PlayerCancel: return "player cancel";
    case HapticOperation::PlayerPause: return "player pause";
    case HapticOperation::PlayerResume: return "player resume";
    }
    return "haptics operation";
}

} // namespace

NSError HapticFaults::defaultError(HapticOperation operation)
{
    return makeHapticError(CHHapticErrorCode::InjectedFailure, std::string("Injected failure of ") + nameOf(operation));
}

void HapticFaults::arm(HapticOperation operation, NSError error, int count)
{
    std::lock_guard lock(m_mutex);
    // New errors go behind those already armed. Arming A twice and then B makes the next three
    // calls of take give A, A and B, and the fourth nothing. A count of 0 or less arms nothing.
    for (int i = 0; i < count; ++i)
        m_armed[operation].push_back(error);
}

void HapticFaults::clear()
{
    std::lock_guard lock(m_mutex);
    m_armed.clear();
}

std::optional<NSError> HapticFaults::take(HapticOperation operation)
{
    std::lock_guard lock(m_mutex);
    auto it = m_armed.find(operation);
    // Taking the last error leaves an empty queue in the map, so both cases mean that nothing is
    // armed.
    if (it == m_armed.end() || it->second.empty())
        return std::nullopt;
    NSError error = std::move(it->second.front());
    it->second.pop_front();
    return error;
}

/*
 * Logs the reason once, even with concurrent starts, and reports success.
 */
#include "NoControllerBackend.h"

#include "ServiceLog.h"

bool NoControllerBackend::start()
{
    std::call_once(m_logged, [&] { serviceLog("GameController", "no controllers: " + m_reason); });
    return true;
}

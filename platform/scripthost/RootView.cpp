/*
 * Stores and logs the name and properties before handing them to the script host.
 */
#include "RootView.h"

#include "ServiceLog.h"

namespace scripthost {

RootView::RootView(ScriptHost& scriptHost, std::string moduleName, host::Value appProperties)
    : m_moduleName(std::move(moduleName))
    , m_appProperties(std::move(appProperties))
{
    // The parameters were moved from, so only the members are read.
    serviceLog("scripthost", "root view for \"" + m_moduleName + "\" with properties " + host::toJSONText(m_appProperties));
    scriptHost.runApplication(m_moduleName, m_appProperties);
}

} // namespace scripthost

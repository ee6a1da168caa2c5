#pragma once
// The view that shows a root component of the script application. Making it
// asks the script host to run the component registered under the module name
// with the given properties (once the bundle has loaded). Main thread.
#include <string>

#include "ScriptHost.h"
#include "UIView.h"
#include "Value.h"

namespace scripthost {

class RootView : public UIView {
public:
    RootView(ScriptHost& scriptHost, std::string moduleName, host::Value appProperties);

    const std::string& moduleName() const { return m_moduleName; }
    const host::Value& appProperties() const { return m_appProperties; }

private:
    std::string m_moduleName;
    host::Value m_appProperties;
};

} // namespace scripthost

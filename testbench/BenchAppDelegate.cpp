#include "BenchAppDelegate.h"

#include "NSClassRegistry.h"
#include "RunMode.h"

namespace testbench {

std::optional<std::filesystem::path> BenchAppDelegate::bundleURL()
{
    // Always the run's path, even when it names nothing: a missing bundle is
    // the host's usual load failure, never a quiet fall-back to main.jsbundle.
    return RunMode::bundle();
}

} // namespace testbench

using testbench::BenchAppDelegate;
NS_REGISTER_CLASS(BenchAppDelegate);

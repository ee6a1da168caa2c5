// The process entry: starts the application loop with AppDelegate.
#include "AppDelegate.h"
#include "NSClassRegistry.h"
#include "UIApplicationMain.h"

namespace {
// The platform's autorelease pool: a scope. Objects here are reference
// counted, so it has nothing to drain.
struct AutoreleasePool {};
} // namespace

int main(int argc, char* argv[])
{
    std::string appDelegateClassName;
    int status;
    {
        [[maybe_unused]] AutoreleasePool pool;
        appDelegateClassName = NSStringFromClass<AppDelegate>();
        status = UIApplicationMain(argc, argv, nullptr, appDelegateClassName.c_str());
    }
    return status;
}

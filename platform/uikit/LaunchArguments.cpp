/*
 * Sorts the command line into URLs to open and a count of refusals: each argument must first parse
 * as a URL and then pass the scheme check.
 */
#include "LaunchArguments.h"

#include <string>

#include "ServiceLog.h"

LaunchArguments LaunchArguments::read(int argc, char** argv, const URLSchemes& schemes)
{
    LaunchArguments out;
    for (int i = 1; i < argc; ++i) {
        std::string why;
        if (auto url = NSURL::URLWithString(argv[i])) {
            if (auto refused = schemes.whyRefused(*url))
                why = *refused;
            else
                out.urls.push_back(*url);
        } else {
            // The dereference finds a reason here, since URLWithString fails only when whyNotAURL
            // gives one.
            why = "it is not a URL (" + *NSURL::whyNotAURL(argv[i]) + ")";
        }
        if (!why.empty()) {
            ++out.refused;
            serviceLog("uikit", "ignoring command-line argument " + std::to_string(i) + ": " + why);
        }
    }
    return out;
}

#include "StoreInfo.h"

#include "ModuleRegistry.h"
#include "SKPaymentQueue.h"

void StoreInfo::getCountryCode(host::Resolve resolve, host::Reject reject)
{
    // 1. Read the storefront now: it may change between calls.
    auto storefront = SKPaymentQueue::defaultQueue().storefront();
    // 2. None: reject with an empty message, which the script sees as "".
    if (!storefront) {
        reject(kStoreInfoNoStorefrontCode, std::string(), std::nullopt);
        return;
    }
    // 3. The code as the platform gives it, unchanged.
    resolve(host::Value(storefront->countryCode()));
}

static const host::MethodExport kStoreInfoMethods[] = {
    host::exportMethod<&StoreInfo::getCountryCode>(
        "getCountryCode:(Resolve)resolve reject:(Reject)reject"),
};
HOST_REGISTER_MODULE(StoreInfo, kStoreInfoMethods);

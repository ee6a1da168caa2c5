#pragma once
// `StoreInfo`: the country code of the store's storefront, for the script.
//
// - `getCountryCode` reads SKPaymentQueue's storefront afresh on every call
//   and settles before it returns: it resolves with the storefront's country
//   code exactly as the platform gives it, or, when there is no storefront,
//   rejects with the code "Unable to get AppStore country code", the empty
//   message "" (present, not absent) and no error object.
// - No state, no events; set up on the main thread; its methods run on the
//   serial queue the host gives it.
#include <string>

#include "NativeModule.h"
#include "Promise.h"

inline constexpr const char* kStoreInfoNoStorefrontCode = "Unable to get AppStore country code";

class StoreInfo : public host::NativeModule {
public:
    static std::string moduleName() { return ""; }

    void getCountryCode(host::Resolve resolve, host::Reject reject);
};

#pragma once
// The store's payment queue, reduced to what this program uses: its
// storefront. It starts no payment and observes no transactions.
//
// - `defaultQueue()` is one process-wide queue; any thread may use it.
// - `storefront()` reads the storefront afresh on every call (nothing is
//   cached), so a change of the platform's setting is seen by the next call.
//   It answers none when the platform knows no storefront.
#include <optional>

#include "SKStorefront.h"

class SKPaymentQueue {
public:
    static SKPaymentQueue& defaultQueue();

    std::optional<SKStorefront> storefront() const;

private:
    SKPaymentQueue() = default;
};

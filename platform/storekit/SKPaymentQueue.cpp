/*
 * Hands out the shared queue and wraps the platform's current country code, if any, in an
 * SKStorefront.
 */
#include "SKPaymentQueue.h"

#include "StorefrontSource.h"

SKPaymentQueue& SKPaymentQueue::defaultQueue()
{
    static SKPaymentQueue queue;
    return queue;
}

std::optional<SKStorefront> SKPaymentQueue::storefront() const
{
    if (auto code = currentStorefrontCountryCode())
        return SKStorefront(std::move(*code));
    return std::nullopt;
}

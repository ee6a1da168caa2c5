#pragma once
// A storefront of the store: the country whose catalogue the user buys from.
// An immutable value; `countryCode` is the platform's ISO 3166-1 alpha-3 code
// ("DEU", "USA"), passed on as the platform reports it.
#include <string>
#include <utility>

class SKStorefront {
public:
    explicit SKStorefront(std::string countryCode) : m_countryCode(std::move(countryCode)) {}

    const std::string& countryCode() const { return m_countryCode; }

private:
    std::string m_countryCode;
};

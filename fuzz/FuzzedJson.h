#pragma once
// Turns fuzzer bytes into a JSON-like value (host::Value), shaped so that
// mutations of the bytes reach the interesting corners of the pattern format.
//
// Guarantees: whatever the bytes, the value is at most kMaxDepth levels deep
// and holds at most kMaxNodes values, so decoding never recurses or allocates
// without bound. Keys are mostly the pattern format's own (and near misses of
// them), numbers mostly the edges a pattern may carry (0, -0, tiny, huge,
// past float range, integer limits), so a small input is already a
// pattern-shaped dictionary.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "Value.h"

namespace fuzzing {

class FuzzedJson {
public:
    static constexpr int kMaxDepth = 12;
    static constexpr int kMaxNodes = 4000;

    explicit FuzzedJson(FuzzedDataProvider& data) : m_data(data) {}

    host::Value value(int depth = 0)
    {
        if (++m_nodes > kMaxNodes || m_data.remaining_bytes() == 0)
            return nullptr;
        // Containers only while depth allows; the last levels are leaves.
        int kinds = depth < kMaxDepth ? 9 : 6;
        switch (m_data.ConsumeIntegralInRange<int>(0, kinds - 1)) {
        case 0: return nullptr;
        case 1: return m_data.ConsumeBool();
        case 2: return number();
        case 3: return number();
        case 4: return host::Value(text());
        case 5: return m_data.ConsumeIntegral<std::int64_t>();
        case 6:
        case 7: return object(depth);
        default: return array(depth);
        }
    }

private:
    double number()
    {
        static constexpr std::array<double, 16> kEdges = {
            0.0, -0.0, 0.1, 1.0, -1.0, 0.5, 30.0, 30.000001, 3600.0, 3600.5,
            DBL_MIN, DBL_MAX, -DBL_MAX, double(FLT_MAX), double(FLT_MAX) * 1.0000001, 9007199254740993.0};
        if (m_data.ConsumeBool())
            return kEdges[m_data.ConsumeIntegralInRange<std::size_t>(0, kEdges.size() - 1)];
        // Any finite double: the script host never hands over NaN or Infinity.
        double d = m_data.ConsumeFloatingPoint<double>();
        return std::isfinite(d) ? d : 0.0;
    }

    std::string text()
    {
        static constexpr std::array<const char*, 12> kWords = {
            "HapticTransient", "HapticContinuous", "AudioContinuous", "HapticIntensity", "HapticSharpness",
            "AudioVolume", "", "hapticTransient", "HapticTransient ", "\xff\xfe", "\xed\xa0\x80", "rawValue"};
        if (m_data.ConsumeBool())
            return kWords[m_data.ConsumeIntegralInRange<std::size_t>(0, kWords.size() - 1)];
        return m_data.ConsumeRandomLengthString(64);
    }

    std::string key()
    {
        static constexpr std::array<const char*, 12> kKeys = {
            "hapticEvents", "eventType", "rawValue", "parameters", "relativeTime", "duration",
            "parameterID", "value", "hapticevents", "", "__proto__", "duration "};
        if (m_data.ConsumeIntegralInRange<int>(0, 7) != 0)
            return kKeys[m_data.ConsumeIntegralInRange<std::size_t>(0, kKeys.size() - 1)];
        return m_data.ConsumeRandomLengthString(16);
    }

    host::Value object(int depth)
    {
        host::Value out = host::Object();
        auto count = m_data.ConsumeIntegralInRange<int>(0, 6);
        for (int i = 0; i < count && m_data.remaining_bytes() > 0; ++i) {
            auto k = key();
            out.as_object()[k] = value(depth + 1);
        }
        return out;
    }

    host::Value array(int depth)
    {
        host::Value out = host::Array();
        auto count = m_data.ConsumeIntegralInRange<int>(0, 8);
        for (int i = 0; i < count && m_data.remaining_bytes() > 0; ++i)
            out.as_array().push_back(value(depth + 1));
        return out;
    }

    FuzzedDataProvider& m_data;
    int m_nodes = 0;
};

} // namespace fuzzing

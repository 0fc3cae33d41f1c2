#pragma once
// The plain running integral of one source: each output is the sum so far of the inputs
// times the seconds per tick, from 0 at every record start; no decay, no-value samples are
// summed like any other.
#include <bit>
#include <cstdint>

#include "calc/framework/CalcProtocol.h"
#include "calc/integral/IIREnum.h"

namespace SimpleIntegral {

struct CDouble {
    double acc = 0;
};

struct IntegralPolicy {
    using State = CDouble;
    static State Unset() { return {std::bit_cast<double>(kCalcUnsetEntryBits)}; }
    static bool IsSet(const State& state) { return std::bit_cast<uint64_t>(state.acc) != kCalcUnsetEntryBits; }
    static State Zero() { return {}; }
    static double Gain(double secsPerTick) { return secsPerTick; }
    // The running sum over count values; each group of four sums its own increments, so
    // only one addition per group waits for the group before.
    static void Run(State& state, const float* x, float* out, int32_t count, double gain)
    {
        double a = state.acc;
        int32_t i = 0;
        for (; i + 4 <= count; i += 4) {
            const double p0 = double{x[i]} * gain;
            const double p1 = p0 + double{x[i + 1]} * gain;
            const double p2 = p1 + double{x[i + 2]} * gain;
            const double p3 = p2 + double{x[i + 3]} * gain;
            out[i] = static_cast<float>(a + p0);
            out[i + 1] = static_cast<float>(a + p1);
            out[i + 2] = static_cast<float>(a + p2);
            out[i + 3] = static_cast<float>(a + p3);
            a += p3;
        }
        for (; i < count; ++i) {
            a += double{x[i]} * gain;
            out[i] = static_cast<float>(a);
        }
        state.acc = a;
    }
};

class Enum final : public IIREnum::EnumBase<IntegralPolicy> {
public:
    Enum(ICalcEnumClass2* classObject, IKymarData2* recording) : EnumBase(classObject, recording) {}
    Enum(const Enum&) = default;

    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Clone(IEnumFloatEx** copy) override;
};

} // namespace SimpleIntegral

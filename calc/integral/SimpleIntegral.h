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
    static float Step(State& state, float x, double gain)
    {
        state.acc += double{x} * gain;
        return static_cast<float>(state.acc);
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

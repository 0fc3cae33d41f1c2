#pragma once
// The kinds of front end, by the low four bits of the code a device answers at its address 0:
// which model the scan makes and the label it names an unknown or unsupported one by.
#include <cstdint>

#include "base/string/KelString.h"

enum class FrontEndModel : uint8_t {
    kIsolatedStimulator,
    kPressureConductance,
    kElectrochem,
    kByKindSubCode,
    kFlowPressure,
    kBiopotential,
    kStrainGauge,
    kUnknown,
};

struct FrontEndKind {
    FrontEndModel model;
    // Empty where the kind has none.
    const char16_t* label;
};

// The entry of a code's low four bits.
const FrontEndKind& FrontEndKindOf(uint8_t code);
Kel::String FrontEndKindLabel(uint8_t code);
// The label of front ends the program cannot tell apart: unsupported ones are reported by
// their slot, not by it.
inline constexpr char16_t kUnknownKindLabel[] = u"unknown";

// Kind 5's sub-codes.
inline constexpr uint8_t kTemperatureSubCode = 1;
inline constexpr uint8_t kAciditySubCode = 3;

/*
 * Maps a device code to its table row by masking it to the low four bits, so every byte value
 * finds a row: 0x15 gives row 5, the same as 0x05.
 */
#include "hardware/driver/frontends/AddOnKinds.h"

#include <array>

namespace {

using M = FrontEndModel;
// The position of a row is its kind number, so rows can't be reordered or dropped; kinds without a
// model keep a kUnknown row.
constexpr std::array<FrontEndKind, 16> kKinds = {{
    {M::kIsolatedStimulator, u""},
    {M::kPressureConductance, u""},
    {M::kUnknown, kUnknownKindLabel},
    {M::kElectrochem, u"ElectrochemAmp"},
    {M::kUnknown, u"Micro-pump"},
    {M::kByKindSubCode, u"Temperature"},
    {M::kUnknown, u"Signal Generator/Calibrator"},
    {M::kUnknown, u"Simple Stimulator"},
    {M::kUnknown, u"Ostrel"},
    {M::kUnknown, u"Impedance amplifier"},
    {M::kUnknown, kUnknownKindLabel},
    {M::kFlowPressure, u"FlowPressure Amplifier"},
    {M::kBiopotential, u"Biopotential amplifier"},
    {M::kUnknown, kUnknownKindLabel},
    {M::kStrainGauge, u""},
    {M::kUnknown, kUnknownKindLabel},
}};

} // namespace

const FrontEndKind& FrontEndKindOf(uint8_t code) { return kKinds[code & 0x0F]; }

Kel::String FrontEndKindLabel(uint8_t code) { return Kel::String(FrontEndKindOf(code).label); }

/*
 * Turns cutoffs and marker settings into requests to the unit, and wires the filters that run
 * there. LowPassKitWords() only does the arithmetic of the fast low pass; SendKitParameters()
 * packs and sends its result. On an MC68340 unit a filter may sit between a decimator and an
 * interpolator, so SetInputInterval() has to settle that pair before Connect() sets the targets
 * along it. The low pass and marker constructors send their settings at once, so a bad cutoff or a
 * failed command ends the construction. Each Describe() writes its own words first and then its
 * base's.
 */
#include "hardware/driver/signalpath/DigitalFilters.h"

#include <cmath>
#include <complex>
#include <numbers>

#include "base/number/NumberText.h"
#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/protocol/MessageBlock.h"
#include "hardware/driver/protocol/MessageWriteData.h"
#include "hardware/driver/signalpath/DataStreamTransfer.h"
#include "hardware/driver/signalpath/Inputs.h"
#include "hardware/unit/SError.h"

namespace {

constexpr double kLeastKitW = 0.0009;
constexpr double kLargestKitW = 0.21;
// The value 1.0 in the unit's fixed point, 2^31 - 1: a term of 0.5 is truncated to 1073741823.
constexpr int64_t kKitUnity = 2147483647;
constexpr int64_t kKitTopBit = int64_t(1) << 30;
constexpr int32_t kMicrosecondsPerSecond = 1000000;

// Left shifts that bring the highest set bit of a positive value to bit 30.
int ShiftsToBit30(int64_t value)
{
    // The value must be above 0, since 0 would never reach bit 30 and the loop would not end;
    // LowPassKitWords() refuses terms below 1 before it calls this. A value of 3 takes 29 shifts,
    // one with bit 30 already set takes none.
    int shifts = 0;
    while (value < kKitTopBit) {
        value <<= 1;
        ++shifts;
    }
    return shifts;
}

// Keeps bits 16 to 31. A term shifted up to bit 30 gives a word from 0x4000 to 0x7FFF, which stays
// positive as a signed 16-bit number.
uint16_t Top16(int64_t value) { return static_cast<uint16_t>((static_cast<uint64_t>(value) >> 16) & 0xFFFF); }

uint16_t SievoOutputEntry(DataStreamFilter& node)
{
    // A following node comes before the transfer; with neither, the target is 0.
    if (node.OutputNode())
        return node.OutputNode()->GetEntryId();
    if (node.OutputTransfer())
        return node.OutputTransfer()->GetEntryId();
    return 0;
}

} // namespace

std::optional<std::array<uint16_t, 9>> LowPassKitWords(double hertz, double periodSeconds)
{
    // The cutoff as a fraction of half the sample rate: 100 Hz at 50 µs gives 0.01. The negated
    // test below also turns away a NaN.
    const double w = 2 * hertz * periodSeconds;
    if (!(w >= kLeastKitW && w <= kLargestKitW))
        return std::nullopt;
    using std::numbers::pi;
    const std::complex<double> p0 = 0.953 * std::exp(std::complex<double>(0, 0.05));
    constexpr double kTheta = 0.018775510204081632;
    // Frequency warping: p0 is the pole of a prototype with its cutoff at kTheta, and the all-pass
    // substitution with alpha moves it to the pole p for cutoff w. At w = kTheta alpha is 0 and p
    // equals p0.
    const double alpha = std::sin(pi * (w - kTheta) / 2) / std::sin(pi * (w + kTheta) / 2);
    const std::complex<double> p = (p0 - alpha) / (1.0 - alpha * p0);
    const double a1 = -2 * p.real();
    const double a2 = std::norm(p);
    // The denominator 1 + a1/z + a2/z² at z = 1; as a factor of the gain it brings the recursive
    // part to unity at 0 Hz.
    const double g = 1 + a1 + a2;

    // For w = 0.01 x is about 62.6, so n is 63, m is 27 and mn is 1701. The range check above
    // holds n between 3 and 696, so the division by mn below never meets 0.
    const double x = 1 / (1.5974 * w);
    const auto n = static_cast<int64_t>(x + 0.5);
    const auto m = static_cast<int64_t>(0.4 * x + 0.5) + 2;
    const int64_t mn = m * n;
    const int s = SignificantBits(static_cast<uint32_t>(mn));

    // Every term must come out positive and within 31 bits, or the unit's fixed point
    // cannot hold it: near the top of the range (2fT above about 0.204) the first feedback
    // term does not, and would reach the unit with its sign turned.
    const double gain = std::ldexp(1.0, s) * g * double(kKitUnity) / double(mn);
    // For a low cutoff the pole lies near 1, a1 near -2 and a2 near 1. The small differences 2 +
    // a1 and 1 - a2 can be shifted up, which keeps digits that 16 bits of the plain coefficients
    // would lose.
    const double feedbackA = (2 + a1) * double(kKitUnity);
    const double feedbackB = (1 - a2) * double(kKitUnity);
    for (double term : {gain, feedbackA, feedbackB})
        if (!(term >= 1 && term < double(int64_t(1) << 31)))
            return std::nullopt;
    int64_t shiftedGain = static_cast<int64_t>(gain);
    const int c = ShiftsToBit30(shiftedGain);
    shiftedGain <<= c;
    const auto a = static_cast<int64_t>(feedbackA);
    const auto b = static_cast<int64_t>(feedbackB);
    // Both feedback words share one shift, so the larger term sets it; the bigger count would push
    // that term past bit 30.
    const int k = std::min(ShiftsToBit30(a), ShiftsToBit30(b));

    // The last two words split s so that neither exceeds 16: 18 goes as 16 and 2, 11 as 11 and 0.
    return std::array<uint16_t, 9>{static_cast<uint16_t>(n),
                                   static_cast<uint16_t>(m),
                                   Top16(shiftedGain),
                                   Top16(a << k),
                                   Top16(b << k),
                                   static_cast<uint16_t>(c),
                                   static_cast<uint16_t>(k),
                                   static_cast<uint16_t>(s <= 16 ? s : 16),
                                   static_cast<uint16_t>(s > 16 ? s - 16 : 0)};
}

// Sievo

Sievo::Sievo(SMessageControlBlock& control, UnitContext& unit, InSampler* owner, FourCharCode classCode)
    : DataStreamRawFilter(control, unit, owner, classCode)
{
}

Sievo::~Sievo() = default;

void Sievo::Describe(Kel::WOStream& out) const
{
    out << u"Digital filter centre at " << m_centre << u"Hz, ";
    DataStreamRawFilter::Describe(out);
}

// A source that aimed at InstanceId() instead would bypass the pre-decimator and feed the filter
// at the fast rate.
uint16_t Sievo::GetEntryId() { return m_preDecimator ? m_preDecimator->EntryId() : InstanceId(); }

void Sievo::SetInputInterval(uint32_t microseconds)
{
    if (IsMC68340(Unit().ProcessorName())) {
        if (microseconds > 0 && microseconds < kOlderFilterInterval) {
            // An input at 100 µs gives ratio 5, at 50 µs ratio 10.
            const auto ratio = static_cast<int32_t>(kOlderFilterInterval / microseconds);
            if (m_preDecimator && m_postInterpolator) {
                m_preDecimator->SetRatio(ratio);
                m_postInterpolator->SetRatio(ratio);
            } else {
                const Input* input = GetSourceInput();
                const bool antiAlias = input && input->AntiAliasMode() != 0;
                m_preDecimator = std::make_unique<Decimator>(ControlBlock(), ratio, QuickSetCode::RawData, false,
                                                             antiAlias, kOlderFilterInterval);
                m_postInterpolator = std::make_unique<Interpolator>(ControlBlock(), ratio, microseconds);
            }
            m_postInterpolator->SetOutputInterval(microseconds);
        } else {
            // An interval of 0, or of 500 µs and more, needs no pair. GetEntryId() then answers
            // the filter's own id again, so the targets need a new Connect().
            m_preDecimator.reset();
            m_postInterpolator.reset();
        }
    }
    DataStreamRawFilter::SetInputInterval(microseconds);
}

void Sievo::Connect()
{
    if (!m_preDecimator || !m_postInterpolator) {
        DataStreamRawFilter::Connect();
        return;
    }
    // Data run through the pre-decimator, the filter and the post-interpolator to the next entry.
    // The base's Connect() is not called on this path, so it must carry the connecting on to the
    // output node or the transfer's tail itself.
    m_preDecimator->SetTarget(InstanceId());
    SetTarget(m_postInterpolator->EntryId());
    m_postInterpolator->SetTarget(SievoOutputEntry(*this));
    if (OutputNode())
        OutputNode()->Connect();
    else if (OutputTransfer())
        OutputTransfer()->TailConnect();
}

void Sievo::SendKitParameters(double hertz, double periodSeconds)
{
    const auto words = LowPassKitWords(hertz, periodSeconds);
    // BuildFilterChain() relies on this error to fall back to the plain low pass.
    if (!words)
        throw SError(SError::KitFilterParamsFailed);
    // Nine words make 18 bytes, each word high byte first.
    DataBlock block(2 * static_cast<uint32_t>(words->size()));
    for (size_t i = 0; i < words->size(); ++i)
        DeviceBytes::WriteBE16(block.Bytes() + 2 * i, (*words)[i]);
    CommandInstance(FilterSelectors::kKitParameters, block);
}

// LoPassII4Filter

LoPassII4Filter::LoPassII4Filter(SMessageControlBlock& control, UnitContext& unit, InSampler* owner, int32_t hertz)
    : Sievo(control, unit, owner, kClass)
{
    if (hertz <= 0)
        throw SError(SError::KitFilterParamsFailed);
    // The request carries a period in microseconds: 50 Hz goes out as 20000, 300 Hz as 3333.
    const auto centre = static_cast<uint32_t>(kMicrosecondsPerSecond / hertz);
    if (AskInstance(FilterSelectors::kSetCentreFreq, DeviceSelectors::kNoErrors, centre))
        SetCentre(hertz);
}

void LoPassII4Filter::Describe(Kel::WOStream& out) const
{
    out << u"4th order low pass filter, ";
    Sievo::Describe(out);
}

// LoPassCI2Filter

LoPassCI2Filter::LoPassCI2Filter(SMessageControlBlock& control, UnitContext& unit, InSampler* owner, int32_t hertz,
                                 double periodSeconds)
    : Sievo(control, unit, owner, kClass), m_period(periodSeconds)
{
    // Comes first, so that a cutoff outside the range ends the construction before a centre is
    // stored.
    SendKitParameters(hertz, periodSeconds);
    SetCentre(hertz);
}

void LoPassCI2Filter::Describe(Kel::WOStream& out) const
{
    out << u"Fast 4th order low pass filter, ";
    Sievo::Describe(out);
}

// MainsAdaptiveNotch

MainsAdaptiveNotch::MainsAdaptiveNotch(SMessageControlBlock& control, UnitContext& unit, InSampler* owner)
    : Sievo(control, unit, owner, kClass)
{
}

void MainsAdaptiveNotch::Describe(Kel::WOStream& out) const
{
    out << u"Mains notch filter, ";
    Sievo::Describe(out);
}

uint32_t MainsAdaptiveNotch::GetInterval()
{
    constexpr uint32_t kNotchInterval = 100;
    constexpr uint32_t kSlowNotchInterval = 250;
    // Read before the base call, so the minimum uses the interval the node had on entry.
    const uint32_t own = Interval();
    uint32_t interval = std::min(Sievo::GetInterval(), own);
    // 200 and 1000 become 100, while 250 and 50 stay as they are.
    if (interval > kNotchInterval && interval != kSlowNotchInterval)
        interval = kNotchInterval;
    StoreInterval(interval);
    return interval;
}

void MainsAdaptiveNotch::SetInputInterval(uint32_t microseconds)
{
    // Only a shorter interval is passed up; a longer one leaves the source as it was.
    if (Source() && microseconds < Source()->Interval())
        Source()->SetInterval(microseconds);
    Sievo::SetInputInterval(microseconds);
}

void MainsAdaptiveNotch::SetCentreFrequency(int32_t hertz)
{
    // Checked outside the try, so this error reaches the caller, while a failed request below is
    // swallowed and leaves the former centre in place.
    if (hertz <= 0)
        throw SError(SError::KitFilterParamsFailed);
    try {
        if (AskInstance(FilterSelectors::kSetCentreFreq, DeviceSelectors::kNoErrors,
                        static_cast<uint32_t>(kMicrosecondsPerSecond / hertz)))
            SetCentre(hertz);
    } catch (const XKel&) {
    }
}

// Inverter

Inverter::Inverter(SMessageControlBlock& control, UnitContext& unit, InSampler* owner)
    : DataStreamRawFilter(control, unit, owner, kClass)
{
}

void Inverter::Describe(Kel::WOStream& out) const
{
    out << u"Inverter, ";
    DataStreamRawFilter::Describe(out);
}

// StimulusMarker

StimulusMarker::StimulusMarker(SMessageControlBlock& control, uint16_t output, uint16_t markerValue, bool flag)
    : ClassMessageHandler(control, true, kClass), m_output(output), m_markerValue(markerValue)
{
    CommandInstance(FilterSelectors::kMarkerOutput, output);
    CommandInstance(FilterSelectors::kMarkerValue, markerValue);
    // Asked only with the flag, and the answer is not used.
    if (flag)
        AskInstance(FilterSelectors::kMarkerExtra, DeviceSelectors::kNoErrors, uint16_t(1));
}

void StimulusMarker::Describe(Kel::WOStream& out) const
{
    out << u"StimulusMarker from output " << m_output << u" at " << m_markerValue << u", ";
    ClassMessageHandler::Describe(out);
}

void StimulusMarker::SetTarget(uint16_t id) { CommandInstance(NodeSelectors::kSetTarget, id); }

// DigitalMarker

DigitalMarker::DigitalMarker(SMessageControlBlock& control, UnitContext& unit, InSampler* owner,
                             DataStreamTransfer* transfer, uint16_t mask, uint16_t markerValue, bool flag,
                             uint32_t interval)
    : DataStreamRawFilter(control, unit, owner, kClass), m_transfer(transfer), m_mask(mask),
      m_markerValue(markerValue), m_flag(flag)
{
    // Sets what GetInterval() answers; SetInputInterval() does nothing in this class and cannot
    // change it later.
    SetInterval(interval);
    CommandInstance(FilterSelectors::kMarkerMask, mask);
    CommandInstance(FilterSelectors::kMarkerValue, markerValue);
    // Sent for a false flag too, as 0, unlike the stimulus marker's extra request.
    CommandInstance(FilterSelectors::kMarkerFlag, uint16_t(flag ? 1 : 0));
}

void DigitalMarker::Describe(Kel::WOStream& out) const
{
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string hex;
    // Drops leading zeros but keeps inner ones: 0x00A0 prints as A0. The test for shift 0 makes an
    // empty mask print as 0.
    for (int shift = 12; shift >= 0; shift -= 4)
        if ((m_mask >> shift) != 0 || shift == 0)
            hex.push_back(kDigits[(m_mask >> shift) & 0xF]);
    out << u"DigitalMarker from external trigger (mask 0x" << hex << u") at " << m_markerValue << u", ";
    DataStreamRawFilter::Describe(out);
}

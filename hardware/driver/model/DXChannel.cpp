/*
 * Passes option records and queries from a channel to the input or output it uses, and keeps the
 * state that belongs to the channel itself. Descriptors are looked up in the channel's own list
 * first, then in the source's. An input channel steps in for the input mode and the two gain
 * codes: a computed mode makes it build a gain list around the source's physical gain, and later
 * channel gains are held to that list. An output channel leaves its defaults and selection to its
 * output.
 */
#include "hardware/driver/model/DXChannel.h"

#include "hardware/driver/model/HardwareOptions.h"

namespace {

constexpr uint16_t kChannelFlags = 8;
constexpr uint16_t kGainQueryFlags = 10;

// Tests a span of codes, so it relies on the computed modes lying together between these two.
bool IsComputedMode(int64_t mode) { return mode >= QuickSetCode::Differential && mode <= QuickSetCode::CyclicIntegral; }

} // namespace

// DXChannel

DXChannel::DXChannel(DXGlobal& unit, const Kel::String& name, int32_t index, int32_t sourceCount)
    : m_unit(unit), m_name(name), m_index(index), m_source(index < sourceCount ? index : 0)
{
}

int DXChannel::ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer)
{
    DXHardware* source = GetSourceForApply();
    return source ? source->ApplyOption(record, observer) : kNotHandled;
}

bool DXChannel::GetOption(QuickSetCode& record)
{
    DXHardware* source = GetSource();
    return source && source->GetOption(record);
}

const OptionLabelList* DXChannel::FindOption(int32_t code) const
{
    // The own list wins, which lets the gains from BuildComputedGains hide a ChannelGainIndex list
    // of the source.
    if (const OptionLabelList* own = OptionsContainer::FindOption(code))
        return own;
    DXHardware* source = const_cast<DXChannel*>(this)->GetSource();
    return source ? source->FindOption(code) : nullptr;
}

OptionsContainer::OptionEntry DXChannel::FindOptionEntry(int32_t code) const
{
    if (const OptionEntry own = OptionsContainer::FindOptionEntry(code); own.Found())
        return own;
    DXHardware* source = const_cast<DXChannel*>(this)->GetSource();
    return source ? source->FindOptionEntry(code) : OptionEntry{};
}

bool DXChannel::GetUnitsText(Kel::String& units)
{
    DXHardware* source = GetSource();
    return source && source->GetUnitsText(units);
}

bool DXChannel::HasCapability(int32_t kind)
{
    DXHardware* source = GetSource();
    return source && source->HasCapability(kind);
}

// DXInChannel

DXInChannel::DXInChannel(DXGlobal& unit, const Kel::String& name, int32_t index)
    : DXChannel(unit, name, index, unit.GetInputCount())
{
}

OptionsContainer::OptionEntry DXInChannel::FindOptionEntry(int32_t code) const
{
    // In raw data a question about the channel gain gets the source's physical gain entry. With no
    // source it falls through to the ordinary lookup.
    if (code == QuickSetCode::ChannelGainIndex && IsRawData())
        if (DXHardware* source = const_cast<DXInChannel*>(this)->GetSource())
            return source->FindOptionEntry(QuickSetCode::PhysicalGainIndex);
    return DXChannel::FindOptionEntry(code);
}

// An index outside the unit's inputs, negative or too large, becomes 0. On a unit without inputs
// m_source is still 0, so callers must check GetSource for null.
void DXInChannel::SetSource(int32_t index) { m_source = index >= 0 && index < m_unit.GetInputCount() ? index : 0; }

void DXInChannel::SetRecording(bool recording)
{
    m_recording = recording;
    // The unit is told under the channel's own index, not its source index, so SetSource does not
    // move the mark.
    m_unit.MarkInputChannel(m_index, recording);
}

// Replaces the gain list with one around gainIndex. Index 10 gives entries 3 to 18, under codes
// 10083 to 10098; the bounds are kept so that ApplyOption can check later gains.
void DXInChannel::BuildComputedGains(int32_t gainIndex)
{
    const ComputedGainRange range = ComputedGainsAround(gainIndex);
    m_gainListFirst = range.first;
    m_gainListLast = range.last;
    m_computed = true;
    // The source's units come with its front end or pod; volts until then.
    const Kel::String units;
    RemoveOption(QuickSetCode::ChannelGainIndex);
    std::vector<OptionLabel> labels = ComputedGainLabels(range, units, m_unitsSuffix);
    // SetOption gets a bare pointer and no count, so an empty label closes the list.
    labels.emplace_back();
    SetOption(labels.data());
}

int DXInChannel::ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer)
{
    switch (record.Code()) {
    case QuickSetCode::InputMode: {
        if (m_unit.IsSampling())
            return kRefusedWhileSampling;
        if (record.IntValue() == m_inputMode.IntValue())
            return kApplied;
        // The source gets the new mode first and its answer goes back to the caller, but the
        // channel switches over whatever that answer is.
        const int sourceResult = DXChannel::ApplyOption(record, observer);
        m_inputMode = QuickSetCode(QuickSetCode::InputMode, kChannelFlags, static_cast<uint32_t>(record.IntValue()));
        const int64_t mode = record.IntValue();
        if (IsComputedMode(mode)) {
            m_unitsSuffix = Kel::String(mode == QuickSetCode::Differential ? u"/s" : u".s");
            // The query starts at 0, so with no source the list is built around gain 0 and holds
            // entries 0 to 15.
            QuickSetCode gain(QuickSetCode::PhysicalGainIndex, kGainQueryFlags, 0);
            DXHardware* source = GetSource();
            if (source)
                source->GetOption(gain);
            BuildComputedGains(static_cast<int32_t>(gain.IntValue()));
        } else {
            m_unitsSuffix = Kel::String();
            m_computed = false;
        }
        return sourceResult;
    }
    case QuickSetCode::PhysicalGainIndex:
        // The source takes the gain first; a computed list is then rebuilt around the requested
        // index.
        DXChannel::ApplyOption(record, observer);
        if (m_computed)
            BuildComputedGains(static_cast<int32_t>(record.IntValue()));
        return kNotHandled;
    case QuickSetCode::ChannelGainIndex:
        // In a computed mode the gain stays with the channel and the source is not told. With
        // entries 3 to 18, code 10082 is entry 2 and becomes 10083, while 10100 is entry 20 and
        // becomes 10098.
        if (IsComputedMode(m_inputMode.IntValue())) {
            const int64_t entry = record.IntValue() - kChannelGainBase;
            if (entry < m_gainListFirst) {
                m_channelGain = kChannelGainBase + m_gainListFirst;
                return kOtherValueOrRefused;
            }
            if (entry > m_gainListLast) {
                m_channelGain = kChannelGainBase + m_gainListLast;
                return kOtherValueOrRefused;
            }
            m_channelGain = record.IntValue();
            return kNotHandled;
        }
        return DXChannel::ApplyOption(record, observer);
    default:
        return DXChannel::ApplyOption(record, observer);
    }
}

void DXInChannel::SetDefaults(IQuickSetCodeSet*)
{
    ResetTransfer();
    const QuickSetCode defaults[] = {
        QuickSetCode(QuickSetCode::kSourceInput, 0, static_cast<uint32_t>(m_index < m_unit.GetInputCount() ? m_index : 0)),
        QuickSetCode(QuickSetCode::InputMode, kChannelFlags, QuickSetCode::RawData),
        QuickSetCode(QuickSetCode::SpeedIndex, kChannelFlags, 12),
        QuickSetCode(QuickSetCode::RateBaselineRate, 0, 32),
        QuickSetCode(QuickSetCode::RateIntialBaseline, 0, 2048),
        QuickSetCode(QuickSetCode::RateTriggerLevel, 0, 0),
        QuickSetCode(QuickSetCode::RateTriggerHysterisis, 0, 1),
        QuickSetCode::FromFloat(QuickSetCode::SampleWindowTime, 0x20, 0.0f),
        QuickSetCode(QuickSetCode::IntegralResetMode, 0, 0),
        QuickSetCode::FromFloat(QuickSetCode::IntegralTimeConstant, 0x20, 1.0f),
        QuickSetCode(QuickSetCode::AveragedSamplesCount, 0, 1)};
    // The answers are not looked at, so a refused record does not stop the later ones.
    for (const QuickSetCode& record : defaults)
        ApplyOption(record, nullptr);
}

// DXOutChannel

DXOutChannel::DXOutChannel(DXGlobal& unit, const Kel::String& name, int32_t index)
    : DXChannel(unit, name, index, unit.GetOutputCount())
{
}

void DXOutChannel::SetSource(int32_t index) { m_source = index >= 0 && index < m_unit.GetOutputCount() ? index : 0; }

void DXOutChannel::SetRecording(bool recording)
{
    m_recording = recording;
    m_unit.MarkOutput(m_index, recording);
}

// The output's defaults, without a recorder.
void DXOutChannel::SetDefaults(IQuickSetCodeSet*)
{
    if (DXOutput* output = m_unit.GetOutput(m_source))
        output->SetDefaults(nullptr);
}

bool DXOutChannel::SelectOutput(int32_t first, int32_t second)
{
    // SetSource can leave 0 on a unit without outputs; the null check then answers false.
    DXOutput* output = m_unit.GetOutput(m_source);
    return output && output->SelectOutput(first, second);
}

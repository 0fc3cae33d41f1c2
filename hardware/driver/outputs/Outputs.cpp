/*
 * Turns option codes and run commands into requests to the unit's output objects, and keeps for
 * each output the state those requests depend on. The run mode option creates, swaps or drops an
 * analog output's one stimulus source; later options feed that source, and Program, SetLength and
 * StartSource hand work on to it. ApplyOption wraps ApplyHandled, turning exceptions into a
 * refusal and programming the source again while the unit samples. The run mode has to come before
 * pulse or ramp values: one that finds no matching source is answered as applied but kept nowhere.
 */
#include "hardware/driver/outputs/Outputs.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "base/number/NumberText.h"
#include "hardware/driver/outputs/OutSampler.h"
#include "hardware/driver/outputs/OutSources.h"
#include "hardware/driver/protocol/MessageWriteData.h"
#include "hardware/driver/signalpath/DataStreamFilter.h"
#include "hardware/driver/signalpath/NodeReplies.h"
#include "hardware/driver/signalpath/UnitContext.h"
#include "hardware/unit/SError.h"

namespace {

// ApplyOption also tests for this answer, so that a run mode turned away during sampling does not
// program the source again.
constexpr int kNotWhileSampling = 5;
constexpr uint16_t kGainFlags = 10;
constexpr float kMostStimRate = 1000.0f;
constexpr uint16_t kMostStimRateFlags = 33;

// A view into the block's payload, not a copy, so it lasts only as long as the payload stays in
// place. A negative length gives an empty span; cast straight to size_t, -1 would become a huge
// size.
std::span<const uint8_t> OutputPayload(MessageBlock& block)
{
    const int32_t length = block.PayloadLength();
    return {block.Payload(), static_cast<size_t>(length > 0 ? length : 0)};
}

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536.
int16_t ClampLevel(int64_t value)
{
    return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

} // namespace

// Output

Output::Output(SMessageControlBlock& control, UnitContext& unit, OutSampler* sampler, uint16_t instanceId,
               FourCharCode classCode, int16_t outputIndex)
    : ClassMessageHandler(control, instanceId, classCode), m_unit(unit), m_outputIndex(outputIndex),
      m_sampler(sampler)
{
    // The channel stays 0 when the unit turns the question down or its reply holds no word.
    if (AskInstance(NodeQuery::kGetChannel, NodeQuery::kChannelNum))
        if (const auto channel = ReadWordReply(OutputPayload(Block())))
            m_channel = static_cast<int16_t>(*channel);
    // The derived part does not exist yet at this point, so AddOutput must not call Program or
    // another pure virtual method of the output it is given.
    if (m_sampler)
        m_sampler->AddOutput(*this);
}

Output::~Output()
{
    // Null after LeaveSampler, so an output that outlasts its sampler does not call back into it.
    if (m_sampler)
        m_sampler->RemoveOutput(*this);
}

void Output::Describe(Kel::WOStream& out) const
{
    out << u"Output channel " << m_channel << u", ";
    ClassMessageHandler::Describe(out);
}

// The user is counted on the sampler, which the outputs share, not on this one output.
int32_t Output::AddUser() { return m_sampler ? m_sampler->AddUser() : 0; }

void Output::RemoveUser()
{
    if (m_sampler)
        m_sampler->RemoveUser();
}

int Output::SetLevel(int32_t) { return 0; }

int Output::ApplyOption(const QuickSetCode&) { return OptionResult::kNotHandled; }

bool Output::GetOption(QuickSetCode&) { return false; }

// StdOutput

StdOutput::StdOutput(SMessageControlBlock& control, UnitContext& unit, OutSampler* sampler, uint16_t instanceId,
                     int16_t outputIndex)
    : Output(control, unit, sampler, instanceId, kClass, outputIndex)
{
    if (AskInstance(NodeQuery::kGetGains, NodeQuery::kGainList)) {
        for (int32_t microvolts : ReadGainList(OutputPayload(Block()))) {
            // The list is in microvolts and the range table in volts: 2000000 is looked up as 2.0.
            // A gain that matches no range step gives a negative index and is left out.
            const int step = FindRangeStep(microvolts * 1e-6);
            if (step >= 0)
                m_gains.push_back({microvolts, static_cast<int16_t>(step)});
        }
        std::stable_sort(m_gains.begin(), m_gains.end(),
                         [](const Gain& a, const Gain& b) { return a.microvolts > b.microvolts; });
    }
    // One request both sets the destination and finds out whether the unit can switch it.
    // Accepted, the destination is 1; turned down or thrown out, there is no stim switch and it is
    // 0. Without the catch, an exception here would end the construction.
    try {
        m_stimSwitchAvailable = AskInstance(OutputSelectors::kSetOutDest, DeviceSelectors::kNoErrors, uint16_t(1));
    } catch (const XKel&) {
        m_stimSwitchAvailable = false;
    }
    m_destination = m_stimSwitchAvailable ? 1 : 0;
}

StdOutput::~StdOutput() = default;

// Null without a source as well as for a source of another kind, so callers need a single test.
template <typename Kind>
Kind* StdOutput::SourceAs() const
{
    return dynamic_cast<Kind*>(m_source.get());
}

int32_t StdOutput::AddUser()
{
    if (m_source)
        m_source->AddUser();
    return Output::AddUser();
}

// Users that came in through another output of the same sampler count too.
bool StdOutput::HasUsers() { return m_sampler && m_sampler->HasUsers(); }

void StdOutput::RemoveUser()
{
    // The source goes first: the last user leaving the sampler can set off a held run, and the
    // source should have sent its own held programming by then.
    if (m_source)
        m_source->RemoveUser();
    Output::RemoveUser();
}

int StdOutput::SetOutputValue(int16_t channel, int32_t value)
{
    try {
        LongAndChanList list(value);
        list.AddChannel(static_cast<uint16_t>(channel));
        AskInstance(OutputSelectors::kSetOutput, DeviceSelectors::kNoErrors, list);
    } catch (const SError&) {
    }
    // From here on only channel 1 of a unit with two or more outputs has work left. A refusal of
    // the first request does not show in the answer.
    if (channel != 1 || m_unit.OutputCount() < 2)
        return 1;
    // The second output plays the first one's opposite.
    try {
        // Negated in 64 bits because -INT32_MIN does not fit in 32: -2147483648 goes out as
        // 2147483647.
        LongAndChanList opposite(static_cast<int32_t>(std::clamp<int64_t>(-int64_t(value), INT32_MIN, INT32_MAX)));
        opposite.AddChannel(2);
        CommandInstance(OutputSelectors::kSetOutput, opposite);
        return 1;
    } catch (const SError&) {
        return 0;
    }
}

int StdOutput::SetLevel(int32_t value) { return SetOutputValue(m_channel, value); }

void StdOutput::SetGain(int16_t rangeCode)
{
    // Checked before anything is sent, so an unlisted code leaves both the unit and m_gainIndex as
    // they were.
    if (std::none_of(m_gains.begin(), m_gains.end(), [&](const Gain& gain) { return gain.rangeIndex == rangeCode; }))
        throw SError(SError::BadGain);
    // Adding 0.5 before the cut rounds to the nearest microvolt: 1999999.9999 becomes 2000000, not
    // 1999999.
    CommandInstance(OutputSelectors::kSetOutGain,
                    static_cast<uint32_t>(std::trunc(RangeStepValue(rangeCode) * 1000000 + 0.5)));
    m_gainIndex = rangeCode;
    // Only output index 0 leads and only index 1 follows, so the passing on stops after one hop.
    // It goes through ApplyOption, so a follower that does not list this gain settles on its own
    // nearest one instead of throwing here.
    if (m_outputIndex == 0 && m_unit.OutputCount() > 1 && m_sampler && m_sampler->Outputs().size() > 1)
        for (Output* other : m_sampler->Outputs())
            if (other != this && other->OutputIndex() == 1) {
                other->ApplyOption(QuickSetCode(QuickSetCode::PhysicalGainIndex, kGainFlags,
                                                static_cast<uint32_t>(rangeCode)));
                break;
            }
}

// A source of the right kind is kept with its settings: modes 2 and 3 share PulseSource, so moving
// between them loses nothing, while a change between ramp and pulses starts with a new source.
void StdOutput::ChooseSource(int32_t runMode)
{
    // Has to return here, because the end of the method uses m_source without a null test.
    if (runMode == kNoRun) {
        m_source.reset();
        return;
    }
    if (runMode == kRamp) {
        if (!SourceAs<RampSource>())
            m_source = std::make_unique<RampSource>(ControlBlock(), m_unit);
    } else if (!SourceAs<PulseSource>()) {
        m_source = std::make_unique<PulseSource>(ControlBlock(), m_unit);
    }
    // A new source takes the trigger mode already set; before one its switch stays on.
    if (m_triggerModeSet)
        m_source->SetSwitch(m_stimSwitch);
    m_source->SetTriggered(m_triggerMode != 0);
}

int StdOutput::ApplyOption(const QuickSetCode& option)
{
    int result = OptionResult::kNotHandled;
    try {
        result = ApplyHandled(option);
        // During sampling a handled option must reach the running source at once, and that
        // includes kChanged, where another value was taken than the one asked for.
        if (result != OptionResult::kNotHandled && result != kNotWhileSampling && m_source && m_unit.IsSampling())
            m_source->Program(m_sampler ? m_sampler->OutputRate() : OutSampler::kDefaultOutputRate, m_triggerMode, 1);
    } catch (const XKel&) {
        // An exception from Program ends here too, so a refusal does not prove that the option's
        // value was left unstored.
        return OptionResult::kRefused;
    }
    return result;
}

int StdOutput::ApplyHandled(const QuickSetCode& option)
{
    const int64_t value = option.IntValue();
    PulseSource* pulses = SourceAs<PulseSource>();
    RampSource* ramp = SourceAs<RampSource>();
    switch (option.Code()) {
    case QuickSetCode::PhysicalGainIndex:
        try {
            // Clamped because a cast could wrap onto a listed code: 65546 would turn into 10.
            SetGain(static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX)));
        } catch (const SError&) {
            // The nearest listed gain stands in.
            if (m_gains.empty())
                return OptionResult::kChanged;
            // Distance is counted in range codes, and only a smaller one replaces the candidate,
            // so a tie goes to the gain listed first: with 10 and 12 listed, 11 gives 10.
            const Gain* nearest = &m_gains.front();
            for (const Gain& gain : m_gains)
                if (std::llabs(gain.rangeIndex - value) < std::llabs(nearest->rangeIndex - value))
                    nearest = &gain;
            m_gainIndex = nearest->rangeIndex;
            return OptionResult::kChanged;
        }
        return OptionResult::kApplied;
    case QuickSetCode::StimPulseCount:
        m_pulseCount = static_cast<int32_t>(value);
        break;
    case QuickSetCode::StimPulseRate:
        if (pulses)
            pulses->SetPulseRate(option.GetValue());
        break;
    case QuickSetCode::StimPulseWidthUs:
        if (pulses)
            pulses->SetPulseWidth(option.GetValue() * 1e-6);
        break;
    case QuickSetCode::StimRunMode:
        // Comes before the range test, so during sampling even an unknown mode gets this answer,
        // and the source is not swapped under a run.
        if (m_unit.IsSampling())
            return kNotWhileSampling;
        // Thrown before m_runMode is written, so a refused mode keeps the old mode and its source.
        if (value < kNoRun || value > kPulseTrain)
            throw SError(SError::StimSetupError);
        m_runMode = static_cast<int32_t>(value);
        ChooseSource(m_runMode);
        break;
    case QuickSetCode::StimTrigMode:
        m_triggerMode = static_cast<int32_t>(value);
        // Tells ChooseSource that m_stimSwitch was really chosen; its initial false must not
        // switch off a new source.
        m_triggerModeSet = true;
        m_stimSwitch = m_triggerMode == 0 || m_triggerMode == 2;
        if (m_source) {
            m_source->SetSwitch(m_stimSwitch);
            m_source->SetTriggered(m_triggerMode != 0);
        }
        // Stream lengths depend on the trigger mode, being 0 for modes 0 and 3, so what runs has
        // to be worked out again.
        if (m_unit.IsSampling() && m_sampler)
            m_sampler->RunOutputs(OutSampler::kRun);
        break;
    case QuickSetCode::StimStartLevel:
        if (ramp)
            ramp->SetStartLevel(ClampLevel(value));
        // The output takes the level at once, with or without a ramp. The ramp gets it cut to 16
        // bits, the direct request does not.
        SetLevel(static_cast<int32_t>(value));
        break;
    case QuickSetCode::StimEndLevel:
        if (ramp)
            ramp->SetHeight(static_cast<int32_t>(value));
        break;
    case QuickSetCode::StimAmplitude:
        if (pulses)
            pulses->SetHeight(static_cast<int32_t>(value));
        break;
    case QuickSetCode::StimBaseLevel:
        if (pulses)
            pulses->SetBaseLevel(ClampLevel(value));
        SetLevel(static_cast<int32_t>(value));
        break;
    case QuickSetCode::StimOutLevel:
        SetLevel(static_cast<int32_t>(value));
        break;
    case QuickSetCode::StimStepCount:
        if (ramp)
            ramp->SetStepCount(ClampLevel(value));
        break;
    case QuickSetCode::StimStepWidth:
        if (ramp)
            ramp->SetStepWidth(option.GetValue() * 1e-6);
        break;
    case QuickSetCode::StimSetMarker:
        m_markerChannel = static_cast<int32_t>(value);
        break;
    case QuickSetCode::StimPulseOnSamples:
        if (pulses)
            pulses->SetOnSamples(static_cast<int32_t>(value));
        break;
    case QuickSetCode::StimPulseCycleSamples:
        if (pulses)
            pulses->SetCycle(static_cast<int32_t>(value));
        break;
    case QuickSetCode::StimStepPulseTime:
        if (ramp)
            ramp->SetStepPulseTime(option.GetValue());
        break;
    case QuickSetCode::StimStartDelay:
        if (m_source)
            m_source->SetStartDelay(option.GetValue());
        break;
    default:
        return OptionResult::kNotHandled;
    }
    return OptionResult::kApplied;
}

bool StdOutput::GetOption(QuickSetCode& option)
{
    switch (option.Code()) {
    case QuickSetCode::PhysicalGainIndex:
        // Until a gain is set, the index -1 goes out as 4294967295.
        option = QuickSetCode(QuickSetCode::PhysicalGainIndex, kGainFlags, static_cast<uint32_t>(m_gainIndex));
        return true;
    case QuickSetCode::StimMaxRate:
        option = QuickSetCode::FromFloat(QuickSetCode::StimMaxRate, kMostStimRateFlags, kMostStimRate);
        return true;
    case QuickSetCode::GetDoesStimMarker:
        option = QuickSetCode(QuickSetCode::GetDoesStimMarker, 1, 1);
        return true;
    case QuickSetCode::GetDoesStimSwitch:
        option = QuickSetCode(QuickSetCode::GetDoesStimSwitch, 1, m_stimSwitchAvailable ? 1 : 0);
        return true;
    default:
        return false;
    }
}

int StdOutput::Program(double rate, int32_t flag)
{
    return m_source ? m_source->Program(rate, m_triggerMode, flag) : 1;
}

int StdOutput::Program(int32_t flag)
{
    return Program(m_sampler ? m_sampler->OutputRate() : OutSampler::kDefaultOutputRate, flag);
}

bool StdOutput::ReturnToRest()
{
    // Output index 0 acts for the pair: on channel 1, SetOutputValue also sends the opposite level
    // to channel 2.
    if (m_outputIndex != 0)
        return true;
    return SetOutputValue(m_channel, m_source ? m_source->BaseLevel() : 0) != 0;
}

int32_t StdOutput::GetStreamLength(bool flag)
{
    // Only a source has a stream: without one the length is 0, whatever the modes say.
    if (!m_source || m_runMode == kNoRun || m_triggerMode == 0 || m_triggerMode == 3)
        return 0;
    int64_t length = 0;
    if (const RampSource* ramp = SourceAs<RampSource>()) {
        length = m_source->GetCycle(flag);
        if (flag && m_stimSwitch) {
            // With the switch on, the first step is left out of the stream: at 1000 samples/s a
            // 0.01 s step is 10 samples, so a cycle of 40 leaves 30.
            const double lead = std::trunc(m_source->LastRate() * ramp->StepWidth() + 0.5);
            length -= static_cast<int64_t>(std::clamp(lead, 0.0, double(OutSource::kMostSamples)));
        }
    } else {
        const double rate = m_sampler ? m_sampler->OutputRate() : OutSampler::kDefaultOutputRate;
        // A 0.25 s delay at 20000 samples/s and three pulses of 1000 samples make 5000 + 3000 =
        // 8000.
        const double samples = m_source->GetStartDelay() * rate + double(m_source->GetCycle(flag)) * m_pulseCount;
        // Clamped while still a double, because converting one that is out of the integer's range
        // is undefined.
        length = static_cast<int64_t>(std::clamp(samples, 0.0, double(OutSource::kMostSamples)));
    }
    // A first step longer than the cycle would make the length negative; it becomes 0.
    return static_cast<int32_t>(std::clamp<int64_t>(length, 0, OutSource::kMostSamples));
}

bool StdOutput::GetSwitch() { return m_source ? m_source->Switch() : true; }

void StdOutput::SetLength(int32_t samples)
{
    if (m_source)
        m_source->SetLength(samples);
}

void StdOutput::StartSource(double rate)
{
    if (m_source)
        m_source->Start(rate);
}

uint16_t StdOutput::GetSourceId() { return m_source ? m_source->InstanceId() : 0; }

bool StdOutput::SetDestination(int32_t value)
{
    if (value == m_destination)
        return true;
    // m_destination changes only after the unit agrees, so a refused value is asked for again next
    // time instead of being taken as already set.
    if (!AskInstance(OutputSelectors::kSetOutDest, DeviceSelectors::kNoErrors, static_cast<uint16_t>(value)))
        return false;
    m_destination = value;
    return true;
}

void StdOutput::DescribeHardware(Kel::WOStream& out) const
{
    out << u" Analog output " << m_channel;
    if (m_stimSwitchAvailable)
        out << u". Stim redirection supported";
    out << u". Current gain index " << m_gainIndex << u"\n";
}

// DigitalOutput

DigitalOutput::DigitalOutput(SMessageControlBlock& control, UnitContext& unit, OutSampler* sampler,
                             uint16_t instanceId, int16_t outputIndex)
    : Output(control, unit, sampler, instanceId, kClass, outputIndex)
{
    if (AskInstance(NodeQuery::kDescribeBits, OutputSelectors::kBitDstDesc))
        if (const auto kinds = ReadBitKinds(OutputPayload(Block())))
            m_kinds = *kinds;
    // Without a reply the kinds are all 0, which is not kOutputLine, so the count is 0.
    m_outputLines = static_cast<int>(std::count(m_kinds.begin(), m_kinds.end(), kOutputLine));
}

void DigitalOutput::DescribeHardware(Kel::WOStream& out) const
{
    out << u" Digital output " << m_channel << u". Stim redirection supported. " << m_outputLines
        << u" output bits\n";
}

/*
 * Keeps the settings of a unit's analog and digital inputs, sends them to the unit and passes the
 * sampling interval on to whatever follows the input. ApplyOption mostly just records a wish and
 * reports how far it could be met; SendSettings later sends the recorded state. DiffAmp and
 * DigitalInput handle their own option codes and hand the rest to Input, which hands on what it
 * does not know. Intervals travel backwards: the output node or transfer says what it needs, and
 * the input stores that and pushes it down the chain. The constructors ask the unit what it can
 * do, and later calls rely on those answers.
 */
#include "hardware/driver/signalpath/Inputs.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "base/number/NumberText.h"
#include "hardware/driver/protocol/MessageWriteData.h"
#include "hardware/driver/signalpath/DataStreamTransfer.h"
#include "hardware/driver/signalpath/InSampler.h"
#include "hardware/driver/signalpath/NodeReplies.h"
#include "hardware/driver/signalpath/UnitContext.h"
#include "hardware/unit/SError.h"

namespace {


// Sent once by the DiffAmp constructor to find out whether the unit takes a low pass setting at
// all.
constexpr double kLowPassProbe = 1000000;
constexpr double kLeastLowPass = 0.0001;
// The hardware filter is not set below this knee; a lower request is left to the digital filter.
constexpr double kLeastHardwareLowPass = 1000;
constexpr double kDigitalLowPassLimit = 10000;
constexpr double kOlderDigitalLowPassLimit = 500;
constexpr double kLeastReportedLowPass = 0.01;

std::span<const uint8_t> PayloadOf(MessageBlock& block)
{
    const int32_t length = block.PayloadLength();
    return {block.Payload(), static_cast<size_t>(length > 0 ? length : 0)};
}

} // namespace

// Input

Input::Input(SMessageControlBlock& control, UnitContext& unit, InSampler* owner, uint16_t instanceId,
             FourCharCode classCode, int16_t inputIndex)
    : DataStreamRawFilter(control, unit, owner, instanceId, classCode), m_inputIndex(inputIndex),
      m_antiAliasCapable(ProcessorFamilyIs(unit.ProcessorName(), "DSP"))
{
    // Without an owner the resolution keeps its default, and the mains and low pass counts further
    // down are not kept either.
    if (owner)
        m_adcBits = owner->Info().adcBits;
    if (AskInstance(NodeQuery::kGetChannel, NodeQuery::kChannelNum))
        if (const auto channel = ReadWordReply(PayloadOf(Block())))
            m_channel = static_cast<int16_t>(*channel);
}

void Input::DescribeInput(Kel::WOStream& out) const { out << u"/S Input " << m_channel << u", "; }

void Input::Describe(Kel::WOStream& out) const
{
    DescribeInput(out);
    DataStreamRawFilter::Describe(out);
}

uint32_t Input::GetKind() const { return NodeKind::kOfInput; }

// The owner counts the inputs that want this filter, so it is told only about real changes.
// Setting true twice would otherwise count one input twice, and one false would not bring the
// count back.
void Input::SetMainsFilter(bool requested)
{
    if (requested == m_mainsFilter)
        return;
    m_mainsFilter = requested;
    if (Owner())
        Owner()->CountMainsFilter(requested);
}

// Above 0 means on. Going from 100 to 200 Hz leaves the owner's count alone; only a step between
// on and off changes it.
void Input::SetDigitalLowPass(double hertz)
{
    const bool had = m_digitalLowPass > 0;
    m_digitalLowPass = hertz;
    const bool has = m_digitalLowPass > 0;
    if (had != has && Owner())
        Owner()->CountDigitalLowPass(has);
}

int Input::ApplyOption(const QuickSetCode& option)
{
    switch (option.Code()) {
    case QuickSetCode::InputInverted:
        m_inverted = option.IntValue() == 1;
        return OptionResult::kApplied;
    case QuickSetCode::SetMainsFilter:
        if (Unit().MainsFilterSupported()) {
            SetMainsFilter(option.IntValue() == 1);
            return OptionResult::kApplied;
        }
        // A unit without the mains filter ends up with it off either way, so only a request to
        // turn it on is reported as not possible.
        SetMainsFilter(false);
        return option.IntValue() == 1 ? OptionResult::kNotPossible : OptionResult::kApplied;
    case QuickSetCode::kSetAntiAlias: {
        const int64_t value = option.IntValue();
        // Other processors have no such mode: it stays 0, and a nonzero request is answered with
        // kChanged.
        if (!m_antiAliasCapable) {
            m_antiAliasMode = 0;
            return value != 0 ? OptionResult::kChanged : OptionResult::kApplied;
        }
        if (value < 0 || value > 2)
            return OptionResult::kOutOfRange;
        // Requests 1 and 2 are both stored as 2, which GetOption then reports. A value outside 0
        // to 2 leaves the mode as it was.
        m_antiAliasMode = value != 0 ? 2 : 0;
        return OptionResult::kApplied;
    }
    default:
        return DataStreamRawFilter::ApplyOption(option);
    }
}

// The option passed in names the code to look up and is overwritten with the answer, so callers
// must read it only after true.
bool Input::GetOption(QuickSetCode& option)
{
    switch (option.Code()) {
    case QuickSetCode::InputMode:
        option = QuickSetCode(QuickSetCode::InputMode, QuickSetCode::AffectsBaseUnits, QuickSetCode::RawData);
        return true;
    case QuickSetCode::kSourceInput:
        option = QuickSetCode(QuickSetCode::kSourceInput, 0, static_cast<uint32_t>(m_inputIndex));
        return true;
    case QuickSetCode::kSetAntiAlias:
        option = QuickSetCode(QuickSetCode::kSetAntiAlias, QuickSetCode::Physical, static_cast<uint32_t>(m_antiAliasMode));
        return true;
    default:
        return DataStreamRawFilter::GetOption(option);
    }
}

// The cost comes from the filter node behind the input; a transfer attached directly adds none
// here.
double Input::Cost(double samplesPerSecond) { return OutputNode() ? OutputNode()->Cost(samplesPerSecond) : 0; }

// A filter node takes precedence over a transfer, here as in SetChainInterval, Connect and
// TargetId. kNoInterval says that nothing is attached.
uint32_t Input::OutputsInterval()
{
    if (OutputNode())
        return OutputNode()->GetInterval();
    if (OutputTransfer())
        return CountedInterval(OutputTransfer()->Interval());
    return kNoInterval;
}

// The node gets its input interval before SendSettings, so that it works out its own settings from
// the new value. A transfer has only its interval set.
void Input::SetChainInterval(uint32_t q)
{
    StoreInterval(q);
    if (OutputNode()) {
        OutputNode()->SetInputInterval(q);
        OutputNode()->SendSettings();
    } else if (OutputTransfer()) {
        OutputTransfer()->SetInterval(q);
    }
}

// Returns 0 when nothing is attached, and then leaves the stored interval untouched; otherwise 1.
int Input::PassOutputInterval()
{
    if (!OutputNode() && !OutputTransfer())
        return 0;
    SetChainInterval(OutputsInterval());
    return 1;
}

int Input::SendSettings()
{
    // With a filter maker the digital filters are built between the input and its outputs. Without
    // one the interval the outputs need is passed through unchanged.
    if (FilterMaker* maker = Unit().Filters())
        return maker->BuildFilterChain(*this);
    return PassOutputInterval();
}

void Input::Connect()
{
    // An input whose only channel is off has nothing to connect.
    if (OutputNode())
        OutputNode()->Connect();
    else if (OutputTransfer() && OutputTransfer()->Enabled())
        OutputTransfer()->TailConnect();
    // Set even when nothing was attached or the transfer is disabled.
    m_connected = true;
}

bool Input::ResetToDefaults()
{
    // The two filters are reset through their setters, not by writing the fields, so that the
    // owner's counts follow.
    SetMainsFilter(false);
    m_connected = false;
    m_listed = false;
    m_inverted = false;
    SetDigitalLowPass(kOff);
    m_antiAliasMode = m_antiAliasCapable ? 2 : 0;
    return false;
}

void Input::DescribeHardware(Kel::WOStream&) const {}

void Input::Detach()
{
    ReleaseOutputs();
    m_connected = false;
    m_listed = false;
}

// The entry id of whatever directly follows the input, or 0 when nothing does.
uint16_t Input::TargetId()
{
    if (OutputNode())
        return OutputNode()->GetEntryId();
    if (OutputTransfer())
        return OutputTransfer()->GetEntryId();
    return 0;
}

void Input::SetOffsetZero(double offset)
{
    QuickSetCode gain(QuickSetCode::PhysicalGainIndex, 0, 0);
    // GetOption is virtual, so a DiffAmp supplies its own gain index here. If no gain is reported
    // the range is 0 and the value sent is 0.
    const double range = GetOption(gain) ? RangeStepValue(static_cast<int>(gain.IntValue())) : 0;
    // With a range of 1 and an offset of -4 this is 0.5 + 125, cut to 125.
    const double counts = std::trunc(0.5 - range * offset * 31.25);
    // Casting a double outside the int32_t range is undefined, hence the clamp. The second cast
    // keeps the bit pattern of a negative value for the unsigned argument.
    const double limited = std::clamp(counts, -2147483648.0, 2147483647.0);
    const auto value = static_cast<uint32_t>(static_cast<int32_t>(limited));
    if (!AskInstance(InputSelectors::kOffsetZero, DeviceSelectors::kNoErrors, value))
        Refused(InputSelectors::kOffsetZero);
}

void RefreshInputFromUnit(ClassMessageHandler& input, uint16_t value)
{
    try {
        // Only the low byte is sent: 0x1234 goes out as 0x34. A refusal or an SError is ignored,
        // so callers cannot tell whether the refresh took place.
        input.AskInstance(InputSelectors::kRefresh, DeviceSelectors::kNoErrors, static_cast<uint16_t>(value & 0xFF));
    } catch (const SError&) {
    }
}

// DiffAmp

DiffAmp::DiffAmp(SMessageControlBlock& control, UnitContext& unit, InSampler* owner, uint16_t instanceId,
                 int16_t inputIndex)
    : Input(control, unit, owner, instanceId, kClass, inputIndex)
{
    if (AskInstance(NodeQuery::kGetGains, NodeQuery::kGainList)) {
        // The unit lists its gains in microvolts. One that matches no step of the range table is
        // dropped, so m_gains may be shorter than the reply, or empty.
        for (int32_t microvolts : ReadGainList(PayloadOf(Block()))) {
            const int step = FindRangeStep(microvolts * 1e-6);
            if (step >= 0)
                m_gains.push_back({microvolts, static_cast<int16_t>(step)});
        }
        // Largest microvolts first: ApplyGainIndex relies on this when it falls back to the front
        // entry.
        std::stable_sort(m_gains.begin(), m_gains.end(),
                         [](const Gain& a, const Gain& b) { return a.microvolts > b.microvolts; });
    }
    if (AskInstance(NodeQuery::kGetConnection, NodeQuery::kConnType))
        if (const auto type = ReadConnectionType(PayloadOf(Block()))) {
            m_singleEndedCapable = type->singleEndedCapable;
            m_acAvailable = type->acAvailable;
        }
    m_gainIndex = kDefaultGainIndex;
    // A probe: if the unit does not accept it, SetLowPass clears m_lowPassAvailable and later
    // calls send nothing. The requested knee is then set to off, so the probe value is never
    // reported as a setting.
    SetLowPass(kLowPassProbe);
    m_requestedLowPass = kOff;
}

void DiffAmp::Describe(Kel::WOStream& out) const
{
    out << u"DiffAmp, ";
    Input::Describe(out);
}

int DiffAmp::ApplyGainIndex(int64_t value)
{
    // With no known gains the index stays as it is.
    if (m_gains.empty())
        return OptionResult::kChanged;
    for (const Gain& gain : m_gains)
        if (gain.rangeIndex == value) {
            m_gainIndex = gain.rangeIndex;
            return OptionResult::kApplied;
        }
    // The nearest listed index below it; the largest gain when none is below.
    const Gain* nearest = nullptr;
    // With indexes 2, 5 and 8 listed, a request for 6 gives 5 and a request for 1 gives the front
    // entry. Both are answered with kChanged.
    for (const Gain& gain : m_gains)
        if (gain.rangeIndex < value && (!nearest || gain.rangeIndex > nearest->rangeIndex))
            nearest = &gain;
    m_gainIndex = nearest ? nearest->rangeIndex : m_gains.front().rangeIndex;
    return OptionResult::kChanged;
}

int DiffAmp::ApplyOption(const QuickSetCode& option)
{
    const int64_t value = option.IntValue();
    switch (option.Code()) {
    case QuickSetCode::PhysicalGainIndex:
        return ApplyGainIndex(value);
    case QuickSetCode::InputCoupling:
        // AC is refused by falling back to DC, which the caller learns from kChanged.
        if (value == 1 && !m_acAvailable) {
            m_ac = false;
            return OptionResult::kChanged;
        }
        m_ac = value == 1;
        return OptionResult::kApplied;
    case QuickSetCode::PosGrounded:
        if (value != 1) {
            m_grounding = CouplingType::PosActive;
            return OptionResult::kApplied;
        }
        // Grounding the positive side needs a single ended input; others go to differential.
        if (!m_singleEndedCapable) {
            m_grounding = CouplingType::Differential;
            return OptionResult::kChanged;
        }
        m_grounding = CouplingType::Grounded;
        return OptionResult::kApplied;
    case QuickSetCode::NegGrounded:
        if (value == 1)
            m_grounding = CouplingType::PosActive;
        else if (!m_singleEndedCapable)
            m_grounding = CouplingType::Differential;
        return OptionResult::kApplied;
    case QuickSetCode::nsSpeed:
        SetInterval(static_cast<uint32_t>(value));
        return OptionResult::kApplied;
    case QuickSetCode::InputLowPassKnee: {
        const double hertz = option.GetValue();
        // Three values come from one knee. A request for 300 Hz is kept as 300 for GetOption, sets
        // the hardware filter to 1000 and leaves the digital low pass to do the 300.
        if (hertz > kLeastLowPass) {
            m_requestedLowPass = hertz;
            m_hardwareLowPass = std::max(hertz, kLeastHardwareLowPass);
        } else {
            m_requestedLowPass = kOff;
            m_hardwareLowPass = 0;
        }
        // A knee of 800 Hz gets a digital low pass on most units but none on an MC68340, whose
        // limit is 500. At 20000 Hz the hardware filter works alone on both.
        const double limit = IsMC68340(Unit().ProcessorName()) ? kOlderDigitalLowPassLimit : kDigitalLowPassLimit;
        SetDigitalLowPass(hertz <= limit ? hertz : kOff);
        return OptionResult::kApplied;
    }
    default:
        return Input::ApplyOption(option);
    }
}

bool DiffAmp::GetOption(QuickSetCode& option)
{
    switch (option.Code()) {
    case QuickSetCode::PhysicalGainIndex:
        option = QuickSetCode(QuickSetCode::PhysicalGainIndex, QuickSetCode::AffectsBaseUnits | QuickSetCode::Physical,
                              static_cast<uint32_t>(m_gainIndex));
        return true;
    case QuickSetCode::PosGrounded:
        // Answers 1 for yes and 2 for no, as does NegGrounded below.
        option = QuickSetCode(QuickSetCode::PosGrounded, QuickSetCode::Physical, m_grounding != CouplingType::Grounded ? 2 : 1);
        return true;
    case QuickSetCode::NegGrounded:
        option = QuickSetCode(QuickSetCode::NegGrounded, QuickSetCode::Physical,
                              m_grounding == CouplingType::Differential ? 2 : 1);
        return true;
    case QuickSetCode::InputLowPassKnee:
        option = QuickSetCode::FromFloat(QuickSetCode::InputLowPassKnee, QuickSetCode::Physical,
                                         m_requestedLowPass > 0 ? static_cast<float>(m_requestedLowPass) : 0.0f);
        return true;
    default:
        return Input::GetOption(option);
    }
}

void DiffAmp::SetLowPass(double hertz)
{
    if (!m_lowPassAvailable)
        return;
    const bool on = hertz > 0;
    // The frequency is capped at the largest uint32_t before the cast, and is 0 when the filter is
    // off.
    const FilterState state(on, on ? static_cast<uint32_t>(std::min(hertz, 4294967295.0)) : 0);
    if (!Send(InstanceId(), InputSelectors::kSetLowFilter, state.Size(), state.Data()) || !Wait()) {
        // Nothing sets this back to true here, so after one failed exchange the filter is not
        // tried again for this input.
        m_lowPassAvailable = false;
        return;
    }
    m_lowPassSent = hertz;
    // Warnings may come before the real answer and are skipped. Silence after a warning is treated
    // as a setup error, not as a missing filter.
    while (Block().Selector() == DeviceSelectors::kWarning)
        if (!Wait())
            throw SError(SError::SSetupError);
    switch (Block().Selector()) {
    case DeviceSelectors::kNoErrors:
        return;
    case DeviceSelectors::kError:
        // Only an MC68340 unit has its error reported as a refusal; on others an error just marks
        // the low pass as unavailable.
        if (IsMC68340(Unit().ProcessorName()))
            Refused(InputSelectors::kSetLowFilter);
        break;
    default:
        break;
    }
    m_lowPassAvailable = false;
}

int DiffAmp::SendSettings()
{
    // Turns the range step back into the microvolts the unit listed. Adding 0.5 rounds to the
    // nearest, so 1249.9999 is sent as 1250 and not 1249.
    const auto microvolts = static_cast<uint32_t>(RangeStepValue(m_gainIndex) * 1000000 + 0.5);
    CommandInstance(InputSelectors::kSetGain, microvolts);
    CommandInstance(InputSelectors::kSetCoupling, CouplingType(m_ac, m_grounding));
    SetLowPass(m_requestedLowPass > 0 ? m_hardwareLowPass : kOff);
    // The amplifier is set up before the base class deals with the filters and outputs behind it.
    return Input::SendSettings();
}

bool DiffAmp::ResetToDefaults()
{
    Input::ResetToDefaults();
    m_gainIndex = kDefaultGainIndex;
    m_grounding = CouplingType::PosActive;
    m_ac = false;
    m_requestedLowPass = kOff;
    m_hardwareLowPass = 0;
    m_singleEnded = !m_singleEndedCapable;
    return m_singleEnded;
}

void DiffAmp::DescribeHardware(Kel::WOStream& out) const
{
    static const char16_t* const kGrounding[] = {u"Grounded ", u"PosActive ", u"NegActive ", u"Differential "};
    out << u"kDifferential input " << m_channel << u", gain index " << m_gainIndex << u", low pass ";
    // A knee of 0.001 Hz is accepted by ApplyOption but shown as off here.
    if (m_requestedLowPass >= kLeastReportedLowPass)
        out << m_requestedLowPass << u" Hz, ";
    else
        out << u"off, ";
    // The mask keeps the index inside the table of four names.
    out << (m_singleEnded ? u"single ended " : u"differential ") << (m_ac ? u"AC coupled " : u"DC coupled ")
        << kGrounding[m_grounding & 3] << u"\n";
}

// DigitalInput

DigitalInput::DigitalInput(SMessageControlBlock& control, UnitContext& unit, InSampler* owner, uint16_t instanceId,
                           int16_t inputIndex)
    : Input(control, unit, owner, instanceId, kClass, inputIndex)
{
    if (AskInstance(NodeQuery::kDescribeBits, NodeQuery::kBitSrcDesc))
        if (const auto kinds = ReadBitKinds(PayloadOf(Block())))
            m_kinds = *kinds;
    const auto maskOf = [this](uint16_t kind) -> uint16_t {
        for (int line = 0; line < kLines; ++line)
            if (m_kinds[line] == kind)
                return static_cast<uint16_t>(1u << line);
        return 0;
    };
    m_triggerMask = maskOf(kTriggerLine);
    m_secondMask = maskOf(kSecondLine);
    m_thirdMask = maskOf(kThirdLine);
    // Must follow the maskOf calls, because it overwrites the kind they search for. With a mask of
    // 0 no line matches and nothing is renamed.
    for (int line = 0; line < kLines; ++line)
        if (m_thirdMask == (1u << line)) {
            m_kinds[line] = kTakenThird;
            break;
        }
    m_inputLines = static_cast<int>(std::count(m_kinds.begin(), m_kinds.end(), uint16_t(kInputLine)));
    // Setting 0 is sent as a probe, and a refusal rules the contact closure trigger out from then
    // on. Inside a constructor the call reaches DigitalInput's own ApplyOption, not that of a
    // derived class.
    if (ApplyOption(QuickSetCode(QuickSetCode::TriggerInputMode, 0, 0)) == OptionResult::kRefused)
        m_contactClosureAvailable = false;
}

void DigitalInput::Describe(Kel::WOStream& out) const
{
    out << u"Digital input, ";
    Input::Describe(out);
}

uint32_t DigitalInput::GetKind() const { return NodeKind::kOfDigitalInput; }

int DigitalInput::ApplyOption(const QuickSetCode& option)
{
    switch (option.Code()) {
    case QuickSetCode::nsSpeed:
        SetInterval(static_cast<uint32_t>(option.IntValue()));
        return OptionResult::kApplied;
    case QuickSetCode::TriggerInputMode: {
        if (!m_contactClosureAvailable)
            return OptionResult::kNotHandled;
        const auto setting = static_cast<uint32_t>(option.IntValue());
        bool taken = false;
        // An SError counts as a refusal, so the caller gets a result code and no exception.
        try {
            taken = AskInstance(InputSelectors::kTrigContactEnable, DeviceSelectors::kNoErrors,
                                static_cast<uint16_t>(setting));
        } catch (const SError&) {
        }
        if (!taken)
            return OptionResult::kRefused;
        // Stored only once the unit has agreed, so GetOption reports the last accepted setting.
        m_contactClosure = setting;
        return OptionResult::kApplied;
    }
    default:
        return Input::ApplyOption(option);
    }
}

bool DigitalInput::GetOption(QuickSetCode& option)
{
    if (option.Code() == QuickSetCode::TriggerInputMode) {
        if (!m_contactClosureAvailable)
            return false;
        option = QuickSetCode(QuickSetCode::TriggerInputMode, QuickSetCode::Physical, m_contactClosure);
        return true;
    }
    return Input::GetOption(option);
}

// The caller's flag is ignored: a digital input passes true to the base class, here and for
// filters below.
void DigitalInput::AttachOutputTransfer(DataStreamTransfer& transfer, bool)
{
    Input::AttachOutputTransfer(transfer, true);
}

void DigitalInput::AttachOutputFilter(DataStreamFilter& node, bool) { Input::AttachOutputFilter(node, true); }

void DigitalInput::DescribeHardware(Kel::WOStream& out) const
{
    // The channel number is negated for display, so channel -1 is shown as 1.
    if (m_inputLines > 0)
        out << u" Digital Input " << -m_channel << u". " << m_inputLines << u" input bits" << u"\n";
    if (m_triggerMask != 0) {
        static const char16_t kHex[] = u"0123456789ABCDEF";
        std::u16string hex;
        // Leading zeros are left out but inner ones stay, because the test looks at all the digits
        // from this one up: 0x0120 prints as 120 and 0x1020 as 1020.
        for (int shift = 12; shift >= 0; shift -= 4)
            if ((m_triggerMask >> shift) != 0 || shift == 0)
                hex.push_back(kHex[(m_triggerMask >> shift) & 0xF]);
        out << u"Trigger mask 0x" << hex << u"\n" << u"External trigger supported";
        if (m_contactClosureAvailable)
            out << u". Contact closure trigger supported";
        out << u"\n";
    }
}

/*
 * Computes what each filter of a channel's input mode needs and sends it to the unit as numbered
 * requests. Options arriving through ApplyOption are kept in the node or acted on at once, and
 * GetOption answers from what the node holds. GetInterval takes the interval the outputs want,
 * SetInputInterval works out ratios against the incoming one, and SendSettings turns the result
 * into commands before handing on to the base class. Intervals must therefore be settled before
 * settings are sent, because windows, divisors and block sizes are worked out from Interval().
 * Rate nodes also share state through their InSampler, which points to the current rate meter and
 * threshold detector.
 */
#include "hardware/driver/signalpath/ComputedFilters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/files/UnitsScaleInfo.h"
#include "base/number/NumberText.h"
#include "hardware/driver/protocol/MessageWriteData.h"
#include "hardware/driver/signalpath/DataStreamTransfer.h"
#include "hardware/driver/signalpath/InSampler.h"
#include "hardware/driver/signalpath/Inputs.h"
#include "hardware/driver/signalpath/NodeRecords.h"
#include "hardware/driver/signalpath/Splitter.h"

namespace {

constexpr uint16_t kModeAnswerFlags = 8;
constexpr uint16_t kChannelGainFlags = 8;
constexpr uint16_t kPhysicalGainFlags = 10;
// In microseconds, so MaxMin and Rate put out at least 2,000 values a second however slow their
// outputs are.
constexpr uint32_t kLongestComputedInterval = 500;
// IntegrationDivisor divides by this factor while Differentiator::SendSettings multiplies by it,
// so a change here moves both scalings, in opposite directions.
constexpr double kIntegrationFactor = 3.2;
constexpr int16_t kParamRange = -2023;
// Strips the kBaselineTracking and kDigitised bits, which lie above the low byte, so a mode number
// can be compared whatever its flags.
constexpr int32_t kModeNumberMask = 0xFF;

// A request's refusal as the unit's device error; 0 for any other error.
int16_t DeviceErrorOf(const SError& error)
{
    // The cast to a signed 16-bit value matters: -2023 held as 0xF819 in the low half of Extra()
    // has to compare equal to kParamRange.
    return error.Code() == SError::SSetupError ? static_cast<int16_t>(error.Extra() & 0xFFFF) : int16_t(0);
}

// An option's value as a signed number: a float truncated, an integer as the 32 bits it is.
int64_t SignedValueOf(const QuickSetCode& option)
{
    // Going through int32_t makes 0xFFFFFFFF read as -1, so the callers' lower-bound checks turn
    // it down instead of seeing a huge count.
    return option.Has(QuickSetCode::IsFloat) ? option.IntValue() : int64_t(static_cast<int32_t>(option.value));
}

// Saturates instead of wrapping, so an oversized option value cannot come out as a small or
// negative range code.
int ClampedInt(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A positive count from a double: NaN and values below 1 give 1, the rest truncated and kept
// within 32 bits.
int32_t AtLeastOneCount(double value)
{
    // Written as a negated comparison because every comparison with NaN is false; `value < 1`
    // would let NaN through to the cast.
    if (!(value >= 1))
        return 1;
    // Infinity ends here too, as when IntegrationDivisor divides by zero seconds. Casting a double
    // beyond the int32_t range would be undefined behaviour.
    if (value >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

Input* SourceInputOf(DataStreamFilter& node) { return node.GetSourceInput(); }

} // namespace

uint32_t ChannelBlockSize(uint32_t intervalMicroseconds)
{
    constexpr double kLargestBlock = 16000;
    // Zero would divide by zero below, so it is treated as the fastest possible channel.
    if (intervalMicroseconds == 0)
        return static_cast<uint32_t>(kLargestBlock);
    const double q = 0.05 * std::pow(1e6 / intervalMicroseconds, 1.08);
    return static_cast<uint32_t>(std::clamp(q, 1.0, kLargestBlock));
}

// Follows a single path down the chain and does not go back: a node's own transfer wins, then the
// first transfer on a following splitter, then the splitter's first filter. Transfers that hang
// only on later filter branches are not found.
DataStreamTransfer* ChainTransfer(DataStreamFilter& node)
{
    for (DataStreamFilter* at = &node; at;) {
        if (at->OutputTransfer())
            return at->OutputTransfer();
        DataStreamFilter* next = at->OutputNode();
        if (next && (next->GetKind() & NodeKind::kSplitter)) {
            // The kind bit is what makes this cast valid, so a node may report kSplitter only if
            // it really is a Splitter.
            const auto* splitter = static_cast<const Splitter*>(next);
            for (DataStreamTransfer* transfer : splitter->OutputTransfers())
                if (transfer)
                    return transfer;
            // Cleared first so that a splitter with no filter attached ends the walk with null.
            // Empty slots in either list are skipped.
            next = nullptr;
            for (DataStreamFilter* filter : splitter->OutputFilters())
                if (filter) {
                    next = filter;
                    break;
                }
        }
        at = next;
    }
    return nullptr;
}

// Takes the reciprocal of range, scale, time and kIntegrationFactor multiplied together. With
// range times scale equal to 1 and 0.001 s, 1 / 0.0032 is 312.5, which gives 312. Zero seconds
// gives infinity and so the largest int32_t. The result 0 is kept for a missing answer, since
// AtLeastOneCount cannot return it.
int32_t IntegrationDivisor(DataStreamFilter& node, double seconds)
{
    DataStreamTransfer* transfer = ChainTransfer(node);
    Input* input = SourceInputOf(node);
    if (!transfer || !input)
        return 0;
    // These two serve as both question and answer: GetOption fills in the value for the code they
    // carry.
    QuickSetCode channelGain(QuickSetCode::ChannelGainIndex, kChannelGainFlags, 0);
    QuickSetCode physicalGain(QuickSetCode::PhysicalGainIndex, kPhysicalGainFlags, 0);
    if (!transfer->GetOption(channelGain) || !input->GetOption(physicalGain))
        return 0;
    BaseUnitsScaleInfo range;
    range.SetRange(ClampedInt(channelGain.IntValue()));
    const double r = RangeCodeValue(ClampedInt(physicalGain.IntValue()));
    return AtLeastOneCount(1 / (r * range.scale * seconds * kIntegrationFactor));
}

// ComputedFilter

ComputedFilter::ComputedFilter(SMessageControlBlock& control, UnitContext& unit, InSampler* owner,
                               FourCharCode classCode)
    : DataStreamFilter(control, unit, owner, classCode)
{
}

// Overwrites both value and flags, so nothing of the caller's request survives except its code.
// The constant true lets a GetOption return the call directly.
bool ComputedFilter::AnswerMode(QuickSetCode& option, int32_t mode)
{
    option.value = static_cast<uint32_t>(mode);
    option.flags = kModeAnswerFlags;
    return true;
}

bool ComputedFilter::GetOption(QuickSetCode& option)
{
    if (option.Code() == QuickSetCode::InputMode)
        return AnswerMode(option, QuickSetCode::BadMode);
    return DataStreamFilter::GetOption(option);
}

// Only the first attachment inserts a splitter; later ones find OutputNode() set and join it. The
// second call relies on InsertSplitter having left an output node in place.
void ComputedFilter::AttachOutputFilter(DataStreamFilter& node, bool digital)
{
    if (!OutputNode())
        InsertSplitter(digital);
    OutputNode()->AttachOutputFilter(node, digital);
}

// The qualified call skips the virtual override. MaxMin, Rate and Differentiator call this from
// their own SetInputInterval, so a virtual call would recurse without end.
void ComputedFilter::PassOwnInterval() { DataStreamFilter::SetInputInterval(Interval()); }

// MaxMin

MaxMin::MaxMin(SMessageControlBlock& control, UnitContext& unit, InSampler* owner, int32_t mode)
    : ComputedFilter(control, unit, owner, kClass), m_mode(mode)
{
}

void MaxMin::Describe(Kel::WOStream& out) const
{
    // Indexed by the Mode enum, so the order must match it. The constructor does not check the
    // mode, hence the range test below.
    static constexpr std::array<const char16_t*, 6> kModes = {u"Min", u"Max", u"Min/Max pairs",
                                                              u"Or",  u"And", u"Or/And pairs"};
    out << u"Min/Max set for "
        << (m_mode >= 0 && m_mode < int32_t(kModes.size()) ? kModes[static_cast<size_t>(m_mode)] : u"bad mode")
        << u", ";
    ComputedFilter::Describe(out);
}

bool MaxMin::GetOption(QuickSetCode& option)
{
    if (option.Code() != QuickSetCode::InputMode)
        return ComputedFilter::GetOption(option);
    if (m_mode == kMin)
        return AnswerMode(option, QuickSetCode::EnvelopeMinimum);
    if (m_mode == kMax)
        return AnswerMode(option, QuickSetCode::EnvelopeMaximum);
    // For the pair, Or and And modes the option keeps the value and flags it came with, though the
    // answer is still true.
    return true;
}

// More than a query: the capped interval is stored, and SetInputInterval later divides by way of
// Interval(). Outputs asking for 2,000 µs give 500, and outputs asking for 100 µs give 100.
uint32_t MaxMin::GetInterval()
{
    const uint32_t interval = std::min(ComputedFilter::GetInterval(), kLongestComputedInterval);
    StoreInterval(interval);
    return interval;
}

void MaxMin::SetInputInterval(uint32_t microseconds)
{
    // An own interval of 500 µs over an input of 100 µs gives 5. An input slower than the node
    // divides to 0, which the clamp lifts to 1; the upper bound keeps the ratio positive in an
    // int16_t.
    const uint32_t ratio = microseconds ? Interval() / microseconds : 1;
    m_ratio = static_cast<int16_t>(std::clamp<uint32_t>(ratio, 1, 0x7FFF));
    // The outputs run at the reduced rate, so they are told the node's interval and not the
    // input's.
    PassOwnInterval();
}

int MaxMin::SendSettings()
{
    CommandInstance(ComputedSelectors::kSetMode, static_cast<uint16_t>(m_mode));
    CommandInstance(ComputedSelectors::kSetRatio, static_cast<uint16_t>(m_ratio));
    return ComputedFilter::SendSettings();
}

// WindowedFilter

WindowedFilter::WindowedFilter(SMessageControlBlock& control, UnitContext& unit, InSampler* owner,
                               FourCharCode classCode, SError::ErrorCode errorCode, int32_t inputMode)
    : ComputedFilter(control, unit, owner, classCode),
      m_window(QuickSetCode::FromFloat(QuickSetCode::SampleWindowTime, 0, float(kDefaultWindowSeconds))),
      m_errorCode(errorCode), m_inputMode(inputMode)
{
}

void WindowedFilter::Describe(Kel::WOStream& out) const
{
    out << u"Windowed filter, window " << WindowSeconds() << u"s, ";
    ComputedFilter::Describe(out);
}

int WindowedFilter::ApplyOption(const QuickSetCode& option)
{
    if (option.Code() != QuickSetCode::SampleWindowTime)
        return ComputedFilter::ApplyOption(option);
    // Stored unchecked, since the window's length in samples is not known until the interval is.
    // An unsuitable window shows up only in SendSettings.
    m_window = option;
    return OptionResult::kApplied;
}

bool WindowedFilter::GetOption(QuickSetCode& option)
{
    if (option.Code() == QuickSetCode::SampleWindowTime) {
        // The whole option is copied, so the caller gets the flags as they were set along with the
        // value.
        option = m_window;
        return true;
    }
    if (option.Code() == QuickSetCode::InputMode)
        return AnswerMode(option, m_inputMode);
    return ComputedFilter::GetOption(option);
}

int WindowedFilter::SendSettings()
{
    const uint32_t interval = Interval();
    // The window is a float, and worked out as one: 0.01 s at 1,000 µs is 10 samples.
    const float samples = interval == 0 || interval == kNoInterval
                              ? 0.0f
                              : static_cast<float>(WindowSeconds()) * 1e6f / static_cast<float>(interval);
    // The bounds keep the cast defined: 1.8e19 lies just under 2^64, and a NaN or negative count
    // fails the first test and becomes 0.
    const uint64_t n = samples >= 1 && samples < 1.8e19f ? static_cast<uint64_t>(samples) : 0;
    // The request carries 16 bits, so only the low half of the count is sent: 70,000 samples go
    // out as 4,464. A count of 0 is sent as 1.
    const auto window = static_cast<uint16_t>((n & 0xFFFF) == 0 ? 1 : n & 0xFFFF);
    try {
        CommandInstance(ComputedSelectors::kSetWindow, window);
    } catch (const SError& error) {
        // Only the out-of-range refusal is turned into the filter's own error; anything else is
        // rethrown unchanged. Channel 0 is reported when no transfer is found.
        if (DeviceErrorOf(error) != kParamRange)
            throw;
        const DataStreamTransfer* transfer = ChainTransfer(*this);
        throw SError(m_errorCode, transfer ? transfer->ChannelNumber() : 0);
    }
    return ComputedFilter::SendSettings();
}

// AbsAverage and RMSimator differ only in class code, error code, reported input mode and
// description; the window handling is all in WindowedFilter.
AbsAverage::AbsAverage(SMessageControlBlock& control, UnitContext& unit, InSampler* owner)
    : WindowedFilter(control, unit, owner, kClass, SError::BadAbsSmoothWindow, QuickSetCode::AbsSmoothed)
{
}

void AbsAverage::Describe(Kel::WOStream& out) const
{
    out << u"AbsAverage, ";
    WindowedFilter::Describe(out);
}

RMSimator::RMSimator(SMessageControlBlock& control, UnitContext& unit, InSampler* owner)
    : WindowedFilter(control, unit, owner, kClass, SError::BadRMSSmoothWindow, QuickSetCode::RMSSmoothed)
{
}

void RMSimator::Describe(Kel::WOStream& out) const
{
    out << u"RMSimator, ";
    WindowedFilter::Describe(out);
}

// Rate

Rate::Rate(SMessageControlBlock& control, UnitContext& unit, InSampler* owner, int32_t mode)
    : ComputedFilter(control, unit, owner, kClass)
{
    // The mode must be set before registering, because it decides which of the sampler's two slots
    // this node takes. A newer node replaces the one already in the slot.
    SetMode(mode);
    if (owner) {
        if (m_mode == kBaselineTracking)
            owner->SetThresholdDetector(this);
        else
            owner->SetRateMeter(this);
    }
}

// A slot is cleared only while it still points here, since a later Rate may have taken it over.
// Both slots are checked because SetMode can change the mode after the constructor chose one.
Rate::~Rate()
{
    if (InSampler* owner = Owner()) {
        if (owner->RateMeter() == this)
            owner->SetRateMeter(nullptr);
        if (owner->ThresholdDetector() == this)
            owner->SetThresholdDetector(nullptr);
    }
}

// Numbers from 8 up fall back to the start of their group: 43 becomes 40, and 0x10A becomes 0x108.
// Numbers below 8 stay as they are. The groups at 8, 24 and 40 are 16 wide, which leaves room for
// SendSettings to add the cycle count back in.
void Rate::SetMode(int32_t mode)
{
    const int32_t flags = mode & (kBaselineTracking | kDigitised);
    int32_t number = mode & ~(kBaselineTracking | kDigitised);
    if (number >= 56)
        number = 56;
    else if (number >= 40)
        number = 40;
    else if (number >= 24)
        number = 24;
    else if (number >= 8)
        number = 8;
    m_mode = flags | number;
}

// The first row whose bound does not exceed the value wins, so the bounds must stay in descending
// order. A value of 100 passes over 255 and 127, stops at 64 and gives 200; 3 stops at 2 and gives
// 5.
int16_t Rate::BaselineRateFor(int64_t value)
{
    static constexpr struct {
        int64_t bound;
        int16_t rate;
    } kRows[] = {{255, -1}, {127, 500}, {64, 200}, {32, 100}, {16, 50}, {8, 20},
                 {4, 10},   {2, 5},     {1, 2},    {0, 1},    {-1, -1}};
    for (const auto& row : kRows)
        if (value >= row.bound)
            return row.rate;
    // Below the table: as its last row, tracking off.
    return -1;
}

void Rate::Describe(Kel::WOStream& out) const
{
    const int32_t number = m_mode & ~(kBaselineTracking | kDigitised);
    out << u"Rate meter mode: ";
    static constexpr std::array<const char16_t*, 8> kTexts = {
        u"none",           u"Leading-edge count", u"kFrequency in Hz, updated at 20Hz",
        u"Cyclic minimum", u"Cyclic maximum",     u"Cyclic average",
        u"Cyclic integral", u"Old-style 1/3 max + 2/3 min"};
    // SetMode has already folded the number, so only a negative one can reach the "Bad value"
    // text.
    if (number >= 0 && number < int32_t(kTexts.size()))
        out << kTexts[static_cast<size_t>(number)];
    else if (number == 8 || number == 24 || number == 40)
        out << (number == 40 ? u"BPM over " : u"kPeriod in usec over ") << m_cycles << u" cycle"
            << (m_cycles > 1 ? u"s" : u"");
    else if (number == 56)
        out << u"Cyclic height";
    else
        out << u"Bad value (" << number << u")";
    if (m_mode & kBaselineTracking)
        out << u". Baseline tracking on";
    if (m_mode & kDigitised)
        out << u". Digitised mode on";
    out << u", ";
    ComputedFilter::Describe(out);
}

// An SError raised while applying is reported as kChanged and goes no further. An option applied
// here is also given to the sampler's threshold detector, whose own result is ignored; the test
// against `this` stops the detector from calling itself.
int Rate::ApplyOption(const QuickSetCode& option)
{
    int result;
    try {
        result = ApplyOwnOption(option);
    } catch (const SError&) {
        return OptionResult::kChanged;
    }
    if (result == OptionResult::kApplied)
        if (InSampler* owner = Owner())
            if (DataStreamFilter* detector = owner->ThresholdDetector(); detector && detector != this)
                detector->ApplyOption(option);
    return result;
}

int Rate::ApplyOwnOption(const QuickSetCode& option)
{
    const int64_t value = SignedValueOf(option);
    switch (option.Code()) {
    case QuickSetCode::ChannelGainIndex:
        // Compares the whole mode, so a flag bit also turns this off. The count is 1/scale rounded
        // to nearest: a scale of 0.01 gives 100, and 0.001 gives 1,000, held to 256. In other
        // modes the option is accepted with nothing changed.
        if (m_mode == 40) {
            BaseUnitsScaleInfo range;
            range.SetSpecialRange(ClampedInt(value));
            const double count = std::floor(1 / range.scale + 0.5);
            m_averaging = static_cast<int16_t>(std::clamp(count, 0.0, 256.0));
        }
        return OptionResult::kApplied;
    case QuickSetCode::AveragedSamplesCount:
        // Sixteen is the most a mode group can hold: SendSettings sends mode + cycles - 1, so 40
        // with 16 cycles is 55, just short of 56.
        if (value < 1 || value > 16)
            return OptionResult::kChanged;
        m_cycles = static_cast<int16_t>(value);
        SetMode(m_mode);
        return OptionResult::kApplied;
    case QuickSetCode::RateBaselineRate: {
        const int16_t rate = BaselineRateFor(value);
        // The flag is only ever raised here, so an earlier change is not lost when the same rate
        // is set again.
        m_changed = m_changed || rate != m_threshold.baselineRate;
        m_threshold.baselineRate = rate;
        return OptionResult::kApplied;
    }
    // Nothing is kept, but answering kApplied means ApplyOption still passes the option to the
    // detector.
    case QuickSetCode::RateIntialBaseline:
        return OptionResult::kApplied;
    case QuickSetCode::RateTriggerLevel:
    case QuickSetCode::RateTriggerHysterisis:
        (option.Code() == QuickSetCode::RateTriggerLevel ? m_threshold.level : m_threshold.hysteresis) =
            static_cast<int16_t>(value);
        // Unlike the baseline rate, setting a level or hysteresis counts as a change even when the
        // value is the same.
        m_changed = true;
        return OptionResult::kApplied;
    case QuickSetCode::nsSpeed:
        // The new interval has to be stored before the base class handles the option, so that
        // Interval() already gives it.
        SetInterval(static_cast<uint32_t>(option.IntValue()));
        return ComputedFilter::ApplyOption(option);
    case QuickSetCode::GetPhysicalStatus:
        return ComputedFilter::ApplyOption(option);
    case QuickSetCode::SetCounterWrapCount:
        // Sent at once and not held for SendSettings. If the unit refuses, ApplyOption turns the
        // error into kChanged.
        CommandInstance(ComputedSelectors::kSetCountReset, static_cast<uint32_t>(option.IntValue()));
        return OptionResult::kApplied;
    default:
        // The detector declines options it does not know instead of offering them to the base
        // class.
        if (m_mode == kBaselineTracking)
            return OptionResult::kNotHandled;
        return ComputedFilter::ApplyOption(option);
    }
}

bool Rate::GetOption(QuickSetCode& option)
{
    if (option.Code() != QuickSetCode::InputMode)
        return ComputedFilter::GetOption(option);
    static constexpr struct {
        int32_t mode;
        int32_t answer;
    } kAnswers[] = {{1, QuickSetCode::Counter},       {2, QuickSetCode::Frequency},     {3, QuickSetCode::CyclicMinimum},
                    {4, QuickSetCode::CyclicMaximum}, {5, QuickSetCode::CyclicMean},    {6, QuickSetCode::CyclicIntegral},
                    {7, QuickSetCode::PseudoBPMean},  {8, QuickSetCode::Period},        {40, QuickSetCode::RateMeter},
                    {56, QuickSetCode::CyclicHeight}, {256, QuickSetCode::Baseline}};
    // Rows match the full mode, flags included: 2 answers Frequency, but 0x202 matches no row and
    // goes on to the digitised case.
    for (const auto& row : kAnswers)
        if (row.mode == m_mode)
            return AnswerMode(option, row.answer);
    if (m_mode & kDigitised) {
        // BadMode is written even though the result is false, so a caller that ignores the result
        // still sees it. Other unlisted modes, such as 0 and 24, leave the option untouched and
        // return true.
        AnswerMode(option, QuickSetCode::BadMode);
        return false;
    }
    return true;
}

uint32_t Rate::GetInterval()
{
    // As in MaxMin, the stored value is what SetInputInterval and SendSettings read afterwards.
    const uint32_t interval = std::min(ComputedFilter::GetInterval(), kLongestComputedInterval);
    StoreInterval(interval);
    return interval;
}

void Rate::SetInputInterval(uint32_t microseconds)
{
    // The detector hands the input's interval on unchanged; the other modes pass on their own.
    if (m_mode == kBaselineTracking) {
        ComputedFilter::SetInputInterval(microseconds);
        return;
    }
    // The cyclic integral adds up samples at the input's rate, so its divisor uses the input's
    // interval in seconds, 200 µs being 0.0002. If the chain has no transfer or input yet, the
    // divisor sent is 0.
    if ((m_mode & kModeNumberMask) == 6)
        CommandInstance(ComputedSelectors::kSetIntegScale,
                        static_cast<uint32_t>(IntegrationDivisor(*this, microseconds * 1e-6)));
    PassOwnInterval();
}

// Outside detector mode the ordinary target is set to 0 and the following instance is given as the
// statistics target instead.
void Rate::SetTarget(uint16_t instanceId)
{
    if (m_mode == kBaselineTracking) {
        ComputedFilter::SetTarget(instanceId);
        return;
    }
    CommandInstance(NodeSelectors::kSetTarget, uint16_t(0));
    CommandInstance(ComputedSelectors::kSetStatTarget, instanceId);
}

int Rate::SendSettings()
{
    // Puts the cycle count back into the number SetMode folded: mode 8 with 3 cycles is sent as
    // 10. Modes below 8 have no room for a count and are sent as they are.
    const int32_t sent = m_mode >= 8 ? m_mode + m_cycles - 1 : m_mode;
    CommandInstance(ComputedSelectors::kSetMode, static_cast<uint16_t>(sent));
    CommandInstance(ComputedSelectors::kSetInterval, Interval());
    CommandInstance(ComputedSelectors::kSetQuantum, static_cast<uint16_t>(ChannelBlockSize(Interval())));
    CommandInstance(ComputedSelectors::kSetAveraging, static_cast<uint16_t>(m_averaging));
    CommandInstance(ComputedSelectors::kSetThreshSpec,
                    ThreshSpec(m_threshold.level, m_threshold.hysteresis, m_threshold.baselineRate));
    return ComputedFilter::SendSettings();
}

// Differentiator

Differentiator::Differentiator(SMessageControlBlock& control, UnitContext& unit, InSampler* owner)
    : ComputedFilter(control, unit, owner, kClass)
{
}

Differentiator::~Differentiator() = default;

void Differentiator::Describe(Kel::WOStream& out) const
{
    out << u"Differentiator, ";
    ComputedFilter::Describe(out);
}

// With a pre-decimator, samples have to enter there first, so the entry id depends on
// SetInputInterval having run.
uint16_t Differentiator::GetEntryId() { return m_preDecimator ? m_preDecimator->EntryId() : InstanceId(); }

int Differentiator::ApplyOption(const QuickSetCode& option)
{
    if (option.Code() != QuickSetCode::AveragedSamplesCount)
        return ComputedFilter::ApplyOption(option);
    const int64_t value = SignedValueOf(option);
    // A count outside the range leaves the earlier window in place, so SendSettings can rely on 1
    // to 64.
    if (value < 1 || value > 64)
        return OptionResult::kChanged;
    m_window = option;
    return OptionResult::kApplied;
}

bool Differentiator::GetOption(QuickSetCode& option)
{
    if (option.Code() == QuickSetCode::AveragedSamplesCount) {
        option = m_window;
        return true;
    }
    if (option.Code() == QuickSetCode::InputMode)
        return AnswerMode(option, QuickSetCode::Differential);
    return ComputedFilter::GetOption(option);
}

void Differentiator::SetInputInterval(uint32_t microseconds)
{
    const uint32_t own = Interval();
    // Whole-number division: 1,000 µs over an input of 100 µs needs a decimator of 10, while 1,500
    // over 1,000 gives 1 and needs none. A zero input interval or an unset own interval also
    // counts as 1.
    const uint32_t ratio = microseconds && own != kNoInterval ? own / microseconds : 1;
    if (microseconds == own || ratio <= 1) {
        m_preDecimator.reset();
    } else {
        const auto stages = static_cast<int32_t>(std::min<uint32_t>(ratio, 0x7FFFFFFF));
        // An existing decimator is given the new ratio instead of being replaced, so it stays the
        // same object for those who hold PreDecimator().
        if (m_preDecimator)
            m_preDecimator->SetRatio(stages);
        else
            m_preDecimator = std::make_unique<Decimator>(ControlBlock(), stages, QuickSetCode::Differential, false,
                                                         false, own);
    }
    PassOwnInterval();
}

void Differentiator::Connect()
{
    // The decimator is owned here and sits ahead of this node, so its link to this instance is
    // made here, before the base class connects the outputs.
    if (m_preDecimator)
        m_preDecimator->SetTarget(InstanceId());
    ComputedFilter::Connect();
}

int Differentiator::SendSettings()
{
    DataStreamTransfer* transfer = ChainTransfer(*this);
    QuickSetCode channelGain(QuickSetCode::ChannelGainIndex, kChannelGainFlags, 0);
    if (!transfer || !transfer->GetOption(channelGain))
        throw SError(SError::GetOptionFailed);
    // The range of the input's gain; without an input the unit's default scale.
    BaseUnitsScaleInfo range;
    if (Input* input = SourceInputOf(*this)) {
        QuickSetCode physicalGain(QuickSetCode::PhysicalGainIndex, kPhysicalGainFlags, 0);
        if (!input->GetOption(physicalGain))
            throw SError(SError::GetOptionFailed);
        range.SetRange(ClampedInt(physicalGain.IntValue()));
    }
    const uint32_t interval = Interval();
    if (interval == 0 || interval == kNoInterval)
        throw SError(SError::KitFilterParamsFailed);
    const double g = RangeCodeValue(ClampedInt(channelGain.IntValue()));
    // Dividing by the interval in seconds turns a difference between samples into a slope. With g
    // times scale equal to 1 and 1,000 µs, d is about 3,200.
    const double d = g * range.scale / (interval * 0.000001) * kIntegrationFactor;
    const double f = std::trunc(std::clamp(std::isnan(d) ? 1.0 : d, 1.0, 32000.0));
    // The unit receives a whole divider, so what truncating and clamping removed is made up in the
    // transfer's scale: d of 64,000 sends 32,000 with a scale of 2, and d of 0.5 sends 1 with a
    // scale of 0.5.
    DataStreamTransfer::SetScale(this, d / f);
    const auto window = static_cast<uint16_t>(m_window.Has(QuickSetCode::IsFloat) ? m_window.IntValue() : m_window.value);
    CommandInstance(ComputedSelectors::kSetSmoothing, TwoInt(window, static_cast<uint16_t>(f)));
    return ComputedFilter::SendSettings();
}

// Integrator

Integrator::Integrator(SMessageControlBlock& control, UnitContext& unit, InSampler* owner, int32_t kind)
    : ComputedFilter(control, unit, owner, kClass), m_kind(kind)
{
    // Sent once, at construction; SendSettings does not repeat the kind.
    CommandInstance(ComputedSelectors::kSetMode, static_cast<uint16_t>(kind));
}

void Integrator::Describe(Kel::WOStream& out) const
{
    out << u"Integrator, ";
    ComputedFilter::Describe(out);
}

int Integrator::ApplyOption(const QuickSetCode& option)
{
    if (option.Code() != QuickSetCode::DoPhysicalAction)
        return ComputedFilter::ApplyOption(option);
    // SendSettings ends its own requests with kResetNow, so this action also restarts the
    // integral. Errors pass to the caller, as there is no catch here.
    SendSettings();
    return OptionResult::kApplied;
}

bool Integrator::GetOption(QuickSetCode& option)
{
    if (option.Code() == QuickSetCode::InputMode)
        return AnswerMode(option, QuickSetCode::Integral + std::clamp(m_kind, 0, 3));
    return ComputedFilter::GetOption(option);
}

int Integrator::SendSettings()
{
    const uint32_t interval = Interval();
    // Without an interval the time is 0, which makes IntegrationDivisor return its largest value
    // when the gains are known.
    const double seconds = interval == kNoInterval ? 0 : interval * 1e-6;
    if (!AskInstance(ComputedSelectors::kSetDivider, DeviceSelectors::kNoErrors,
                     static_cast<uint32_t>(IntegrationDivisor(*this, seconds))))
        Refused(ComputedSelectors::kSetDivider);
    DataStreamTransfer* transfer = ChainTransfer(*this);
    QuickSetCode resetMode(QuickSetCode::IntegralResetMode, 0, 0);
    QuickSetCode timeConstant(QuickSetCode::IntegralTimeConstant, QuickSetCode::IsFloat, 0);
    if (!transfer || !transfer->GetOption(resetMode) || !transfer->GetOption(timeConstant))
        throw SError(SError::GetOptionFailed);
    const double constant = timeConstant.GetValue();
    uint32_t resetTime = 0;
    // Set back on every send, so a decay from an earlier reset mode does not linger once the mode
    // changes.
    m_decay = 1;
    if (resetMode.IntValue() == 1) {
        const double microseconds = std::trunc(constant * 1000000);
        // Seconds become whole microseconds: 2.5 s gives 2,500,000. A negative, NaN or too large
        // time for 32 bits, from about 4,295 s, is sent as 0.
        resetTime = microseconds >= 0 && microseconds < 4294967296.0 ? static_cast<uint32_t>(microseconds) : 0;
    } else if (resetMode.IntValue() == 2) {
        const double e = interval * 0.000001 / constant;
        // Each sample keeps 1 - interval/constant of the sum: 1,000 µs with a constant of 0.1 s
        // gives 0.99. A constant no longer than one interval would leave nothing or turn negative,
        // so 0.05 is used instead; a zero constant with a non-zero interval ends there too.
        m_decay = std::fabs(e) >= 1 ? 0.05 : 1 - e;
    }
    CommandInstance(ComputedSelectors::kSetResetTime, resetTime);
    CommandInstance(ComputedSelectors::kSetDecay, Fixed32(m_decay));
    static constexpr uint8_t kLimits[] = {0x83, 0x00, 0x7D, 0x00};
    CommandInstance(ComputedSelectors::kSetLimits, DataBlock(kLimits, sizeof kLimits));
    // Comes after the divider, reset time, decay and limits, so that the integral starts over with
    // the new values already sent.
    CommandInstance(ComputedSelectors::kResetNow);
    return ComputedFilter::SendSettings();
}

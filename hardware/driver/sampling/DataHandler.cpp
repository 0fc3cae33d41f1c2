/*
 * Sets up, starts, services and stops sampling runs on the unit, and runs a mode that monitors a
 * single input. A run goes from SetUpRun, which connects the inputs and sends the channel lists,
 * to StartRun, which checks rates and load before the unit starts; ServiceTransfers then takes in
 * the samples and StopRun ends the run. The slots and the two channel counters join these steps:
 * React moves the counters as channels begin and end, and StopRun waits on them. m_lock keeps a
 * set-up and a service pass apart, while the counters and the error code are read without it.
 * m_setUp lets StartRun use a set-up made beforehand, and each stop of a run clears it.
 */
#include "hardware/driver/sampling/DataHandler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include "base/bootlog/BootLog.h"
#include "base/text/MemStreamBuf.h"
#include "hardware/driver/live/TVRingBuffer.h"
#include "hardware/driver/outputs/OutSampler.h"
#include "hardware/driver/outputs/Outputs.h"
#include "hardware/driver/protocol/DeviceNames.h"
#include "hardware/driver/protocol/DriverClock.h"
#include "hardware/driver/protocol/MessageWriteData.h"
#include "hardware/driver/protocol/SMessageControlBlock.h"
#include "hardware/driver/sampling/SamplingThreads.h"
#include "hardware/driver/sampling/SamplingUnit.h"
#include "hardware/driver/sampling/SignalPath.h"
#include "hardware/driver/signalpath/ComputedFilters.h"
#include "hardware/driver/signalpath/DataStreamFilter.h"
#include "hardware/driver/signalpath/InSampler.h"
#include "hardware/driver/signalpath/Inputs.h"
#include "hardware/driver/signalpath/NodeRecords.h"
#include "hardware/unit/SError.h"

namespace {

constexpr int32_t kLargestBlock = 16000;
constexpr double kUsb1BytesPerSecond = 600000;
// Largest share of each second that sampling, filters and outputs together may take; StartRun
// refuses a run above it.
constexpr double kMostCost = 0.7;
// From here on these are codes the sampler answers with, compared with the result of
// DeviceErrorOf. Both memory codes are reported to the user as sampling too fast.
constexpr int16_t kTooFast = -2007;
constexpr int16_t kMemFull = -108;
constexpr int16_t kMemFrag = -107;
constexpr int16_t kInUse = -2005;
constexpr int16_t kNoIntervalRefusal = -2015;
constexpr int16_t kMainsTooFast = -3005;
constexpr int16_t kNoCanDo = -2006;
constexpr int16_t kCodeGenOverflow = -2016;
constexpr int16_t kUnframeable = -2017;

// Keeps the low 16 bits and reads them as signed, so that the answer compares with the negative
// codes above: 0x0000F829 and 0xFFFFF829 both give -2007.
int16_t DeviceErrorOf(SMessageHandler& handler) { return static_cast<int16_t>(handler.Block().DeviceError() & 0xFFFF); }

// Two values mean that no interval is known, kNoInterval and 0. Shutting out 0 also protects the
// division by the period in StartRun and the search for the smallest interval.
bool HasInterval(const Input& input) { return input.Interval() != kNoInterval && input.Interval() != 0; }

// StartRun counts only inputs that pass this test towards the rate and the cost, so an input
// nobody reads does not use up the limits.
bool FeedsSomething(const Input& input) { return input.OutputNode() || input.OutputTransfer(); }

// Raised by the set-up when the unit cannot make the ratios and no retry is left.
struct UnhandledRatio {};

} // namespace

// Number of samples per block for an interval, growing a little faster than the rate. At 100
// microseconds the rate is 10000, 10000 to the power 1.08 is about 20893, and a twentieth of that
// gives 1044; at 1000 microseconds the result is 86. The result always lies between 1 and
// kLargestBlock.
int32_t BlockSizeFor(double intervalMicroseconds)
{
    // Written as a negated comparison so that NaN lands here too, together with 0 and negative
    // intervals.
    if (!(intervalMicroseconds > 0))
        return kLargestBlock;
    const double q = 0.05 * std::pow(1000000.0 / intervalMicroseconds, 1.08);
    // Reached below roughly 16 samples a second, where the formula yields less than one sample.
    if (!(q >= 1))
        return 1;
    // The limit is applied before the conversion to an integer: an interval of 1 microsecond gives
    // about 151000 and is cut to 16000.
    if (q > kLargestBlock)
        return kLargestBlock;
    return static_cast<int32_t>(q);
}

DataHandler::DataHandler(SMessageControlBlock& control, SamplingUnit& unit, SignalPath& path)
    : SMessageHandler(control), m_unit(unit), m_path(path)
{
}

DataHandler::~DataHandler()
{
    // An exception leaving a destructor would end the program, so a failed stop is swallowed here.
    try {
        StopSamplingThread();
        StopLevelThread();
    } catch (const XKel&) {
    }
    // A thread that outlived its stop still uses this handler: it goes first.
    m_abandoned.clear();
}

void DataHandler::StopSamplingThread() { StopThread(m_samplingThread, m_abandoned, m_threadWaitMs); }

void DataHandler::StopLevelThread() { StopThread(m_levelThread, m_abandoned, m_threadWaitMs); }

// The first error of a run wins: the exchange succeeds only while m_error still holds kNoRunError,
// and later errors leave it alone. The return value is the error that stands, which need not be
// the one passed in.
int32_t DataHandler::SetErrorIfNone(int32_t error)
{
    int32_t none = kNoRunError;
    m_error.compare_exchange_strong(none, error);
    return m_error.load();
}

// The flag is set under the lock and stays set until ResetWake, so a wake that comes before the
// waiter has begun to wait is not lost.
void DataHandler::Wake()
{
    {
        std::lock_guard guard(m_wakeLock);
        m_woken = true;
    }
    m_wakeSignal.notify_all();
}

// Returns on a wake or when the time is up, without telling which. As the flag is not cleared
// here, further waits return at once until ResetWake is called.
void DataHandler::WaitForWake(uint32_t milliseconds)
{
    std::unique_lock guard(m_wakeLock);
    m_wakeSignal.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return m_woken; });
}

void DataHandler::ResetWake()
{
    std::lock_guard guard(m_wakeLock);
    m_woken = false;
}

void DataHandler::ClearUnitSampling() { m_unit.SetSampling(false); }

// Returns 1 when the steps ran through and 0 after recording an error. With no enabled channel the
// steps end early without an error, so the result is 1 although m_setUp stays false; StartRun then
// reports the missing channels.
int DataHandler::SetUpRun(int32_t markerChannel)
{
    if (m_unit.IsSampling()) {
        m_unit.RecordError(SError::AlreadySampling, 0);
        return 0;
    }
    try {
        // The lock lasts only for the steps. It is released before the handlers below run, so the
        // signal path is reset without it.
        std::lock_guard guard(m_lock);
        SetUpSteps(markerChannel);
        return 1;
    } catch (const SError& error) {
        m_unit.RecordError(error.Code(), error.Extra());
    } catch (const UnhandledRatio&) {
        m_unit.RecordError(SError::UnhandledSamplingRatio, 0);
        m_error = kSamplingException;
    }
    // A set-up that broke off may leave inputs half connected, so the path is reset. An error of
    // the reset itself is dropped because the cause of the failure is already recorded.
    try {
        m_path.ResetSignalPath(m_unit);
    } catch (const SError&) {
    }
    return 0;
}

// Enters the input in the target list and the sampler's channel list together, which keeps both in
// the same order, and then marks it as listed.
void DataHandler::ListInput(Input& input)
{
    if (!input.IsConnectedUnlisted())
        return;
    m_path.targets.AddPair(static_cast<uint16_t>(input.ChannelNumber()), input.TargetId());
    m_path.inSampler->ChannelList().AddChannel(static_cast<uint16_t>(input.ChannelNumber()));
    input.SetListed(true);
}

// Replaces the value of each entry by the block size or the interval of its input, leaving the
// channels as they are. An entry without a known input or interval keeps the value it came with.
void DataHandler::Fill(ChanLongPairList& list, bool blockSizes)
{
    for (int i = 0; i < list.Count(); ++i) {
        // Channel numbers are stored unsigned but digital ones are negative: 0xFFFF reads as -1
        // and leads to digital input 0, 0xFFFE to digital input 1. Positive numbers count from 1,
        // so channel 3 is inputs[2].
        const auto channel = static_cast<int16_t>(list.Channel(i));
        Input* input = channel <= 0 ? m_path.DigitalInputAt(-channel - 1)
                       : channel <= static_cast<int16_t>(m_path.inputs.size())
                           ? m_path.inputs[static_cast<size_t>(channel - 1)].get()
                           : nullptr;
        if (!input || !HasInterval(*input))
            continue;
        const uint32_t interval = input->Interval();
        // The list holds signed 32-bit values, so a longer interval is cut to the largest of them
        // instead of turning negative.
        list.SetValue(i, blockSizes ? BlockSizeFor(interval) : static_cast<int32_t>(std::min<uint32_t>(interval, 0x7FFFFFFF)));
    }
}

// Does the work of SetUpRun under its lock and reports failure by throwing. The order matters:
// transfers are prepared first, then the inputs are connected, then the lists are built and sent,
// and only then is the sampler asked whether it can sample. The marker channel is taken by
// reference because it also serves as the count of retries.
void DataHandler::SetUpSteps(int32_t& markerChannel)
{
    InSampler* sampler = m_path.inSampler.get();
    OutSampler* outputs = m_path.outSampler.get();
    if (!sampler)
        throw SError(SError::SNoHost);
    m_activeChannels = 0;
    m_samplingChannels = 0;
    m_slots.fill(Slot{});
    // Cleared at the start and set again only at the very end, so a set-up that throws on the way
    // is never taken for a complete one.
    m_setUp = false;

    int32_t active = 0;
    const int32_t channels = std::min(m_unit.InChannelCount(), static_cast<int32_t>(SignalPath::kTransfers));
    for (int32_t j = 0; j < channels; ++j) {
        DataStreamTransfer* transfer = m_path.Transfer(j);
        if (!transfer)
            continue;
        if (transfer->Enabled()) {
            ++active;
            transfer->SetRing(m_unit.InChannelRing(j));
        } else {
            transfer->SetRing(nullptr);
        }
    }
    m_activeChannels = active;
    if (active == 0)
        return;

    DataStreamTransfer* digital = m_path.DigitalTransfer();
    DigitalInput* lines = m_path.DigitalInputAt(0);
    if (digital && lines) {
        int source = 0;
        // The digital lines take part when their stream is switched on, and also when the trigger
        // source is -1, since the trigger then needs them. They count as one more active channel:
        // four enabled inputs plus the lines make five.
        const bool takesPart = m_unit.DigitalStreamOn() || (m_unit.TriggerSource(source) && source == -1);
        if (takesPart) {
            lines->AttachOutputTransfer(*digital, true);
            lines->SetConnected(true);
            digital->SetEnabled(true);
            ++active;
            digital->SetRing(m_unit.UnitRing());
        } else {
            digital->SetEnabled(false);
            digital->SetRing(nullptr);
        }
    }
    m_activeChannels = active;

    int slot = 0;
    uint32_t smallest = 0;
    bool found = false;
    // This channel counts from 0 and -1 matches none, whereas the marker channel counts from 1: a
    // marker channel of 3 marks the transfer with index 2.
    const int32_t stimulusChannel = m_path.outputs.empty() ? -1 : m_path.outputs.front()->MarkerChannel();
    for (int32_t g = 0; g < channels; ++g) {
        DataStreamTransfer* transfer = m_path.Transfer(g);
        if (!transfer || !transfer->Enabled())
            continue;
        transfer->Prepare(g == stimulusChannel, markerChannel == g + 1, false);
        m_slots[static_cast<size_t>(slot++)] = {transfer, true};
        // The shortest interval of the enabled transfers is kept for the digital transfers below:
        // with 100 and 50 it is 50.
        if (!found || transfer->Interval() < smallest)
            smallest = transfer->Interval();
        found = true;
    }
    if (!found || smallest == 0)
        throw SError(SError::BadSamplingSpeed);
    // Runs after the loop above because the digital transfers take over its shortest interval. The
    // slot check keeps the index inside the array.
    for (auto& transfer : m_path.digitalTransfers) {
        if (!transfer->Enabled() || slot >= kSlots)
            continue;
        transfer->ApplyOption(QuickSetCode(QuickSetCode::nsSpeed, 8, smallest));
        transfer->SetDigital(true);
        transfer->Prepare(false, false, true);
        m_slots[static_cast<size_t>(slot++)] = {transfer.get(), true};
    }

    // The casts give null for a missing node or one of another type, and then nothing is copied.
    // Otherwise the detector takes over the meter's threshold, so that both work to the same one.
    auto* meter = dynamic_cast<Rate*>(sampler->RateMeter());
    auto* detector = dynamic_cast<Rate*>(sampler->ThresholdDetector());
    if (meter && detector && !(meter->ThresholdSpec() == detector->ThresholdSpec()))
        detector->TakeThresholdFrom(*meter);

    // Builds the filter chain when the unit has a filter maker and otherwise passes the interval
    // on directly. An input is connected only when that step answers 1; the others stay out of the
    // lists without an error.
    const auto connect = [](Input& input) {
        FilterMaker* maker = input.Unit().Filters();
        const int built = maker ? maker->BuildFilterChain(input) : input.PassOutputInterval();
        if (built == 1)
            input.Connect();
    };
    for (auto& input : m_path.inputs)
        connect(*input);
    for (int i = 0; DigitalInput* node = m_path.DigitalInputAt(i); ++i)
        connect(*node);

    LongAndChanList& outputList = sampler->OutputSampleList();
    outputList.ClearChannels();
    if (outputs && !outputs->Busy()) {
        bool firstAdded = false;
        for (auto& output : m_path.outputs) {
            // Output 2 is also listed without a source of its own once output 1 has been listed,
            // which relies on output 1 coming first in m_path.outputs. The installation below
            // gives it a stream made from a value.
            const bool add = output->HasSource() || (output->ChannelNumber() == 2 && firstAdded);
            if (add)
                outputList.AddChannel(static_cast<uint16_t>(output->ChannelNumber()));
            if (add && output->ChannelNumber() == 1)
                firstAdded = true;
        }
    }

    // The lists are rebuilt from empty, so nothing of a former set-up stays in them. The inputs
    // come in slot order and the digital lines last.
    LongAndChanList& channelList = sampler->ChannelList();
    channelList.ClearChannels();
    m_path.targets.Clear();
    for (const Slot& entry : m_slots) {
        if (!entry.transfer)
            continue;
        if (!entry.active)
            throw SError(SError::ProgramBug);
        DataStreamFilter* head = entry.transfer->HeadNode();
        if (!head)
            throw SError(SError::SNoHost);
        if (Input* source = head->GetSourceInput())
            ListInput(*source);
    }
    if (lines)
        ListInput(*lines);

    // The sampler must know targets, block sizes and intervals before it is asked below whether it
    // can sample them.
    SendChannelLists();

    // Asks until the sampler agrees or a refusal ends the set-up. Only the three refusals about
    // ratios and code lead to another try, each using up one from the marker channel: with a value
    // of 2 the sampler is asked at most three times, and the third refusal throws.
    for (;;) {
        if (sampler->AskInstance(SamplerSelectors::kCanSample, DeviceSelectors::kNoErrors, channelList))
            break;
        const int16_t refusal = DeviceErrorOf(*sampler);
        switch (refusal) {
        case kTooFast:
        case kMemFull:
        case kMemFrag:
            throw SError(SError::kSamplingTooFast);
        case kInUse:
            throw SError(SError::SamplerBusy);
        case kNoIntervalRefusal:
            throw SError(SError::BadSamplingSpeed);
        case kMainsTooFast:
            throw SError(SError::SamplingTooFastMains);
        case kNoCanDo:
        case kCodeGenOverflow:
        case kUnframeable:
            // A negative marker argument would never reach 0: it allows no retry.
            if (markerChannel > 0) {
                // This sends the changed lists itself, so the loop can ask again straight away.
                if (!EqualizeIntervals())
                    throw SError(SError::UnhandledSamplingRatio);
                --markerChannel;
                continue;
            }
            throw UnhandledRatio{};
        default:
            throw SError(SamplerSelectors::kCanSample, refusal);
        }
    }

    if (outputs && !outputs->Busy()) {
        // The sources of the outputs the stimulator drives hold their programme before their
        // streams are installed; one that cannot be made ends the set-up with its error.
        outputs->RunOutputs(OutSampler::kProgramOnly);
        bool firstHadSource = false;
        for (size_t k = 0; k < m_path.outputs.size(); ++k) {
            Output& output = *m_path.outputs[k];
            if (output.HasSource()) {
                // Streams are numbered from 1 while the outputs are indexed from 0, hence k + 1.
                outputs->CommandInstance(SamplingSelectors::kInstallSamples,
                                         SampleStream::FromSource(static_cast<uint16_t>(k + 1), output.GetSourceId()));
                if (k == 0)
                    firstHadSource = true;
            } else if (k == 1 && firstHadSource) {
                outputs->CommandInstance(SamplingSelectors::kInstallSamples,
                                         SampleStream::FromValue(2, 1, 1));
            }
        }
    }
    m_setUp = true;
}

// The target list is the pattern: both other lists are copies of it with their values replaced, so
// all three name the same channels in the same order.
void DataHandler::SendChannelLists()
{
    InSampler& sampler = *m_path.inSampler;
    sampler.CommandInstance(SamplerSelectors::kSetChansTarget, m_path.targets);
    ChanLongPairList quanta = m_path.targets;
    Fill(quanta, true);
    sampler.CommandInstance(SamplerSelectors::kSetChansQuanta, quanta);
    ChanLongPairList intervals = m_path.targets;
    Fill(intervals, false);
    sampler.CommandInstance(SamplerSelectors::kSetChansInterval, intervals);
}

// Brings all active inputs to the shortest interval among them, so that the sampler need not
// divide one rate into another. With intervals of 100 and 250 both inputs end at 100 and get
// blocks of 1044 samples. Returns false after recording an error; finding no input with an
// interval counts as success.
bool DataHandler::EqualizeIntervals()
{
    try {
        InSampler& sampler = *m_path.inSampler;
        DataStreamTransfer* digital = m_path.DigitalTransfer();
        const auto sourceOf = [](const Slot& slot) -> Input* {
            DataStreamFilter* head = slot.transfer ? slot.transfer->HeadNode() : nullptr;
            return head ? head->GetSourceInput() : nullptr;
        };
        bool found = false;
        uint32_t smallest = 0;
        for (const Slot& slot : m_slots) {
            // The digital transfer is left out of the search because its interval follows the
            // others.
            Input* input = slot.active && slot.transfer != digital ? sourceOf(slot) : nullptr;
            if (!input || !HasInterval(*input))
                continue;
            if (!found || input->Interval() < smallest)
                smallest = input->Interval();
            found = true;
        }
        if (!found)
            return true;
        ChanLongPairList intervals;
        ChanLongPairList quanta;
        ChanLongPairList targets;
        std::set<Input*> done;
        for (const Slot& slot : m_slots) {
            Input* input = slot.active && slot.transfer != digital ? sourceOf(slot) : nullptr;
            // Several slots can have the same source; the set makes sure that each input is
            // changed and listed once.
            if (!input || !done.insert(input).second)
                continue;
            if (input->Interval() > smallest)
                input->SetChainInterval(smallest);
            const auto channel = static_cast<uint16_t>(input->ChannelNumber());
            intervals.AddPair(channel, static_cast<int32_t>(std::min<uint32_t>(smallest, 0x7FFFFFFF)));
            quanta.AddPair(channel, BlockSizeFor(smallest));
            targets.AddPair(channel, input->TargetId());
        }
        Input* lines = nullptr;
        const bool digitalTakesPart = digital && digital->Enabled() && m_unit.DigitalStreamOn() &&
                                      std::any_of(m_slots.begin(), m_slots.end(),
                                                  [&](const Slot& slot) { return slot.transfer == digital; });
        if (digitalTakesPart)
            lines = digital->HeadNode() ? digital->HeadNode()->GetSourceInput() : nullptr;
        if (lines) {
            // The lines are only ever made faster here, and only when they have an interval at
            // all. The lists get the common interval in any case.
            if (HasInterval(*lines) && lines->Interval() > smallest)
                lines->SetChainInterval(smallest);
            const auto channel = static_cast<uint16_t>(lines->ChannelNumber());
            intervals.AddPair(channel, static_cast<int32_t>(std::min<uint32_t>(smallest, 0x7FFFFFFF)));
            quanta.AddPair(channel, BlockSizeFor(smallest));
        }
        sampler.CommandInstance(SamplerSelectors::kSetChansInterval, intervals);
        sampler.CommandInstance(SamplerSelectors::kSetChansQuanta, quanta);
        if (lines) {
            targets.AddPair(static_cast<uint16_t>(lines->ChannelNumber()), lines->TargetId());
            lines->SetConnected(true);
        }
        sampler.CommandInstance(SamplerSelectors::kSetChansTarget, targets);
        return true;
    } catch (const SError& error) {
        m_unit.RecordError(error.Code(), error.Extra());
        return false;
    }
}

// Always returns 0, so a caller can record the error and leave in one statement. StartMonitoring
// puts false after it with a comma, which makes false the result.
int DataHandler::StartFailed(int32_t code, int32_t detail)
{
    m_unit.RecordError(code, detail);
    return 0;
}

void DataHandler::SendStop()
{
    // The unit's answer is taken here: left unread it would pass for the answer to the next
    // request of the sampler.
    InSampler& sampler = *m_path.inSampler;
    try {
        sampler.AskInstance(SamplerSelectors::kStopSampling, DeviceSelectors::kNoErrors, sampler.ChannelList());
    } catch (const XKel&) {
    }
}

// Starts a run and returns 1, or returns 0 after a failure. The limits are checked from the cheap
// to the costly: each input's period, the total rate, the link, and last the load, for which the
// unit has to be asked. Nothing is started until all of them hold.
int DataHandler::StartRun(int32_t markerChannel)
{
    m_abortCode = 0;
    if (m_unit.IsSampling())
        return StartFailed(SError::AlreadySampling);
    // A thread left from a former run is ended first, before the slots it works on are set up
    // anew.
    if (m_samplingThread)
        StopSamplingThread();
    if (!m_setUp) {
        const int result = SetUpRun(markerChannel);
        if (result != 1)
            return result;
    }
    if (m_activeChannels.load() == 0)
        return StartFailed(SError::NoActiveChannels);
    InSampler& sampler = *m_path.inSampler;
    OutSampler* outputs = m_path.outSampler.get();

    const double minimum = sampler.MinimumIntervalNs() * 1e-9;
    double totalRate = 0;
    double filterCost = 0;
    for (size_t i = 0; i < m_path.inputs.size(); ++i) {
        Input& input = *m_path.inputs[i];
        if (!FeedsSomething(input) || !HasInterval(input))
            continue;
        const double period = input.Interval() * 1e-6;
        // A margin of one millionth of the minimum keeps rounding from refusing an input that runs
        // exactly at the limit. With a minimum of 5 microseconds a period of 5 passes and one of 4
        // is refused.
        if (period + minimum * 1e-6 < minimum) {
            Kel::OStringStream line;
            line << u"Sample period for input " << static_cast<int>(i + 1) << u" is " << period
                 << u". Min interval is " << minimum;
            BootLogLine(line.str().View());
            return StartFailed(SError::kSamplingTooFast);
        }
        // Whole samples per second: an interval of 30 microseconds counts as 33333.
        const double rate = std::trunc(1 / period);
        totalRate += rate;
        filterCost += input.Cost(rate);
    }
    // Unless the inputs are timed independently they share one converter time, so their rates add
    // up. A minimum of 5 microseconds allows 200000 samples a second, and three inputs at 10
    // microseconds ask for about 300000 and are refused.
    if (!m_unit.IndependentTiming() && minimum > 0 && 1 / minimum < totalRate - 0.001)
        return StartFailed(SError::kSamplingTooFast);

    // Each sample counts as two bytes, so a transfer with an interval of 100 microseconds adds
    // 20000 bytes a second.
    double dataRate = 0;
    for (int32_t j = 0; j < SignalPath::kTransfers; ++j)
        if (DataStreamTransfer* transfer = m_path.Transfer(j); transfer && transfer->Enabled() && transfer->Interval() > 0)
            dataRate += 2e6 / transfer->Interval();

    // A failed measurement (below 0) says nothing of the link: only a measured rate limits.
    const double linkRate = m_unit.MeasuredLinkRate();
    // The link has to be more than one and a half times as fast as the data. A measured 600000
    // allows anything below 400000, which is the figure the log line gives.
    if (linkRate > 0 && linkRate <= 1.5 * dataRate) {
        Kel::OStringStream line;
        line << u"No sampling: Relative rate limited. Allowed " << linkRate * 2 / 3 << u", require " << dataRate;
        BootLogLine(line.str().View());
        return StartFailed(SError::TransferTooSlow);
    }
    if (m_unit.OnUsb1Link() && dataRate > kUsb1BytesPerSecond) {
        Kel::OStringStream line;
        line << u"No sampling: Absolute rate limited. Allowed " << static_cast<int>(kUsb1BytesPerSecond)
             << u", require " << dataRate;
        BootLogLine(line.str().View());
        return StartFailed(SError::TransferTooSlow);
    }

    double cost = 0;
    // The answer is the time for one sample in microseconds, so times the rate it gives seconds of
    // work per second: 5 at 20000 samples a second is 0.1. If the sampler does not answer, the
    // error is recorded and the check goes on without this part.
    if (sampler.AskInstance(NodeSelectors::kGetCost, NodeSelectors::kSampleCost))
        cost = sampler.Block().ReadWord(0) * totalRate * 1e-6;
    else
        m_unit.RecordError(SError::UnhandledSError, NodeSelectors::kGetCost);
    LongAndChanList& outputList = sampler.OutputSampleList();
    const bool outputsInstalled = outputs && outputList.Count() > 0 && !outputs->Busy();
    // The factor is 2e-6 here, so an output sample counts twice: an answer of 4 at a rate of 10000
    // adds 0.08.
    if (outputsInstalled && outputs->AskInstance(NodeSelectors::kGetCost, NodeSelectors::kSampleCost))
        cost += outputs->Block().ReadWord(0) * outputs->OutputRate() * 2e-6;
    const double totalCost = cost + filterCost;
    if (totalCost > kMostCost) {
        m_unit.RecordError(SError::TooMuchWork, 0);
        Kel::OStringStream line;
        line << u"No sampling, cost too high (s/s): " << totalCost;
        BootLogLine(line.str().View());
        return 0;
    }

    // Cleared before the unit starts. SetErrorIfNone keeps the first error it meets, so one left
    // from the last run would hide those of this run.
    m_error = kNoRunError;
    m_stopRequested = false;
    m_started = true;

    if (outputs) {
        const double rate = outputs->OutputRate() > 0 ? outputs->OutputRate() : OutSampler::kDefaultOutputRate;
        // The list's value carries the output interval in whole microseconds for this request, 22
        // at a rate of 44100. The limit keeps a very low rate from overflowing the integer.
        // Afterwards the same value is set to the longest stream for the start request.
        outputList.SetValue(static_cast<int32_t>(std::min(1000000.0 / rate, 2147483647.0)));
        if (!outputs->AskInstance(SamplingSelectors::kSetRate, DeviceSelectors::kNoErrors, outputList))
            return StartFailed(SError::UnhandledSError, SamplingSelectors::kSetRate);
        outputList.SetValue(outputs->GetLongestStream());
    }
    sampler.ChannelList().SetValue(0);

    const bool simultaneous = outputsInstalled && outputs->AnySourceActive();
    // Both lists go out in either case; only the selector tells the unit whether the outputs start
    // together with the inputs.
    const uint16_t selector = simultaneous ? SamplerSelectors::kSimulStart : SamplerSelectors::kStartSampling;
    if (!sampler.AskInstance(selector, DeviceSelectors::kNoErrors, DualLongAndChanList(sampler.ChannelList(), outputList))) {
        switch (DeviceErrorOf(sampler)) {
        case kNoIntervalRefusal:
            return StartFailed(SError::BadSamplingSpeed);
        case kTooFast:
            return StartFailed(SError::kSamplingTooFast);
        case kInUse:
            return StartFailed(SError::SamplerBusy);
        default:
            return StartFailed(SError::UnhandledSError, selector);
        }
    }

    // Without a window to notify, no thread is started and the unit is not marked as sampling, yet
    // the start counts as successful.
    if (!m_unit.NotifyWindow())
        return 1;
    m_samplingChannels = 0;
    m_unit.SetSampling(true);
    const auto startOwnThread = [this] {
        auto thread = std::make_unique<SamplerS>(*this);
        if (!thread->Start())
            return false;
        thread->SetPriority(THREAD_PRIORITY_HIGHEST);
        // The thread is handed to the member only after it has started, so m_samplingThread never
        // holds one that failed to start.
        m_samplingThread = std::move(thread);
        return true;
    };
    // A starter set from outside takes the place of the handler's own thread. If neither starts,
    // the unit is already sampling and must be told to stop, since nobody would take its data.
    if (m_threadStarter ? !m_threadStarter(*this) : !startOwnThread()) {
        m_unit.SetSampling(false);
        SendStop();
        return 0;
    }
    return 1;
}

// Applies the result of one receive call to the slot and the counters, and tells whether the slot
// still counts as active. ServiceTransfers ends its pass when no slot does.
bool DataHandler::React(Slot& slot, int16_t result, int32_t count, int& total)
{
    bool active = false;
    switch (result) {
    case ReceiveResult::kDropped:
        // Once a stop has been requested, broken transfers are expected and are not recorded as
        // errors.
        if (!StopRequested())
            SetErrorIfNone(kTransferFailed);
        break;
    case ReceiveResult::kOutOfMemory:
        if (!StopRequested())
            SetErrorIfNone(kHostMemory);
        break;
    // Only the count of sampling channels rises here; the active ones were counted in the set-up.
    // StopRun compares the two to see whether all channels have begun.
    case ReceiveResult::kBegan:
        ++m_samplingChannels;
        active = true;
        break;
    case ReceiveResult::kAborted:
        m_abortCode = slot.transfer->AbortCode();
        [[fallthrough]];
    case ReceiveResult::kEnded:
        // The slot's own flag makes sure that a channel reported as ended twice is counted down
        // once. Both counters are checked for 0 first, so they cannot go negative.
        if (slot.active) {
            slot.active = false;
            if (m_samplingChannels.load() == 0)
                BootLogLine(u"Too many channels stopped");
            else
                --m_samplingChannels;
            if (m_activeChannels.load() == 0)
                BootLogLine(u"Too many channels deactivated");
            else
                --m_activeChannels;
        }
        break;
    default:
        active = slot.active;
        break;
    }
    if (count > 0) {
        total += count;
        // After a stop what still comes is not part of the recording.
        if (StopRequested() && slot.transfer->Ring())
            slot.transfer->Ring()->Reset();
    }
    return active;
}

void DataHandler::LogAbort()
{
    // A code of 0 means that no channel was aborted, so an ordinary end passes without an error or
    // a log line.
    const int16_t code = m_abortCode.load();
    if (code == 0)
        return;
    constexpr int16_t kCpuOverload = -114;
    constexpr int16_t kMemoryFull = -108;
    if (code == kCpuOverload) {
        SetErrorIfNone(kUnitOverload);
        BootLogLine(u"Sampling stopped. Dravex cpu overload");
    } else if (code == kMemoryFull) {
        SetErrorIfNone(kUnitMemoryFull);
        BootLogLine(u"Sampling stopped. Dravex mem full");
    } else {
        SetErrorIfNone(kAbnormalStop);
        Kel::OStringStream line;
        line << u"Sampling stopped. Dravex abnormal sampling stop: ";
        DeviceErrorNames(line, code);
        BootLogLine(line.str().View());
    }
}

namespace {

// Whether the unit said another message follows the last one it sent, or one for some
// transfer waits in the host's queue.
bool LinkHasMore(DataStreamTransfer& transfer)
{
    SMessageControlBlock& control = transfer.ControlBlock();
    return control.ExpectedNextSize() != 0 || control.Queue().Count() > 0;
}

} // namespace

// Takes in what the transfers have received and returns the number of samples. A call made while
// another pass is running returns 0 at once instead of waiting. The pass goes round all slots
// until its time is up, no slot is active, or a whole round brought nothing.
int DataHandler::ServiceTransfers()
{
    if (m_passBusy.exchange(true))
        return 0;
    struct Clear {
        std::atomic<bool>& flag;
        ~Clear() { flag = false; }
    } clear{m_passBusy};
    // Taken before the lock, so time spent waiting for a set-up counts in the pass times. The
    // locals are destroyed in reverse order: the lock goes first, then the time is added, and the
    // busy flag falls last.
    const auto began = std::chrono::steady_clock::now();
    struct Timed {
        DataHandler& handler;
        std::chrono::steady_clock::time_point began;
        ~Timed()
        {
            const auto taken = static_cast<uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began).count());
            handler.m_passNanoseconds += taken;
            ++handler.m_passes;
            uint64_t longest = handler.m_longestPassNanoseconds.load();
            // A failed exchange loads the current longest time into the variable, so the loop ends
            // as soon as another value at least as long is stored.
            while (taken > longest && !handler.m_longestPassNanoseconds.compare_exchange_weak(longest, taken)) {
            }
        }
    } timed{*this, began};
    DriverClock& clock = CurrentDriverClock();
    const uint32_t start = clock.Milliseconds();
    std::lock_guard guard(m_lock);
    int total = 0;
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32
    // milliseconds. The time is looked at between rounds only, so every slot gets its turn in a
    // round once begun.
    while (clock.Milliseconds() - start < kPassMs) {
        bool active = false;
        bool moved = false;
        for (Slot& slot : m_slots) {
            if (!slot.transfer)
                continue;
            int32_t count = 0;
            const int16_t result = slot.transfer->ReceiveSamples(*this, count, false);
            moved = moved || count > 0 || result != ReceiveResult::kNothing || LinkHasMore(*slot.transfer);
            if (React(slot, result, count, total))
                active = true;
        }
        if (!active) {
            LogAbort();
            break;
        }
        // Nothing came and the unit has nothing more queued for any channel: what it sends
        // next is the next cycle's, and the rest of the cycle is the thread's to wait.
        if (!moved)
            break;
    }
    return total;
}

// The three values are loaded one after another, so a pass that ends in between may show in some
// of them only.
DataHandler::PassTimes DataHandler::ServiceTimes() const
{
    PassTimes times;
    times.passes = m_passes.load();
    times.seconds = static_cast<double>(m_passNanoseconds.load()) * 1e-9;
    times.longestSeconds = static_cast<double>(m_longestPassNanoseconds.load()) * 1e-9;
    return times;
}

// Ends a run or a monitoring and returns true, or returns false when neither was going on. The
// steps follow a fixed order: let the channels begin, send the stop, wait for their ends, stop the
// thread, read the answers, reset the path. The waits have time limits, so a silent unit cannot
// hold it up for ever.
bool DataHandler::StopRun()
{
    // The stop must not hold back the service passes: they take the channels' ends.
    const bool wasStopping = m_stopping.exchange(true);
    struct Restore {
        std::atomic<bool>& flag;
        bool former;
        ~Restore() { flag = former; }
    } restore{m_stopping, wasStopping};
    // Each output has its own try, so one that fails does not keep the others from returning to
    // rest.
    for (auto& output : m_path.outputs) {
        try {
            output->ReturnToRest();
        } catch (const XKel&) {
        }
    }
    if (!m_unit.IsSampling() && !m_samplingThread && !m_levelThread) {
        try {
            m_path.ResetSignalPath(m_unit);
        } catch (const SError&) {
        }
        return false;
    }
    DriverClock& clock = CurrentDriverClock();
    // Gives no sign of whether the condition came true or the time ran out; where that matters the
    // caller tests the condition again.
    const auto waitUntil = [&clock](uint32_t limit, uint32_t pause, const auto& done) {
        const uint32_t start = clock.Milliseconds();
        while (!done() && clock.Milliseconds() - start < limit)
            clock.Sleep(pause);
    };
    InSampler& sampler = *m_path.inSampler;
    OutSampler* outputs = m_path.outSampler.get();
    // The inputs are stopped in an orderly way only if the run has no error so far, or if a
    // monitored transfer is still going.
    const bool stopInputs = (m_samplingThread && m_error.load() == kNoRunError) ||
                            (m_levelThread && m_monitored && m_monitored->Enabled() && m_unit.IsSampling());
    const bool stopOutputs = outputs && sampler.OutputSampleList().Count() > 0 && !outputs->Busy();
    // Waits until all active channels have begun. Otherwise the later wait for a count of 0 would
    // be met at once by channels that had not even started.
    if (stopInputs || stopOutputs)
        waitUntil(4000, 100, [this] { return m_samplingChannels.load() >= m_activeChannels.load(); });

    // Set before the stop is sent, so that passes from here on drop late samples and do not record
    // broken transfers as errors.
    m_stopRequested = true;
    bool inputAck = false;
    bool outputAck = false;
    try {
        if (stopInputs || m_unit.IsSampling()) {
            LongAndChanList& channels = sampler.ChannelList();
            inputAck = sampler.Send(sampler.InstanceId(), SamplerSelectors::kStopSampling, channels.Size(), channels.Data());
        }
        if (stopOutputs) {
            LongAndChanList& list = sampler.OutputSampleList();
            outputAck = outputs->Send(outputs->InstanceId(), SamplerSelectors::kStopSampling, list.Size(), list.Data());
        }
    } catch (const XKel&) {
    }
    // Rouses a thread that sits in WaitForWake, so that it takes the ends of the channels without
    // sleeping out its time.
    if (inputAck || outputAck) {
        Wake();
        clock.Sleep(30);
    }
    if (m_levelThread) {
        waitUntil(2999, 50, [this] { return !(m_monitored && m_monitored->Enabled() && m_unit.IsSampling()); });
        // The thread is ended only if the monitoring has really finished. After a wait that ran
        // out, thread and transfer are kept, and a later call comes through here again.
        if (!m_monitored || !m_monitored->Enabled() || !m_unit.IsSampling()) {
            StopLevelThread();
            m_unit.SetSampling(false);
            if (m_monitored)
                m_monitored->SetEnabled(m_monitoredWasEnabled);
            m_monitored = nullptr;
        }
    } else {
        waitUntil(4000, 50, [this] { return m_samplingChannels.load() == 0; });
        if (m_unit.NotifyWindow() && m_samplingThread)
            StopSamplingThread();
    }
    // The path is reset below, so the next start has to set everything up anew.
    m_setUp = false;

    // The samplers' answers to the stop.
    const uint32_t start = clock.Milliseconds();
    // An answer is awaited only from a sampler whose stop was sent. Its flag falls on kNoErrors or
    // kError; other messages are passed over and polling goes on for up to four seconds.
    while ((inputAck || outputAck) && clock.Milliseconds() - start < 4000) {
        try {
            if (inputAck && sampler.PollOnce())
                inputAck = sampler.Block().Selector() != DeviceSelectors::kNoErrors &&
                           sampler.Block().Selector() != DeviceSelectors::kError;
            if (outputAck && outputs->PollOnce())
                outputAck = outputs->Block().Selector() != DeviceSelectors::kNoErrors &&
                            outputs->Block().Selector() != DeviceSelectors::kError;
        } catch (const XKel&) {
            break;
        }
        if (inputAck || outputAck)
            clock.Sleep(50);
    }
    try {
        m_path.ResetSignalPath(m_unit);
    } catch (const SError&) {
    }
    return true;
}

// Starts sampling a single input, counted from 0, for the level thread, without SetUpRun and its
// slots. Once the transfer has been enabled, each failure up to the start of the thread puts its
// former state back.
bool DataHandler::StartMonitoring(int32_t inputIndex)
{
    if (!m_unit.IsConnected())
        return StartFailed(SError::CommsError), false;
    if (m_unit.IsSampling())
        return StartFailed(SError::AlreadySampling), false;
    if (!m_unit.NotifyWindow())
        return StartFailed(SError::NoNotifyHandle), false;
    StopLevelThread();
    m_unit.SetLiveBufferDuration(10);
    DataStreamTransfer* transfer = m_path.Transfer(inputIndex);
    Input* input = inputIndex >= 0 && inputIndex < static_cast<int32_t>(m_path.inputs.size())
                       ? m_path.inputs[static_cast<size_t>(inputIndex)].get()
                       : nullptr;
    if (!transfer || !input)
        return StartFailed(SError::ProgramBug), false;
    // Remembered because the transfer is enabled for the monitoring only; StopRun puts this state
    // back at the end.
    m_monitoredWasEnabled = transfer->Enabled();
    transfer->SetEnabled(true);
    DigitalInput* lines = m_path.DigitalInputAt(0);
    // Digital lines that were waiting to be listed are detached here and connected again after the
    // input, so they follow it in the target list.
    const bool withLines = lines && lines->IsConnectedUnlisted();
    if (withLines)
        lines->Detach();
    InSampler& sampler = *m_path.inSampler;
    const auto restore = [&] { transfer->SetEnabled(m_monitoredWasEnabled); };
    try {
        transfer->Prepare(false, false, false);
        transfer->ApplyOption(QuickSetCode(QuickSetCode::InputMode, 8, QuickSetCode::RawData));
        transfer->ApplyOption(QuickSetCode(QuickSetCode::kSourceInput, 0, static_cast<uint32_t>(inputIndex)));
        m_path.targets.Clear();
        const auto connect = [](Input& node) {
            FilterMaker* maker = node.Unit().Filters();
            if ((maker ? maker->BuildFilterChain(node) : node.PassOutputInterval()) == 1)
                node.Connect();
        };
        connect(*input);
        if (withLines)
            connect(*lines);
    } catch (const SError& error) {
        restore();
        return StartFailed(error.Code(), error.Extra()), false;
    } catch (const XKel&) {
        restore();
        return StartFailed(SError::UnhandledSError), false;
    }
    const auto channelOf = [](Input& node) { return static_cast<uint16_t>(node.ChannelNumber()); };
    m_path.targets.AddPair(channelOf(*input), input->TargetId());
    if (withLines && lines->Connected())
        m_path.targets.AddPair(channelOf(*lines), lines->TargetId());
    // Asked rather than commanded, so that the unit's own error can be passed on as the detail.
    if (!sampler.AskInstance(SamplerSelectors::kSetChansTarget, DeviceSelectors::kNoErrors, m_path.targets)) {
        restore();
        return StartFailed(SError::SFiltersSetup, DeviceErrorOf(sampler)), false;
    }
    LongAndChanList& channels = sampler.ChannelList();
    channels.ClearChannels();
    channels.SetValue(0);
    // The channel list is taken from the targets, so start, stop and the lists below all speak of
    // the same channels.
    for (int i = 0; i < m_path.targets.Count(); ++i)
        channels.AddChannel(m_path.targets.Channel(i));
    try {
        ChanLongPairList lists = m_path.targets;
        Fill(lists, true);
        sampler.CommandInstance(SamplerSelectors::kSetChansQuanta, lists);
        lists = m_path.targets;
        Fill(lists, false);
        sampler.CommandInstance(SamplerSelectors::kSetChansInterval, lists);
    } catch (const SError& error) {
        restore();
        return StartFailed(error.Code(), error.Extra()), false;
    }
    if (!sampler.AskInstance(SamplerSelectors::kStartSampling, DeviceSelectors::kNoErrors, channels)) {
        restore();
        switch (DeviceErrorOf(sampler)) {
        case kNoIntervalRefusal:
            return StartFailed(SError::BadSamplingSpeed), false;
        case kTooFast:
            return StartFailed(SError::kSamplingTooFast), false;
        case kInUse:
            return StartFailed(SError::SamplerBusy), false;
        default:
            return StartFailed(SError::UnhandledSError, SamplerSelectors::kStartSampling), false;
        }
    }
    m_unit.SetSampling(true);
    auto thread = std::make_unique<MaxMinSamplerS>(*this, *transfer);
    if (!thread->Start()) {
        m_unit.SetSampling(false);
        // The unit is already sampling by now and has to be stopped again, as no thread will read
        // its data.
        if (!sampler.AskInstance(SamplerSelectors::kStopSampling, DeviceSelectors::kNoErrors, channels))
            m_unit.RecordError(SError::SFiltersSetup, DeviceErrorOf(sampler));
        restore();
        return false;
    }
    thread->SetPriority(THREAD_PRIORITY_HIGHEST);
    m_levelThread = std::move(thread);
    // StopRun watches this transfer to see when the monitoring has ended.
    m_monitored = transfer;
    if (!m_unit.IsConnected())
        return StartFailed(SError::CommsError), false;
    return true;
}

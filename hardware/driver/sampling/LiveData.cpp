/*
 * Prepares a run over the unit's channels, hands out readers on their sample rings and tells the
 * notification window how the trigger is getting on. PrepareSampling comes first: it finds the
 * fastest channel, makes its sample interval the tick in which times are counted, and sizes the
 * rings from that. During the run GetLiveTickCount drives PollTrigger, which moves the trigger on,
 * posts its state changes and sets the flag that lets ticks be reported. StopSampling stops the
 * channels and lets go of the readers. The rings belong to this object, while the readers are
 * reference counted and shared with their callers.
 */
#include "hardware/driver/sampling/LiveData.h"

#include <cmath>
#include <limits>

#include "base/bootlog/BootLog.h"
#include "base/number/NumberText.h"
#include "base/text/MemStreamBuf.h"
#include "hardware/driver/live/TVRingBuffer.h"
#include "hardware/driver/model/DXChannel.h"
#include "hardware/driver/resources/DriverTexts.h"
#include "hardware/driver/sampling/SamplingThreads.h"
#include "hardware/driver/sampling/SamplingUnit.h"
#include "hardware/driver/trigger/StandardTrigger.h"
#include "hardware/driver/trigger/TriggerCallback.h"
#include "hardware/unit/DXGlobal.h"
#include "hardware/unit/QuickSetCode.h"

namespace {

constexpr uint32_t kFirstRing = 1024;
constexpr int64_t kSkipOnDigitalLines = 3;
constexpr int32_t kUnitClassWithLaggingLines = 2;

// These go out in the wParam of kRunMessage, which also carries kNewSamples (10) and the RunError
// numbers posted by SamplerS. A new value must avoid all of those, or the window cannot tell them
// apart.
enum LiveMessage : uintptr_t {
    kRecordingStarted = 1,
    kSweepFinished = 2,
    kTriggerState = 6,
    kPreTriggerFill = 9,
    kStartWait = 11,
};

// The state a window is told: 0 gives 1, 2 to 4 themselves, 5 and 7 give 5; others none.
int32_t ToldState(int32_t state)
{
    switch (state) {
    case TriggerCallback::kReset:
        return 1;
    case TriggerCallback::kFillingPreTrigger:
    case TriggerCallback::kArmed:
    case TriggerCallback::kWaitingOutDelay:
        return state;
    case TriggerCallback::kRecording:
    case TriggerCallback::kRecordingToNextTrigger:
        return 5;
    default:
        return 0;
    }
}

} // namespace

LiveData::LiveData(DXGlobal& unit, SamplingUnit& sampling) : m_unit(unit), m_sampling(sampling)
{
    for (int32_t i = 0; i < unit.GetInChannelCount(); ++i)
        m_rings.push_back(std::make_unique<TVRingBuffer>(1.0, kFirstRing));
    m_unitRing = std::make_unique<TVRingBuffer>(1.0, kFirstRing);
}

LiveData::~LiveData()
{
    // The readers work on the rings, so this object's references are given up in the body, before
    // the members and with them the rings are destroyed.
    DropLiveReader();
    for (TVRingBufferEnum* reader : m_readers)
        reader->Release();
}

TVRingBuffer* LiveData::ChannelRing(int32_t channel) const
{
    return channel >= 0 && channel < static_cast<int32_t>(m_rings.size()) ? m_rings[static_cast<size_t>(channel)].get()
                                                                           : nullptr;
}

void LiveData::Resize(std::unique_ptr<TVRingBuffer>& ring, uint32_t requested, double ratio)
{
    // The capacity is compared through CapacityFor because a ring may hold a different number than
    // was requested. A replacement destroys the old ring, so a pointer from ChannelRing or
    // UnitRing must not be kept across a PrepareSampling.
    if (!ring || ring->Capacity() != TVRingBuffer::CapacityFor(requested) || ring->TimePerSample() != ratio) {
        ring = std::make_unique<TVRingBuffer>(ratio, requested);
        return;
    }
    ring->Reset();
}

void LiveData::DropLiveReader()
{
    // The trigger is detached before the release, so that it does not keep a pointer to a reader
    // this object has given up.
    if (TriggerCallback* trigger = m_unit.GetTrigger())
        if (auto* standard = dynamic_cast<StandardTrigger*>(trigger))
            standard->SetReader(nullptr);
    if (m_live)
        m_live->Release();
    m_live = nullptr;
}

void LiveData::Post(uintptr_t wParam, intptr_t lParam)
{
    m_sampling.PostToWindow(SamplingMessages::kRunMessage, wParam, lParam);
}

int LiveData::PrepareSampling(Kel::String& errorText)
{
    m_waitCountdown = 0;
    m_preTriggerCountdown = 0;
    TriggerCallback* trigger = m_unit.GetTrigger();
    if (trigger) {
        trigger->SetBitMask(m_unit.DigitalTriggerMask());
        trigger->Reset();
        m_rising = trigger->IsRising();
    }
    m_recordingStarted = false;
    // Stays false until StartRecording sets it, so a sweep is counted only after its recording
    // began.
    m_sweepToCount = false;
    m_sweepsLeft = m_unit.GetSweepCount();

    int32_t channels = 0;
    // Channels may share an input, so inputs are flagged rather than counted: two channels on
    // input 0 give 2 channels but 1 input in the log line.
    std::vector<bool> inputsInUse(static_cast<size_t>(std::max(m_unit.GetInputCount(), 0)), false);
    double fastestRate = 0;
    m_fastest = -1;
    const int32_t count = std::min<int32_t>(m_unit.GetInChannelCount(), static_cast<int32_t>(m_rings.size()));
    for (int32_t i = 0; i < count; ++i) {
        DXInChannel* channel = m_unit.GetInChannel(i);
        if (!channel)
            continue;
        const bool takesPart =
            channel->ApplyOption(QuickSetCode(QuickSetCode::kSourceInput, 0, static_cast<uint32_t>(i)), nullptr) != 0;
        if (!(takesPart && channel->IsRecording())) {
            m_unit.MarkInputChannel(i, false);
            continue;
        }
        m_unit.MarkInputChannel(i, true);
        ++channels;
        const int32_t source = channel->SourceIndex();
        if (source >= 0 && source < static_cast<int32_t>(inputsInUse.size()))
            inputsInUse[static_cast<size_t>(source)] = true;
        // The first channel that does not answer 1 ends the preparation, and its code goes back to
        // the caller. The outputs below follow the same rule.
        const int prepared = channel->PrepareForSampling(errorText);
        if (prepared != 1)
            return prepared;
        m_rings[static_cast<size_t>(i)]->Reset();
        const double interval = channel->SampleInterval();
        const double rate = interval > 0 ? 1 / interval : 0;
        // The strict comparison keeps the first of several equally fast channels. An interval of 0
        // counts as rate 0 and is not chosen, so m_fastest stays -1 when no channel has a usable
        // interval, and the run is refused further down.
        if (rate > fastestRate) {
            fastestRate = rate;
            m_fastest = i;
        }
    }
    const auto inputs = static_cast<int32_t>(std::count(inputsInUse.begin(), inputsInUse.end(), true));
    for (int32_t k = 0; k < static_cast<int32_t>(inputsInUse.size()); ++k)
        if (DXInput* input = m_unit.GetInput(k))
            input->SetInUse(inputsInUse[static_cast<size_t>(k)]);
    // Below this rate the earlier tick period stays, which keeps the divisions by m_tickPeriod
    // away from a zero or absurd value.
    if (fastestRate > 1e-6)
        m_tickPeriod = 1 / fastestRate;

    int32_t outputs = 0;
    for (int32_t k = 0; k < m_unit.GetOutputCount(); ++k) {
        DXOutChannel* channel = m_unit.GetOutChannel(k);
        const bool enabled = channel && channel->IsRecording();
        if (enabled) {
            const int prepared = channel->PrepareForSampling(errorText);
            if (prepared != 1)
                return prepared;
            ++outputs;
        }
        m_unit.MarkOutput(k, enabled);
    }

    // The duration in ticks is clamped before it is made a whole number of samples.
    const double ticks = std::min(m_unit.GetLiveBufferDuration() / m_tickPeriod + 0.5, 4294967295.0);
    const auto n = static_cast<uint32_t>(ticks > 0 ? ticks : 0);
    const auto samplesFor = [n](double ratio) {
        return static_cast<uint32_t>(std::min(n * ratio + 0.5, double(RingBuffer<int16_t, IEnumShortEx>::kLargestCapacity)));
    };
    // A second pass is needed because the tick period is known only once all channels were seen.
    for (int32_t i = 0; i < count; ++i) {
        DXInChannel* channel = m_unit.GetInChannel(i);
        if (!channel || !channel->IsRecording())
            continue;
        // The ratio is the ticks per sample: with a tick of 0.1 ms, a channel sampled every 0.1 ms
        // has 1 and one sampled every 1 ms has 10.
        const double ratio = channel->SampleInterval() / m_tickPeriod;
        channel->SetRatio(ratio);
        Resize(m_rings[static_cast<size_t>(i)], samplesFor(ratio), ratio);
    }
    DropLiveReader();
    if (m_fastest >= 0)
        m_unitRatio = m_unit.GetInChannel(m_fastest)->SampleInterval() / m_tickPeriod;
    Resize(m_unitRing, samplesFor(m_unitRatio), m_unitRatio);

    // Without a trigger the duration is unlimited.
    const bool duration = !trigger || trigger->GetDurationTicks() > 0;
    if (channels == 0 || m_fastest < 0 || !duration) {
        errorText = DriverText(kNoSamplingText);
        return 0;
    }
    // The live reader is made after the rings have their final size, because Resize may replace
    // the ring object it is to follow.
    if (trigger) {
        const int32_t source = trigger->GetSource();
        TVRingBuffer* followed = m_rings[static_cast<size_t>(m_fastest)].get();
        // Sources from 2 up name input channels, so source 2 follows channel 0 and source 5
        // channel 3. Source -1 follows the digital ring if the unit has a trigger line. Whatever
        // matches neither, or names a channel without a ring, follows the fastest channel.
        if (source > 1 && ChannelRing(source - 2))
            followed = ChannelRing(source - 2);
        else if (source == -1 && m_unit.HasTriggerLine())
            followed = m_unitRing.get();
        m_live = new TVRingBufferEnum(*followed);
        if (auto* standard = dynamic_cast<StandardTrigger*>(trigger))
            standard->SetReader(m_live);
        if (m_unit.GetUnitClass() == kUnitClassWithLaggingLines && source == -1)
            trigger->SetInitialSkip(kSkipOnDigitalLines);
    }
    Kel::OStringStream line;
    line << u"Starting sampling at " << FormatSIPrefixed(fastestRate).View() << u"samples/s on " << channels
         << u" channels from " << inputs << u" inputs. " << outputs << u" outputs enabled.";
    BootLogLine(line.str().View());
    return 1;
}

bool LiveData::StopSampling()
{
    bool clean = true;
    for (int32_t k = 0; k < m_unit.GetOutputCount(); ++k)
        if (DXOutChannel* channel = m_unit.GetOutChannel(k); channel && channel->IsRecording())
            clean = channel->StopChannel() && clean;
    for (int32_t i = 0; i < m_unit.GetInChannelCount(); ++i)
        if (DXInChannel* channel = m_unit.GetInChannel(i); channel && channel->IsRecording())
            clean = channel->StopChannel() && clean;
    // What the readers of this run lost is told once.
    uint64_t lost = 0;
    for (TVRingBufferEnum* reader : m_readers) {
        // The loss is read before the release, which may be the last reference to the reader.
        lost += reader->LostSamples();
        reader->Release();
    }
    m_readers.clear();
    if (lost > 0) {
        Kel::OStringStream line;
        line << u"Live readers lost " << static_cast<unsigned long long>(lost) << u" samples";
        BootLogLine(line.str().View());
    }
    for (auto& ring : m_rings)
        ring->Reset();
    DropLiveReader();
    BootLogLine(u"Stopped sampling");
    return clean;
}

HRESULT LiveData::EnumLiveSamples(int32_t channel, IEnumShortEx** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    TVRingBuffer* ring = nullptr;
    if (channel >= 0)
        ring = ChannelRing(channel);
    else if (channel >= -m_unit.GetDigitalInputCount())
        ring = m_unitRing.get();
    if (!ring)
        return E_INVALIDARG;
    auto* reader = new TVRingBufferEnum(*ring);
    TriggerCallback* trigger = m_unit.GetTrigger();
    const double start = trigger ? trigger->GetRecordStart() : 0;
    // A reader made after the recording started begins at the record start; those handed out
    // earlier are moved there by PollTrigger.
    if (start > 0)
        reader->AdvanceTime(start);
    // One reference is for the caller, the other for m_readers, which needs the reader until
    // StopSampling has added up its losses.
    reader->AddRef();
    m_readers.push_back(reader);
    *out = reader;
    return S_OK;
}

HRESULT LiveData::GetLiveTickCount(int64_t* ticks)
{
    if (!ticks)
        return E_POINTER;
    // Asking for the count also moves the trigger on, so the answer reflects the state after this
    // poll.
    PollTrigger();
    *ticks = 0;
    if (!m_recordingStarted)
        return S_OK;
    TriggerCallback* trigger = m_unit.GetTrigger();
    const double end = trigger ? trigger->TakeEndPosition() : 1e300;
    // Clamped before the conversion: beyond the 64-bit range it is the largest value.
    int64_t limit = std::numeric_limits<int64_t>::max();
    // 9.2e18 lies just under the largest int64_t, so the cast cannot overflow. A negative end,
    // like the 1e300 used without a trigger, means no limit from the trigger.
    if (end < 9.2e18)
        limit = end < 0 ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(end);
    // The slowest ring decides, so that each recording channel has reached the count told: totals
    // of 5000 and 4800 give 4800.
    for (int32_t i = 0; i < m_unit.GetInChannelCount() && limit > 0; ++i)
        if (DXInChannel* channel = m_unit.GetInChannel(i); channel && channel->IsRecording())
            if (TVRingBuffer* ring = ChannelRing(i))
                limit = std::min(limit, ring->TotalTime());
    // The digital ring limits the count only once it holds something; an empty one would otherwise
    // hold it at 0.
    if (m_live && m_unitRing->TotalTime() != 0)
        limit = std::min(limit, m_unitRing->TotalTime());
    *ticks = limit;
    return S_OK;
}

void LiveData::StartRecording()
{
    Post(kRecordingStarted, 0);
    m_recordingStarted = true;
    m_sweepToCount = true;
}

void LiveData::UpdateWaitCountdown()
{
    TriggerCallback* trigger = m_unit.GetTrigger();
    const int32_t state = trigger->GetState();
    if (state != TriggerCallback::kWaitingForUserStart && state != TriggerCallback::kSweepFinished)
        return;
    const double x = trigger->GetWaitRemaining();
    // A countdown begins only with at least 2 left, but once begun it goes on below that until the
    // last value told is under 0.5.
    if (!(x > 0.001 && (x >= 2 || m_waitCountdown >= 0.5)))
        return;
    // The extra 1.1 makes the test below succeed at once. With 5 left, 6.1 - 5 exceeds 1, so 5000
    // is posted; the next message follows when less than 4 is left.
    if (m_waitCountdown <= 0.5)
        m_waitCountdown = x + 1.1;
    if (m_waitCountdown - x > 1) {
        m_waitCountdown = x;
        Post(kStartWait, static_cast<intptr_t>(x * 1000));
    }
}

void LiveData::PollTrigger()
{
    TriggerCallback* trigger = m_unit.GetTrigger();
    // With no trigger to wait for, the first poll starts the recording.
    if (!trigger || !m_live) {
        if (!m_recordingStarted)
            StartRecording();
        return;
    }
    const int32_t before = trigger->GetState();
    if (trigger->Update()) {
        m_recordingStarted = true;
        // Advance stands first so that it runs after each successful Update, whether or not a
        // sweep is to be counted. StartRecording below sets the flag after this test, so a sweep
        // counts on a later poll at the earliest.
        if (trigger->Advance() && m_sweepToCount && trigger->GetSweepCount() != 0 && m_sweepsLeft != 0) {
            --m_sweepsLeft;
            m_sweepToCount = false;
        }
    }
    if (!m_recordingStarted) {
        const double start = trigger->GetRecordStart();
        // Readers are only moved forward: one already past the record start stays where it is.
        for (TVRingBufferEnum* reader : m_readers)
            if (reader != m_live && start > reader->TimeRead())
                reader->SkipTime(start - reader->TimeRead());
        UpdateWaitCountdown();
    }
    const int32_t after = trigger->GetState();
    if (after != before) {
        // Comparing by order instead of equality still reports the start when one poll carries the
        // trigger past kRecording.
        if (before < TriggerCallback::kRecording && after >= TriggerCallback::kRecording)
            StartRecording();
        if (after >= TriggerCallback::kSweepFinished)
            Post(kSweepFinished, 0);
        if (const int32_t told = ToldState(after))
            Post(kTriggerState, told);
    }
    if (after == TriggerCallback::kFillingPreTrigger) {
        const double x = m_unit.GetPreTriggerSeconds();
        // Works like the wait countdown, but begins at 5 s and posts whole seconds: 8 s left posts
        // 8, and the next message comes below 7.
        if (x >= 5 || m_preTriggerCountdown >= 0.5) {
            if (m_preTriggerCountdown == 0)
                m_preTriggerCountdown = x + 1.1;
            if (m_preTriggerCountdown - x > 1) {
                m_preTriggerCountdown = x;
                Post(kPreTriggerFill, static_cast<intptr_t>(x));
            }
        }
    }
}

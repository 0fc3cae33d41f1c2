// What a sampling run tells the recording's followers: the calculation sinks first, in
// calculation order, then the live queues and the outside sinks in their order.
#include <algorithm>
#include <limits>

#include "app/data/recording/KymarMemData.h"
#include "base/errors/Errors.h"

namespace Kymar {

namespace {

constexpr uint32_t kChangedDataNotice = 0x40000000;
constexpr int32_t kToSegmentEnd = 0xFFFF;
constexpr uint32_t kRecomputeAtStopFlags = 0x20000002;
constexpr uint32_t kToRecordingEnd = 0xFFFFFFFF;

} // namespace

void KymarMemData::PrepareLiveSetUp()
{
    BuildOnlineCalcOrder(); // only when stale
    m_onLine.SaveDemandCount();
}

// The tick arrives in two 32-bit halves. The high half is widened before the shift, because
// shifting a 32-bit value by 32 is undefined; high 1 and low 5 join to 0x100000005.
void KymarMemData::TellRecordStarted(const TimeDate& start, uint32_t tickLow, uint32_t tickHigh,
                                     int32_t timeOriginTick, bool recording)
{
    m_onLine.TellRecordStarted(start, uint64_t{tickHigh} << 32 | tickLow, timeOriginTick, recording);
}

void KymarMemData::TellBlocksAdded(AllChan* segment) { m_onLine.TellBlocksAdded(segment); }

void KymarMemData::TellDataAdded(int32_t ticks) { m_onLine.TellDataAdded(ticks); }

void KymarMemData::TellRecordEnded()
{
    // Channels computed on line whose calculation reports a change are recomputed at stop.
    for (const ChanLevel& level : std::vector(m_chanLevels)) {
        const int32_t c = level.channel;
        // The tests run in this order so that the channel is known to be below kMaxChannels before
        // the mask is shifted by it, and to have a calculation before m_calculations is indexed.
        if (level.level <= 0 || !HasChannelCalculation(c) || c >= static_cast<int32_t>(kMaxChannels) ||
            !(m_onlineComputedMask >> c & 1))
            continue;
        IOffLineData* calculation = m_calculations[static_cast<size_t>(c)].get();
        Kel::COMPtr<IOnLineDataSink> sink;
        if (FAILED(calculation->QueryInterface(sink.ClearForOutput())) || !sink)
            continue;
        sink->DataAdded(0);
        // Starts at zero, so a sink that leaves it untouched counts as reporting no change.
        uint32_t change = 0;
        sink->RecordEnded(&change);
        calculation->NotifyChange(kChangedDataNotice, static_cast<int32_t>(m_segments.size()), kToSegmentEnd);
        // Channel 3 sets bit 0x8; FinishLiveRun reads the mask, so it has to run after this
        // method.
        if (change != 0)
            m_recomputeAtStopMask |= 1u << c;
    }
    // The outside sinks hear of the end only after the calculations above, and before the demand
    // and queues are cleared.
    m_onLine.TellOutsideRecordEnded();
    m_onLine.ClearDemand();
    m_onLine.ClearQueues();
}

// For record 4 the words are 0, 0, 5, m_liveRecordTicks, 5, 5, 6.
void KymarMemData::TellChildDataOfLiveRecordChange(int32_t record)
{
    const int32_t next = record + 1;
    const int32_t words[7] = {0, 0, next, m_liveRecordTicks, next, next, next + 1};
    m_onLine.TellChildrenDataChanged(words);
}

void KymarMemData::FinishLiveRun()
{
    m_onLine.TellCalculationsStopped();
    // The bound of 32 keeps the shift inside the mask. Recomputing comes before the notifications
    // below, so followers that read the data then find the new values.
    for (int32_t c = 0; c < m_channelCount && c < 32; ++c)
        if (m_recomputeAtStopMask & (1u << c))
            RecomputeChannel(c, kRecomputeAtStopFlags, static_cast<uint32_t>(m_runStartSegments), kToRecordingEnd);
    const bool changed = m_recomputeAtStopMask != 0 || m_trimmed;
    if (changed)
        m_onLine.NotifyAll(kNotifyStructureChanged, 0);
    m_onLine.TellOutsideStopped(changed);
    m_onLine.ClearCalculationOrder(static_cast<size_t>(m_channelCount));
}

// Channels without a source, or whose source doesn't answer S_OK, are left out: 500, none and 300
// give 300. If no channel answers, the result is the largest int32_t, which callers must not take
// for a tick count.
int32_t KymarMemData::LowestSourceTicks(uint32_t) const
{
    int32_t lowest = std::numeric_limits<int32_t>::max();
    for (int32_t c = 0; c < m_channelCount; ++c) {
        IOnlineDataSource* source = m_onLine.ChannelSource(c);
        int32_t ticks = 0;
        if (source && source->GetTicksAvailable(&ticks) == S_OK)
            lowest = std::min(lowest, ticks);
    }
    return lowest;
}

// Without a source, ticks keeps the caller's value, so it has a meaning only when the result is
// true.
bool KymarMemData::ChannelSourceTicks(int32_t channel, uint32_t, int32_t& ticks) const
{
    IOnlineDataSource* source = m_onLine.ChannelSource(channel);
    return source && source->GetTicksAvailable(&ticks) == S_OK;
}

} // namespace Kymar

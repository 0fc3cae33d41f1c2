// What a sampling run tells the recording's on-line sinks: the calculation sinks first, in
// calculation order, then the outside sinks in their order.
#include <algorithm>
#include <limits>

#include "app/data/recording/KymarMemData.h"
#include "base/errors/Errors.h"

namespace Kymar {

namespace {

constexpr uint32_t kChangedDataNotice = 0x40000000;
constexpr int32_t kToSegmentEnd = 0xFFFF;

// A copy, so that a sink that leaves the list while being told does not upset the walk.
std::vector<Kel::COMPtr<IOnLineDataSink>> Snapshot(const std::vector<Kel::COMPtr<IOnLineDataSink>>& sinks)
{
    return sinks;
}

} // namespace

void KymarMemData::PrepareLiveSetUp() {}

void KymarMemData::TellRecordStarted(const TimeDate& start, uint32_t tickLow, uint32_t tickHigh,
                                     int32_t timeOriginTick, bool recording)
{
    const VARIANT_BOOL flag = recording ? VARIANT_TRUE : VARIANT_FALSE;
    for (auto& sink : Snapshot(m_calculationSinks))
        sink->RecordStarted(&start, tickLow, tickHigh, timeOriginTick, flag);
    for (auto& sink : Snapshot(m_outsideSinks))
        sink->RecordStarted(&start, tickLow, tickHigh, timeOriginTick, flag);
}

void KymarMemData::TellBlocksAdded(AllChan* segment)
{
    for (auto& sink : Snapshot(m_calculationSinks))
        sink->BlocksAdded(segment);
    for (auto& sink : Snapshot(m_outsideSinks))
        sink->BlocksAdded(segment);
}

void KymarMemData::TellDataAdded(int32_t ticks)
{
    for (auto& sink : Snapshot(m_calculationSinks))
        sink->DataAdded(ticks);
    for (auto& sink : Snapshot(m_outsideSinks))
        sink->DataAdded(ticks);
}

void KymarMemData::TellRecordEnded()
{
    // Channels computed on line whose calculation reports a change are recomputed at stop.
    for (size_t c = 0; c < m_calculations.size() && c < kMaxChannels; ++c) {
        const IOffLineData* known = m_calculations[c].get();
        if (!known || !(m_onlineComputedMask >> c & 1))
            continue;
        Kel::COMPtr<IOnLineDataSink> sink;
        if (FAILED(m_calculations[c]->QueryInterface(sink.ClearForOutput())) || !sink)
            continue;
        sink->DataAdded(0);
        uint32_t change = 0;
        sink->RecordEnded(&change);
        m_calculations[c]->NotifyChange(kChangedDataNotice, static_cast<int32_t>(m_segments.size()), kToSegmentEnd);
        if (change != 0)
            m_recomputeAtStopMask |= 1u << c;
    }
    for (auto& sink : Snapshot(m_outsideSinks)) {
        sink->DataAdded(0);
        uint32_t change = 0;
        sink->RecordEnded(&change);
    }
    m_blockQueues.clear();
}

void KymarMemData::TellChildDataOfLiveRecordChange(int32_t) {}

void KymarMemData::FinishLiveRun()
{
    for (auto& sink : Snapshot(m_calculationSinks))
        sink->SamplingStopped(VARIANT_FALSE);
    const bool changed = m_recomputeAtStopMask != 0 || m_trimmed;
    if (changed) {
        for (auto& sink : Snapshot(m_calculationSinks))
            sink->Notify(kNotifyStructureChanged, 0);
        for (auto& sink : Snapshot(m_outsideSinks))
            sink->Notify(kNotifyStructureChanged, 0);
    }
    for (auto& sink : Snapshot(m_outsideSinks))
        sink->SamplingStopped(changed ? VARIANT_TRUE : VARIANT_FALSE);
    m_calculationSinks.clear();
}

int32_t KymarMemData::LowestSourceTicks(uint32_t) const { return std::numeric_limits<int32_t>::max(); }

bool KymarMemData::ChannelSourceTicks(int32_t, uint32_t, int32_t&) const { return false; }

} // namespace Kymar

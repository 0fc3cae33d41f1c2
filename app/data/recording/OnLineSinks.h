#pragma once
// The followers of a recording while it samples: the channel calculations that compute on
// line (in calculation order), the views and modules registered as outside sinks, the live
// queue enumerators, and the child data objects with their dynamic comment generators. The
// recording tells them every sampling event through these lists; all calls are made on the
// thread that delivers the sampling events, without a lock.
#include <cstdint>
#include <vector>

#include "app/data/interfaces/ICalculation.h"
#include "app/data/interfaces/IKymarData.h"
#include "app/data/interfaces/ITraceEnums.h"
#include "base/containers/SmartPtr.h"

class TimeDate;

namespace Kymar {

// Demand of a channel without calculation, or of a calculation no outside sink needs.
inline constexpr int32_t kNoDemand = INT32_MIN;
// Demand of a channel a dynamic comment generator needs (directly or as an input).
inline constexpr int32_t kGeneratorDemand = 0x7FFFFFFF;

// One channel's place in the order of the on-line calculations.
struct ChanLevel {
    int32_t channel = 0;
    // 0: no calculation; 1: depends on no calculated channel; n: on a channel of level n - 1.
    int32_t level = 0;
    int32_t demand = kNoDemand;
    // Bits of the calculated channels that depend on this one.
    uint32_t dependents = 0;
    // The calculation cannot compute on line (or, without calculation, no raw input).
    bool offlineOnly = false;
};

// A channel whose computed data a change reaches, with the segments [first, end) it
// applies to (0 and 0xFFFFFFFF: all).
struct ChanDependence {
    int32_t channel = 0;
    // Low byte 2: computed; bit 31: calculation removed; bit 30: recompute; bit 29: the
    // computed data changed; bit 28: its units changed.
    uint32_t flags = 0;
    uint32_t first = 0;
    uint32_t end = 0xFFFFFFFF;
};

class OnLineSinks {
public:
    OnLineSinks() = default;
    OnLineSinks(const OnLineSinks&) = delete;
    OnLineSinks& operator=(const OnLineSinks&) = delete;

    // Outside sinks. E_INVALIDARG when the object answers no IOnLineDataSink.
    HRESULT AddOutside(IUnknown* object);
    // Nothing when the object is not listed.
    void RemoveOutside(IUnknown* object);
    // Stable, smallest priority first; a sink that gives none counts as 0x7FFFFFFF.
    void SortOutsideByPriority();
    // The highest need of the outside sinks for the channel; kNoDemand without sinks.
    int32_t HighestChannelNeed(int32_t channel) const;
    // Asks the outside sinks in list order until one leaves the flag 0; S_OK without sinks.
    HRESULT AskOutsideOptions(int32_t* option, VARIANT_BOOL* flag) const;
    size_t OutsideCount() const { return m_outside.size(); }
    // Asks the calculation sinks, then the outside sinks, that offer the start check whether
    // a run may start; the first refusal answers, with its reason.
    HRESULT AskCanStartSampling(IAutoKelString** reason, VARIANT_BOOL* ok) const;

    // Live queue enumerators (not counted: each unregisters itself when it goes).
    HRESULT AddQueue(IBlockDataQueue* queue);
    // E_FAIL when the queue is not listed.
    HRESULT RemoveQueue(IBlockDataQueue* queue);
    void ClearQueues() { m_queues.clear(); }

    // The calculation order, rebuilt before a run.
    void ClearCalculationOrder(size_t channelCount);
    // demanded: the sink joins the demand sinks too.
    void AddCalculation(int32_t channel, IOnLineDataSink* sink, IOnlineDataSource* source, bool demanded);
    // The on-line source of a computed channel; null for others.
    IOnlineDataSource* ChannelSource(int32_t channel) const;
    size_t CalculationCount() const { return m_calculations.size(); }
    size_t DemandCount() const { return m_demand.size(); }
    // Kept when a run begins; the record-end codes count it down.
    void SaveDemandCount() { m_savedDemandCount = m_demand.size(); }
    size_t SavedDemandCount() const { return m_savedDemandCount; }
    void ClearDemand() { m_demand.clear(); }

    // Sampling events: each calculation sink in calculation order, then (where named) the
    // queues, then each outside sink in list order. Results are ignored.
    void NotifyAll(uint32_t code, int32_t value) const;
    void TellSamplingStarted() const;
    void TellRecordStarted(const TimeDate& start, uint64_t startTick, int32_t timeOriginTick, bool recording) const;
    void TellBlocksAdded(IAllChan* segment) const;
    void TellDataAdded(int32_t ticks) const;
    // DataAdded(0) and RecordEnded to every outside sink.
    void TellOutsideRecordEnded() const;
    // SamplingStopped(false) to every calculation sink.
    void TellCalculationsStopped() const;
    void TellOutsideStopped(bool changed) const;
    // A record ends: the last remaining demand sink, then every outside sink.
    void NotifyRecordEnds(int32_t value);
    // Sampling ends: every remaining demand sink from the highest down, then every outside sink.
    void NotifySamplingEnds(int32_t value);

    // Child data and the dynamic comment generators among them.
    HRESULT AddChild(IUnknown* object);
    // S_FALSE (1) when no child has the id.
    HRESULT FindChild(int32_t id, IUnknown** child) const;
    HRESULT RemoveChild(int32_t id);
    // The mask every generator, in list order, adds its channels to (starting at 0).
    uint32_t GeneratorMask(int32_t kind, int32_t channel) const;
    size_t GeneratorCount() const { return m_generators.size(); }
    // DataChanged with the seven words to every child in list order.
    void TellChildrenDataChanged(const int32_t (&words)[7]) const;
    // RecordCountChanged with the three words to every child in list order.
    void TellChildrenRecordCountChanged(int32_t reserved, int32_t oldCount, int32_t newCount) const;
    // ChannelChanged with the ten words to every child in list order.
    void TellChildrenChannelChanged(const int32_t (&words)[10]) const;
    // A channel's calculation was set or removed.
    void TellGeneratorsCalculationChanged(uint32_t flags, int32_t channel) const;

private:
    std::vector<Kel::COMPtr<IOnLineDataSink>> m_calculations;
    std::vector<Kel::COMPtr<IOnlineDataSource>> m_sources;
    std::vector<Kel::COMPtr<IOnLineDataSink>> m_outside;
    std::vector<Kel::COMPtr<IOnLineDataSink>> m_demand;
    size_t m_savedDemandCount = 0;
    std::vector<IBlockDataQueue*> m_queues;
    std::vector<Kel::COMPtr<IKymarDataChildData>> m_children;
    std::vector<Kel::COMPtr<IDynamicCommentGenerator>> m_generators;
};

} // namespace Kymar

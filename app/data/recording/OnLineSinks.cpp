/*
 * Keeps the lists of objects that follow a recording and passes sampling events on to them.
 * Outside sinks and child data arrive as plain objects and are listed under the interface they
 * answer to. Calculation sinks come in through ClearCalculationOrder and then AddCalculation,
 * whose sequence becomes the order of notification. The demanded calculations also form a second
 * list, which SaveDemandCount turns into a countdown: NotifyRecordEnds takes one step of it and
 * NotifySamplingEnds the rest.
 */
#include "app/data/recording/OnLineSinks.h"

#include <algorithm>

#include "app/data/interfaces/ISamplingStartCheck.h"
#include "base/time/TimeDate.h"

namespace Kymar {

// Stores the pointer with its reference, so the sink stays alive while listed. Duplicates are not
// filtered: an object added twice is told twice and needs two RemoveOutside calls.
HRESULT OnLineSinks::AddOutside(IUnknown* object)
{
    if (!object)
        return E_INVALIDARG;
    Kel::COMPtr<IOnLineDataSink> sink;
    if (FAILED(object->QueryInterface(IOnLineDataSink::iid, sink.ClearForOutputVoid())) || !sink)
        return E_INVALIDARG;
    m_outside.push_back(std::move(sink));
    return S_OK;
}

void OnLineSinks::RemoveOutside(IUnknown* object)
{
    if (!object)
        return;
    // Asks for the same interface that AddOutside stored, because the pointers are compared by
    // address and an object's IUnknown can lie at another one.
    Kel::COMPtr<IOnLineDataSink> sink;
    if (FAILED(object->QueryInterface(IOnLineDataSink::iid, sink.ClearForOutputVoid())) || !sink)
        return;
    auto at = std::find_if(m_outside.begin(), m_outside.end(), [&](const auto& s) { return s.get() == sink.get(); });
    if (at != m_outside.end())
        m_outside.erase(at);
}

void OnLineSinks::SortOutsideByPriority()
{
    // Reads the priorities once, before sorting, so the comparison makes no calls into the sinks.
    // Priorities 5, none, 5, 1 come out as 1, 5, 5, none, with the two fives in their former
    // order.
    std::vector<std::pair<int32_t, Kel::COMPtr<IOnLineDataSink>>> ranked;
    ranked.reserve(m_outside.size());
    for (auto& sink : m_outside) {
        int32_t priority = 0x7FFFFFFF;
        if (FAILED(sink->GetPriority(&priority)))
            priority = 0x7FFFFFFF;
        ranked.emplace_back(priority, std::move(sink));
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    m_outside.clear();
    for (auto& entry : ranked)
        m_outside.push_back(std::move(entry.second));
}

int32_t OnLineSinks::HighestChannelNeed(int32_t channel) const
{
    int32_t highest = kNoDemand;
    for (const auto& sink : m_outside) {
        int32_t need = kNoDemand;
        if (SUCCEEDED(sink->GetChannelNeed(channel, 1, 2, &need)))
            highest = std::max(highest, need);
    }
    return highest;
}

// The flag is read after each sink's call, so it must not be null once sinks are listed; without
// sinks neither output is written. The result is that of the last sink asked: an earlier failure
// that left the flag non-zero is overwritten.
HRESULT OnLineSinks::AskOutsideOptions(int32_t* option, VARIANT_BOOL* flag) const
{
    HRESULT result = S_OK;
    for (const auto& sink : m_outside) {
        result = sink->GetSinkOptions(option, flag);
        if (*flag == 0)
            break;
    }
    return result;
}

HRESULT OnLineSinks::AddQueue(IBlockDataQueue* queue)
{
    if (!queue)
        return E_POINTER;
    m_queues.push_back(queue);
    return S_OK;
}

HRESULT OnLineSinks::RemoveQueue(IBlockDataQueue* queue)
{
    auto at = std::find(m_queues.begin(), m_queues.end(), queue);
    if (at == m_queues.end())
        return E_FAIL;
    m_queues.erase(at);
    return S_OK;
}

// The saved demand count is not reset here, which is why the countdown further down checks it
// against the list.
void OnLineSinks::ClearCalculationOrder(size_t channelCount)
{
    m_calculations.clear();
    m_demand.clear();
    m_sources.clear();
    m_sources.resize(channelCount);
}

void OnLineSinks::AddCalculation(int32_t channel, IOnLineDataSink* sink, IOnlineDataSource* source, bool demanded)
{
    m_calculations.emplace_back(sink);
    if (channel >= 0) {
        // Grows the table when the channel lies beyond the prepared count: channel 5 with 4
        // entries makes 6. A negative channel lists the sink without a source.
        if (m_sources.size() <= static_cast<size_t>(channel))
            m_sources.resize(static_cast<size_t>(channel) + 1);
        m_sources[static_cast<size_t>(channel)] = source;
    }
    if (demanded)
        m_demand.emplace_back(sink);
}

IOnlineDataSource* OnLineSinks::ChannelSource(int32_t channel) const
{
    if (channel < 0 || static_cast<size_t>(channel) >= m_sources.size())
        return nullptr;
    return m_sources[static_cast<size_t>(channel)].get();
}

// A sink may unregister itself (or another) while it is told, so each walk goes over a copy.
void OnLineSinks::NotifyAll(uint32_t code, int32_t value) const
{
    for (const auto& sink : std::vector(m_calculations))
        sink->Notify(code, value);
    // This copy is made after the first walk, so outside sinks added or removed by a calculation
    // sink are already taken into account. The copied pointers hold references, which keep a sink
    // alive through its own call even if it leaves the list.
    for (const auto& sink : std::vector(m_outside))
        sink->Notify(code, value);
}

void OnLineSinks::TellSamplingStarted() const
{
    for (const auto& sink : std::vector(m_calculations))
        sink->SamplingStarted();
    for (const auto& sink : std::vector(m_outside))
        sink->SamplingStarted();
}

void OnLineSinks::TellRecordStarted(const TimeDate& start, uint64_t startTick, int32_t timeOriginTick,
                                    bool recording) const
{
    // The tick travels as two 32-bit halves: 0x100000005 gives low 5 and high 1.
    const auto low = static_cast<uint32_t>(startTick);
    const auto high = static_cast<uint32_t>(startTick >> 32);
    const VARIANT_BOOL flag = recording ? VARIANT_TRUE : VARIANT_FALSE;
    for (const auto& sink : std::vector(m_calculations))
        sink->RecordStarted(&start, low, high, timeOriginTick, flag);
    for (const auto& sink : std::vector(m_outside))
        sink->RecordStarted(&start, low, high, timeOriginTick, flag);
}

void OnLineSinks::TellBlocksAdded(IAllChan* segment) const
{
    for (const auto& sink : std::vector(m_calculations))
        sink->BlocksAdded(segment);
    for (IBlockDataQueue* queue : std::vector(m_queues))
        queue->AddBlock(segment);
    for (const auto& sink : std::vector(m_outside))
        sink->BlocksAdded(segment);
}

void OnLineSinks::TellDataAdded(int32_t ticks) const
{
    for (const auto& sink : std::vector(m_calculations))
        sink->DataAdded(ticks);
    for (const auto& sink : std::vector(m_outside))
        sink->DataAdded(ticks);
}

void OnLineSinks::TellOutsideRecordEnded() const
{
    for (const auto& sink : std::vector(m_outside)) {
        sink->DataAdded(0);
        uint32_t changes = 0;
        sink->RecordEnded(&changes);
    }
}

void OnLineSinks::TellCalculationsStopped() const
{
    for (const auto& sink : std::vector(m_calculations))
        sink->SamplingStopped(VARIANT_FALSE);
}

void OnLineSinks::TellOutsideStopped(bool changed) const
{
    for (const auto& sink : std::vector(m_outside))
        sink->SamplingStopped(changed ? VARIANT_TRUE : VARIANT_FALSE);
}

void OnLineSinks::NotifyRecordEnds(int32_t value)
{
    if (m_savedDemandCount > 0) {
        // The count falls before it serves as an index: with 3 saved, the first record end tells
        // entry 2 and the next one entry 1. It falls even when the list has since been cleared,
        // and then no demand sink is told.
        --m_savedDemandCount;
        // The temporary pointer holds a reference, so the sink survives its call even if it
        // empties the demand list.
        if (m_savedDemandCount < m_demand.size())
            Kel::COMPtr<IOnLineDataSink>(m_demand[m_savedDemandCount])->Notify(kNotifyAborted, value);
    }
    for (const auto& sink : std::vector(m_outside))
        sink->Notify(kNotifyAborted, value);
}

void OnLineSinks::NotifySamplingEnds(int32_t value)
{
    // Finishes the countdown that the record ends began: with 3 saved and one record ended,
    // entries 1 and 0 are told. The size is read again on each pass because a told sink may change
    // the list.
    while (m_savedDemandCount > 0) {
        --m_savedDemandCount;
        if (m_savedDemandCount < m_demand.size())
            Kel::COMPtr<IOnLineDataSink>(m_demand[m_savedDemandCount])->Notify(kNotifyAborted, value);
    }
    for (const auto& sink : std::vector(m_outside))
        sink->Notify(kNotifySamplingEnds, value);
}

HRESULT OnLineSinks::AddChild(IUnknown* object)
{
    if (!object)
        return E_INVALIDARG;
    Kel::COMPtr<IKymarDataChildData> child;
    if (FAILED(object->QueryInterface(IKymarDataChildData::iid, child.ClearForOutputVoid())) || !child)
        return E_INVALIDARG;
    // The generator interface is optional. A child that offers it is held in both lists, so
    // RemoveChild has to take it out of both.
    Kel::COMPtr<IDynamicCommentGenerator> generator;
    if (SUCCEEDED(object->QueryInterface(IDynamicCommentGenerator::iid, generator.ClearForOutputVoid())) && generator)
        m_generators.push_back(std::move(generator));
    m_children.push_back(std::move(child));
    return S_OK;
}

HRESULT OnLineSinks::FindChild(int32_t id, IUnknown** child) const
{
    if (!child)
        return E_POINTER;
    *child = nullptr;
    for (const auto& entry : m_children) {
        int32_t entryId = 0;
        // A child whose id cannot be read is passed over; with equal ids the first one listed
        // answers. The reference added below belongs to the caller.
        if (SUCCEEDED(entry->GetClassId(&entryId)) && entryId == id) {
            *child = entry.get();
            entry->AddRef();
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT OnLineSinks::RemoveChild(int32_t id)
{
    for (auto at = m_children.begin(); at != m_children.end(); ++at) {
        int32_t entryId = 0;
        if (FAILED((*at)->GetClassId(&entryId)) || entryId != id)
            continue;
        // The generator list has no ids, so the child is asked for the interface again and matched
        // by pointer.
        Kel::COMPtr<IDynamicCommentGenerator> generator;
        if (SUCCEEDED((*at)->QueryInterface(IDynamicCommentGenerator::iid, generator.ClearForOutputVoid())) &&
            generator) {
            auto listed = std::find_if(m_generators.begin(), m_generators.end(),
                                       [&](const auto& g) { return g.get() == generator.get(); });
            if (listed != m_generators.end())
                m_generators.erase(listed);
        }
        Kel::COMPtr<IKymarDataChildData> keep = *at; // released after the lists are consistent
        m_children.erase(at);
        return S_OK;
    }
    return S_FALSE;
}

uint32_t OnLineSinks::GeneratorMask(int32_t kind, int32_t channel) const
{
    uint32_t mask = 0;
    for (const auto& generator : m_generators)
        generator->GetCommentChannels(kind, channel, &mask);
    return mask;
}

void OnLineSinks::TellChildrenDataChanged(const int32_t (&words)[7]) const
{
    for (const auto& child : std::vector(m_children))
        child->DataChanged(words[0], words[1], words[2], words[3], words[4], words[5], words[6]);
}

void OnLineSinks::TellChildrenRecordCountChanged(int32_t reserved, int32_t oldCount, int32_t newCount) const
{
    for (const auto& child : std::vector(m_children))
        child->RecordCountChanged(reserved, oldCount, newCount);
}

void OnLineSinks::TellChildrenChannelChanged(const int32_t (&w)[10]) const
{
    for (const auto& child : std::vector(m_children))
        child->ChannelChanged(w[0], static_cast<uint32_t>(w[1]), w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9]);
}

void OnLineSinks::TellGeneratorsCalculationChanged(uint32_t flags, int32_t channel) const
{
    for (const auto& generator : std::vector(m_generators))
        generator->CalculationChanged(flags, channel);
}

HRESULT OnLineSinks::AskCanStartSampling(IAutoKelString** reason, VARIANT_BOOL* ok) const
{
    if (!ok)
        return E_POINTER;
    *ok = VARIANT_TRUE;
    if (reason)
        *reason = nullptr;
    for (const auto* list : {&m_calculations, &m_outside})
        for (const auto& sink : std::vector(*list)) {
            auto check = Kel::Query<ISamplingStartCheck>(sink.get());
            if (!check)
                continue;
            VARIANT_BOOL allowed = VARIANT_TRUE;
            IAutoKelString* why = nullptr;
            const HRESULT hr = check->CanStartSampling(&why, &allowed);
            // A failed call counts as a refusal, just as a cleared flag does. A reason given along
            // with consent is released here, since nobody receives it.
            if (SUCCEEDED(hr) && allowed != VARIANT_FALSE) {
                if (why)
                    why->Release();
                continue;
            }
            *ok = VARIANT_FALSE;
            // The reference to the reason passes to a caller that asked for it, who must release
            // it.
            if (reason)
                *reason = why;
            else if (why)
                why->Release();
            // A plain refusal returns S_OK with ok set to false, so the caller has to look at the
            // flag; a failed check passes its own code on.
            return FAILED(hr) ? hr : S_OK;
        }
    return S_OK;
}

} // namespace Kymar

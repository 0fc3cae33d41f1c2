#pragma once
// A source of events for the event tests: IEnumEventEx over events the test gives, shared by
// every clone. The events before endTick are delivered; at the end of the events a finished
// source answers position INT_MAX (S_FALSE when asked to the end of the record, S_OK for a
// window it has covered). A live source knows its events up to knownUntil: beyond it a read
// answers S_FALSE at that position until the test adds events or finishes the source.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "calc/framework/CalcProtocol.h"
#include "platform/com/ComObject.h"

namespace calc_test {

struct ArrayEventData {
    std::vector<EventRecord> events;
    bool complete = true;
    // How far a live source has looked for events.
    int32_t knownUntil = 0;
    // The record size GetEventSize answers; records of other sizes are written that wide.
    int32_t eventSize = 16;
    int nextCalls = 0;
    int seekCalls = 0;
    int skipCalls = 0;
};

class ArrayEventSource final : public ComObject<IEnumEventEx> {
public:
    explicit ArrayEventSource(std::shared_ptr<ArrayEventData> data, size_t index = 0, int32_t position = 0)
        : m_data(std::move(data)), m_index(index), m_position(position)
    {
    }

    HRESULT NextEvents(int32_t bufferBytes, int32_t endTick, EventRecord* events, int32_t* count,
                       int32_t* position) override
    {
        ++m_data->nextCalls;
        const int32_t size = std::max<int32_t>(m_data->eventSize, 1);
        const int32_t room = bufferBytes > 0 ? bufferBytes / size : 0;
        int32_t n = 0;
        auto* out = reinterpret_cast<unsigned char*>(events);
        while (n < room && m_index < Events().size() && Events()[m_index].tick < endTick &&
               Known(Events()[m_index].tick)) {
            std::memset(out + static_cast<size_t>(n) * static_cast<size_t>(size), 0, static_cast<size_t>(size));
            std::memcpy(out + static_cast<size_t>(n) * static_cast<size_t>(size), &Events()[m_index],
                        std::min<size_t>(sizeof(EventRecord), static_cast<size_t>(size)));
            m_position = Events()[m_index].tick;
            ++m_index;
            ++n;
        }
        if (count)
            *count = n;
        HRESULT hr = S_OK;
        if (m_index < Events().size() && Known(Events()[m_index].tick))
            m_position = n == room ? Events()[m_index].tick : endTick;
        else if (m_data->complete) {
            m_position = INT_MAX;
            hr = endTick == INT_MAX ? S_FALSE : S_OK;
        } else {
            m_position = std::max(m_position, std::min(m_data->knownUntil, endTick));
            hr = m_data->knownUntil >= endTick ? S_OK : S_FALSE;
        }
        if (position)
            *position = m_position;
        return hr;
    }
    // Mode 0: the first event at or after tick; other modes: the last one at or before tick,
    // else the first with S_FALSE.
    HRESULT SeekEvents(int32_t mode, int32_t tick, int32_t, int32_t) override
    {
        ++m_data->seekCalls;
        size_t i = 0;
        bool inForce = true;
        if (mode == 0) {
            while (i < Events().size() && Events()[i].tick < tick)
                ++i;
        } else {
            while (i < Events().size() && Events()[i].tick <= tick)
                ++i;
            inForce = i > 0;
            i = i > 0 ? i - 1 : 0;
        }
        m_index = i;
        m_position = m_index < Events().size() ? Events()[m_index].tick : (m_data->complete ? INT_MAX : tick);
        return m_index < Events().size() && inForce ? S_OK : S_FALSE;
    }
    HRESULT GetEventPosition(int32_t* tick) override
    {
        *tick = m_position;
        return S_OK;
    }
    HRESULT SkipEvents(int32_t count, int32_t* skipped) override
    {
        ++m_data->skipCalls;
        const int64_t target = std::clamp<int64_t>(static_cast<int64_t>(m_index) + count, 0,
                                                   static_cast<int64_t>(Events().size()));
        const auto moved = static_cast<int32_t>(target - static_cast<int64_t>(m_index));
        m_index = static_cast<size_t>(target);
        if (skipped)
            *skipped = moved;
        return moved == count ? S_OK : S_FALSE;
    }
    HRESULT Clone(IEnumEventEx** copy) override
    {
        *copy = new ArrayEventSource(m_data, m_index, m_position);
        return S_OK;
    }
    HRESULT IsComplete(VARIANT_BOOL* complete) override
    {
        *complete = m_data->complete ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT GetEventSize(int32_t* bytes) override
    {
        *bytes = m_data->eventSize;
        return S_OK;
    }
    HRESULT Reserved10(int32_t* value) override
    {
        *value = 0;
        return S_OK;
    }
    HRESULT Reserved11(int32_t* value) override
    {
        *value = 0;
        return S_OK;
    }

private:
    const std::vector<EventRecord>& Events() const { return m_data->events; }
    bool Known(int32_t tick) const { return m_data->complete || tick < m_data->knownUntil; }

    std::shared_ptr<ArrayEventData> m_data;
    size_t m_index;
    int32_t m_position;
};

struct ArrayEventSourceMade {
    Kel::COMPtr<IEnumEventEx> source;
    std::shared_ptr<ArrayEventData> data;
};

inline ArrayEventSourceMade MakeArrayEventSource(std::vector<EventRecord> events, bool complete = true,
                                                 int32_t knownUntil = 0)
{
    auto data = std::make_shared<ArrayEventData>();
    data->events = std::move(events);
    data->complete = complete;
    data->knownUntil = knownUntil;
    ArrayEventSourceMade made{{}, data};
    made.source.Attach(new ArrayEventSource(data));
    return made;
}

} // namespace calc_test

#pragma once
// A recording prepared for sampling from a simulated data source, for the sampling and journal
// tests.
#include <algorithm>
#include <vector>

#include "app/data/blocks/BlockFactory.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/testing/SimulatedDataSource.h"

namespace Kymar::testing {

constexpr double kSecsPerTick = 0.001;

// A recording whose template has 16-bit raw blocks on its channels, as the live set-up
// leaves it before a run.
struct LiveRecording {
    explicit LiveRecording(int32_t channels) : data(new KymarMemData(channels, 16, 0))
    {
        data->AddRef();
        AllChan& live = data->Template();
        live.SetCount(static_cast<size_t>(channels));
        live.m_info.secsPerTick = kSecsPerTick;
        for (int32_t c = 0; c < channels; ++c) {
            auto* rep = new BlockRep();
            BlockHeader header;
            header.samplesPerTick = 1;
            CreateBlock(kBlockKind16Bit, &header, rep->m_rawBlock.ClearForOutput());
            rep->m_streamer = BlockStreamerRef(new BlockStreamer());
            live.Slot(static_cast<size_t>(c)) = BlockRepRef(rep);
        }
    }
    ~LiveRecording() { data->Release(); }
    KymarMemData* operator->() const { return data; }

    // One run of ticks delivered in steps from a fresh source.
    HRESULT Run(int64_t ticks, int32_t step, bool recording = true)
    {
        Kel::COMPtr<SimulatedDataSource> source;
        source.Attach(new SimulatedDataSource());
        SimulatedAcquisition run(data, source.get());
        HRESULT hr = run.Start(recording);
        for (int64_t done = 0; SUCCEEDED(hr) && done < ticks; done += step)
            hr = run.Add(static_cast<int32_t>(std::min<int64_t>(step, ticks - done)));
        run.Stop();
        return hr;
    }

    KymarMemData* data;
};

struct SegmentFacts {
    uint32_t length;
    int32_t record;
    int32_t indexInRecord;
    bool operator==(const SegmentFacts&) const = default;
};

inline std::vector<SegmentFacts> FactsOf(const KymarMemData& data)
{
    std::vector<SegmentFacts> facts;
    for (const AllChanRef& segment : data.Segments())
        facts.push_back({segment->m_info.length, segment->m_info.recordNumber, segment->m_info.indexInRecord});
    return facts;
}

// The samples of a channel over the segments of a record, in order.
inline std::vector<int16_t> RecordSamples(const KymarMemData& data, int32_t record, size_t channel)
{
    std::vector<int16_t> samples;
    for (const AllChanRef& segment : data.Segments()) {
        if (segment->m_info.recordNumber != record)
            continue;
        void* first = nullptr;
        void* end = nullptr;
        segment->At(channel)->m_rawBlock->GetSampleSpan(&first, &end);
        samples.insert(samples.end(), static_cast<int16_t*>(first), static_cast<int16_t*>(end));
    }
    return samples;
}

} // namespace Kymar::testing

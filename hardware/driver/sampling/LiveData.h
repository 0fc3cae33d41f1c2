#pragma once
// LiveData: the sampling side of the unit-global object. It prepares a run over the unit's
// channels (which take part, the tick period, each channel's ratio and ring, the live reader
// the trigger follows), offers the live samples through the data source's two operations,
// turns the trigger's state into the window's messages, and stops the run's parts.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/string/KelString.h"
#include "framework/interfaces/IEnumValues.h"
#include "platform/com/HResult.h"

class DXGlobal;
class SamplingUnit;
class TVRingBuffer;
class TVRingBufferEnum;

class LiveData {
public:
    static constexpr uint32_t kNoSamplingText = 19887;

    LiveData(DXGlobal& unit, SamplingUnit& sampling);
    ~LiveData();
    LiveData(const LiveData&) = delete;
    LiveData& operator=(const LiveData&) = delete;

    // 1 when the run can start; a part's own code when it cannot be prepared; 0 with the
    // text when nothing can be sampled.
    int PrepareSampling(Kel::String& errorText);
    // True when every part stopped; the rings are emptied and the lost samples logged.
    bool StopSampling();
    // A reader of an input channel's ring (channel >= 0) or of the unit's digital ring
    // (-digital inputs <= channel < 0), moved to the trigger's record start.
    HRESULT EnumLiveSamples(int32_t channel, IEnumShortEx** out);
    // The ticks the recording may take: 0 until recording starts.
    HRESULT GetLiveTickCount(int64_t* ticks);
    void PollTrigger();

    TVRingBuffer* ChannelRing(int32_t channel) const;
    TVRingBuffer* UnitRing() const { return m_unitRing.get(); }
    TVRingBufferEnum* LiveReader() const { return m_live; }
    double TickPeriod() const { return m_tickPeriod; }
    int32_t FastestChannel() const { return m_fastest; }
    bool RecordingStarted() const { return m_recordingStarted; }

private:
    // A ring of the capacity for a request and the ratio: replaced when either changes,
    // else emptied.
    static void Resize(std::unique_ptr<TVRingBuffer>& ring, uint32_t requested, double ratio);
    void DropLiveReader();
    void Post(uintptr_t wParam, intptr_t lParam);
    void StartRecording();
    void UpdateWaitCountdown();

    DXGlobal& m_unit;
    SamplingUnit& m_sampling;
    std::vector<std::unique_ptr<TVRingBuffer>> m_rings;
    std::unique_ptr<TVRingBuffer> m_unitRing;
    // The readers handed out, to tell their losses at the stop.
    std::vector<TVRingBufferEnum*> m_readers;
    TVRingBufferEnum* m_live = nullptr;
    double m_tickPeriod = 1;
    double m_unitRatio = 1;
    int32_t m_fastest = -1;
    bool m_recordingStarted = false;
    bool m_sweepToCount = false;
    bool m_rising = false;
    int32_t m_sweepsLeft = 0;
    double m_waitCountdown = 0;
    double m_preTriggerCountdown = 0;
};

#pragma once
// TVRingBuffer: the live ring of one input channel's 16-bit samples (or of the unit's digital
// input stream), and TVRingBufferEnum, its reader, which also counts in time: every sample
// stands for the ring's time per sample (ticks of the unit).
#include <cstdint>

#include "framework/interfaces/IEnumValues.h"
#include "hardware/driver/live/RingBuffer.h"

class TVRingBuffer : public RingBuffer<int16_t, IEnumShortEx> {
public:
    // A time per sample that is not a positive number counts as 1.
    TVRingBuffer(double timePerSample, uint32_t requested);

    double TimePerSample() const { return m_timePerSample; }
    // The time the samples written since the last reset cover, truncated.
    int64_t TotalTime() const;

private:
    double m_timePerSample;
};

class TVRingBufferEnum : public TVRingBuffer::Enum {
public:
    explicit TVRingBufferEnum(TVRingBuffer& ring);

    // Moves forward by time / time per sample samples, also past what is written: the
    // samples not there yet are skipped when they arrive. Answers the time, which the time
    // read grows by; a time that is not a positive number moves nothing and answers 0.
    double AdvanceTime(double time);
    double AvailableTime();
    // Moves forward by at most the time available, in whole samples; answers the time moved.
    double SkipTime(double time);
    // Reads at most the time available into values (room for time / time per sample + 1
    // samples); answers the time read.
    double ReadTime(double time, int16_t* values);
    // The time from the last reset of the ring to the next sample.
    double TimeRead();
    double TimePerSample() const { return m_timePerSample; }
    // The ring's TotalTime.
    int64_t RingTotalTime() const;

protected:
    TVRingBufferEnum(const TVRingBufferEnum& other) = default;
    ~TVRingBufferEnum() override = default;
    Enum* MakeClone() const override { return new TVRingBufferEnum(*this); }
    void SamplesLost(uint64_t count) override;
    void RingWasReset() override { m_timeRead = 0; }

private:
    // Whole samples in a time, for a time that is a positive number.
    uint64_t SamplesIn(double time, double rounding) const;

    double m_timePerSample;
    double m_timeRead = 0;
};

/*
 * Converts between unit time and whole samples on top of the sample ring. A time given to the
 * reader becomes a sample count in SamplesIn, the base reader moves by it, and SkipTime and
 * ReadTime turn the samples really moved back into time. m_timeRead follows along: overrun samples
 * are added to it, and a ring reset sets it to 0.
 */
#include "hardware/driver/live/TVRingBuffer.h"

#include <algorithm>
#include <cmath>

namespace {

double UsableTimePerSample(double timePerSample)
{
    return std::isfinite(timePerSample) && timePerSample > 0 ? timePerSample : 1.0;
}

// Far beyond any ring, and exact in a double.
constexpr double kMostSamples = 4503599627370496.0; // 2^52
// Below the largest int64, exact in a double.
constexpr double kLargestTime = 9.2e18;

} // namespace

TVRingBuffer::TVRingBuffer(double timePerSample, uint32_t requested)
    : RingBuffer(requested), m_timePerSample(UsableTimePerSample(timePerSample))
{
}

int64_t TVRingBuffer::TotalTime() const
{
    // Capped before the cast, because converting a double beyond the int64 range is undefined.
    return static_cast<int64_t>(std::min(m_timePerSample * static_cast<double>(TotalWritten()), kLargestTime));
}

TVRingBufferEnum::TVRingBufferEnum(TVRingBuffer& ring) : Enum(ring), m_timePerSample(ring.TimePerSample()) {}

uint64_t TVRingBufferEnum::SamplesIn(double time, double rounding) const
{
    // Written as a negation so that NaN, which fails every comparison, also gives 0.
    if (!(time > 0))
        return 0;
    return static_cast<uint64_t>(std::min(time / m_timePerSample + rounding, kMostSamples));
}

double TVRingBufferEnum::AdvanceTime(double time)
{
    if (!(time > 0) || !std::isfinite(time))
        return 0;
    const uint64_t samples = SamplesIn(time, 0);
    // What Forward could not move is left as a pending skip. Forward also takes in a ring reset,
    // which zeroes m_timeRead, so the time is added after it.
    AddPendingSkip(samples - Forward(samples));
    m_timeRead += time;
    return time;
}

double TVRingBufferEnum::AvailableTime()
{
    return static_cast<double>(Available()) * m_timePerSample;
}

double TVRingBufferEnum::SkipTime(double time)
{
    const uint64_t samples = std::min(SamplesIn(time, 0), Available());
    const double moved = static_cast<double>(Forward(samples)) * m_timePerSample;
    m_timeRead += moved;
    return moved;
}

double TVRingBufferEnum::ReadTime(double time, int16_t* values)
{
    // The added 0.1 makes up for division falling just short: at 2.5 per sample, 4.8 gives 1.92 +
    // 0.1 and reads 2 samples.
    const uint64_t samples = std::min(SamplesIn(std::min(time, AvailableTime()), 0.1), Available());
    int32_t fetched = 0;
    Next(static_cast<int32_t>(std::min<uint64_t>(samples, INT32_MAX)), values, &fetched);
    const double read = static_cast<double>(fetched) * m_timePerSample;
    m_timeRead += read;
    return read;
}

double TVRingBufferEnum::TimeRead()
{
    Available(); // takes in a reset of the ring
    return m_timeRead;
}

int64_t TVRingBufferEnum::RingTotalTime() const
{
    const auto* ring = static_cast<const TVRingBuffer*>(Ring());
    return ring ? ring->TotalTime() : 0;
}

void TVRingBufferEnum::SamplesLost(uint64_t count)
{
    // The time read stays the position of the next sample.
    m_timeRead += static_cast<double>(count) * m_timePerSample;
}

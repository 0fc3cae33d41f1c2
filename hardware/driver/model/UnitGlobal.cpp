// The unit-global object's state that reads the driver's channels and the acquisition's
// trigger: the live buffers' size, the trigger it forwards and the sweeps it counts.
#include <algorithm>
#include <cmath>

#include "hardware/driver/model/DXChannel.h"
#include "hardware/driver/trigger/TriggerCallback.h"
#include "hardware/unit/DXGlobal.h"
#include "platform/kernel/MemoryStatus.h"

namespace {

constexpr double kLeastLiveSamples = 128000;
constexpr double kMostLiveSamples = 20480000;
constexpr double kLeastLiveSeconds = 2;
constexpr double kNoEndPosition = 1e300;
constexpr int32_t kSourceWithoutSpan = 1;

uint64_t MachinePhysicalMemory()
{
    // The total is in bytes; SizeLiveBuffers divides it by 16 to get its share in samples.
    MEMORYSTATUS status;
    GlobalMemoryStatus(&status);
    return status.dwTotalPhys;
}

DXGlobal::PhysicalMemorySource g_physicalMemory = MachinePhysicalMemory;

} // namespace

void DXGlobal::SetPhysicalMemorySource(PhysicalMemorySource source)
{
    // The source is shared by the whole process, so a replacement affects each unit object until
    // null brings the machine's own figure back.
    g_physicalMemory = source ? source : MachinePhysicalMemory;
}

void DXGlobal::SetTrigger(TriggerCallback* trigger)
{
    // The mask may have been set before a trigger existed, so it is handed on here and the two
    // setters can be called in either order.
    m_trigger = trigger;
    if (m_trigger)
        m_trigger->SetBitMask(m_digitalTriggerMask);
}

// Besides returning the sum, this stores the fastest channel's interval as the tick period that
// GetPreTriggerSeconds and GetTriggerTime multiply by. Call it again after channels change. With
// nothing recording the earlier tick period stays.
double DXGlobal::GetTotalSampleRate()
{
    double total = 0;
    double fastest = 0;
    for (int32_t i = 0; i < GetInChannelCount(); ++i) {
        const DXInChannel* channel = GetInChannel(i);
        if (!channel || !channel->IsRecording() || !(channel->SampleInterval() > 0))
            continue;
        const double rate = 1 / channel->SampleInterval();
        total += rate;
        fastest = std::max(fastest, rate);
    }
    if (fastest > 0)
        m_tickPeriod = 1 / fastest;
    return total;
}

double DXGlobal::SizeLiveBuffers(double maxSeconds)
{
    const double rate = GetTotalSampleRate();
    // Nothing records: the buffers hold the longest time asked, and nothing is divided by 0.
    if (!(rate > 0)) {
        m_liveBufferSeconds = std::max(std::trunc(maxSeconds), kLeastLiveSeconds);
        return m_liveBufferSeconds;
    }
    const double memorySamples = static_cast<double>(g_physicalMemory() / 16);
    // Adding 0.99 before truncating rounds a part of a second up: 10.5 s becomes 11, while an
    // exact 300 stays 300.
    double duration = std::trunc(memorySamples / rate + 0.99);
    if (maxSeconds < duration)
        duration = maxSeconds;
    // The bounds apply after the cap by maxSeconds, so the lower one can exceed it: 1000 samples/s
    // for 10 s is 10,000, raised to 128,000, which gives 128 s.
    const double total = std::clamp(std::trunc(rate * duration), kLeastLiveSamples, kMostLiveSamples);
    m_liveBufferSeconds = std::max(std::trunc(total / rate), kLeastLiveSeconds);
    return m_liveBufferSeconds;
}

void DXGlobal::SetDigitalTriggerMask(int16_t mask)
{
    m_digitalTriggerMask = mask;
    if (m_trigger)
        m_trigger->SetBitMask(mask);
}

double DXGlobal::GetTriggerPosition() const { return m_trigger ? m_trigger->GetTriggerPosition() : 0; }

double DXGlobal::GetTriggerStartPosition() const { return m_trigger ? m_trigger->GetStartPosition() : 0; }

double DXGlobal::GetTriggerEndPosition() const { return m_trigger ? m_trigger->TakeEndPosition() : kNoEndPosition; }

double DXGlobal::GetTriggerSpan() const
{
    if (!m_trigger || m_trigger->GetSource() == kSourceWithoutSpan)
        return 0;
    return m_trigger->GetDelay() + m_trigger->GetSamplePeriodSeconds();
}

int32_t DXGlobal::GetSweepCount() const { return m_trigger ? m_trigger->GetSweepCount() : 0; }

// Numbered from 1: with 5 sweeps and 3 left, this is sweep 3.
int32_t DXGlobal::GetCurrentSweep() const { return m_trigger ? GetSweepCount() - m_sweepsLeft + 1 : 0; }

// A count of 0 sets no limit, so m_sweepsLeft matters only when the trigger asks for a number of
// sweeps.
bool DXGlobal::HasSweepsLeft() const { return !m_trigger || GetSweepCount() == 0 || m_sweepsLeft != 0; }

void DXGlobal::StartSweepCount()
{
    const int32_t sweeps = GetSweepCount();
    if (sweeps == 0)
        return;
    m_sweepsLeft = sweeps;
    m_sweepToCount = false;
}

void DXGlobal::CountRecordedSweep()
{
    // Stopping at 0 keeps HasSweepsLeft false after the last sweep; a negative count would read as
    // sweeps left.
    if (m_sweepsLeft > 0)
        --m_sweepsLeft;
    m_sweepToCount = false;
}

double DXGlobal::GetPreTriggerSeconds() const
{
    return m_trigger ? m_trigger->GetTimeBeforeStart() * m_tickPeriod : 0;
}

void DXGlobal::GetTriggerTime(TimeDate& time) const
{
    time = m_samplingStart;
    if (!m_trigger)
        return;
    const double position = m_trigger->GetTriggerPosition();
    // A negative position gives time 0 in the start's zone. Otherwise ticks become seconds:
    // position 250 at a 0.001 s tick is 0.25 s after the start.
    time = position < 0 ? TimeDate(0, m_samplingStart.GetZone())
                        : TimeDate(m_samplingStart.GetSeconds() + position * m_tickPeriod, m_samplingStart.GetZone());
}

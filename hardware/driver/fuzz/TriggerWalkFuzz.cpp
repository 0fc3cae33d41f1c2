// A trigger driven over chosen settings (every source, start and stop mode, any level, and
// durations that are 0, negative, NaN, infinite or huge) and a chosen sample stream written
// in pieces, with the tick count moving on in between: every call returns, and every position
// the trigger or its reader gives stays finite.
//
// Input: source, start mode, stop mode, sense, flags, level (2 bytes), start time, stop time,
// timer period, tick period, time per sample (one byte each, an index into the values below),
// cycle count; then steps of one byte each: 0 writes the next byte's count of samples (two
// bytes each, a run of one value when the count's top bit is set), 1 moves the tick count
// on, 2 Update, 3 Advance, 4 Reset, 5 resets the ring, 6 sets an initial skip.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hardware/driver/live/TVRingBuffer.h"
#include "hardware/driver/protocol/DriverClock.h"
#include "hardware/driver/trigger/StandardTrigger.h"
#include "hardware/unit/TriggerSetup.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

constexpr double kSeconds[] = {0, -1, NAN, INFINITY, -INFINITY, 1e300, -1e300, 0.5, 0.001, 3, 1e-9, 2.5, 1e9, 0.01};
constexpr double kTickPeriods[] = {0.001, 0.0001, 1, 1e-6, 0, NAN, -1, 1e10, 1e-300};
constexpr double kTimesPerSample[] = {1, 2.5, 0.5, 3, 0, NAN};

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_at >= m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    int16_t Word() { return static_cast<int16_t>(Byte() | Byte() << 8); }
    template <typename T, size_t N>
    T Pick(const T (&values)[N]) { return values[Byte() % N]; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

class SteppedClock : public DriverClock {
public:
    uint32_t Milliseconds() override { return now; }
    void Sleep(uint32_t milliseconds) override { now += milliseconds; }
    uint32_t now = 0xFFFF0000u; // the count wraps during a long walk
};

void RequireFinite(StandardTrigger& trigger, TVRingBufferEnum& reader)
{
    Require(std::isfinite(trigger.GetStartPosition()));
    Require(std::isfinite(trigger.GetTriggerPosition()));
    Require(std::isfinite(trigger.GetRecordStart()));
    Require(std::isfinite(trigger.GetTimeBeforeStart()));
    Require(std::isfinite(trigger.GetWaitRemaining()));
    Require(std::isfinite(reader.TimeRead()));
    const int32_t state = trigger.GetState();
    Require(std::isfinite(trigger.TakeEndPosition()));
    Require(state >= TriggerCallback::kReset && state <= TriggerCallback::kSweepFinished);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in(data, size);
    TriggerSetup setup(true);
    setup.source = in.Byte() % 9 - 3;
    setup.startMode = in.Byte() % 4;
    setup.stopMode = in.Byte() % 4;
    setup.sense = in.Byte() & 1;
    const uint8_t flags = in.Byte();
    setup.UserTriggerOnly = flags & 1;
    setup.HasExternalTrigger = flags & 2;
    setup.LimitCycles = flags & 4;
    setup.level = in.Word();
    setup.startTime = TriggerSetup::Duration(in.Pick(kSeconds));
    setup.stopTime = TriggerSetup::Duration(in.Pick(kSeconds));
    setup.timerPeriod = TriggerSetup::Duration(in.Pick(kSeconds));
    const double tickPeriod = in.Pick(kTickPeriods);
    TVRingBuffer ring(in.Pick(kTimesPerSample), 4096);
    setup.cycleCount = in.Byte();

    SteppedClock clock;
    uint32_t waitBase = clock.now;
    auto* reader = new TVRingBufferEnum(ring);
    {
        StandardTrigger trigger(flags & 8, &waitBase, tickPeriod, setup, 1.0, flags & 16, clock);
        trigger.SetReader(reader);
        trigger.Reset();
        std::vector<int16_t> samples;
        while (!in.Empty()) {
            switch (in.Byte() % 7) {
            case 0: {
                const uint8_t count = in.Byte();
                samples.clear();
                if (count & 0x80)
                    samples.assign((count & 0x7F) * 32u, in.Word());
                else
                    for (int i = 0; i < count; ++i)
                        samples.push_back(in.Word());
                ring.Write(static_cast<uint32_t>(samples.size()), samples.data());
                break;
            }
            case 1:
                clock.now += static_cast<uint32_t>(in.Byte()) * 97;
                break;
            case 2:
                trigger.Update();
                break;
            case 3:
                trigger.Advance();
                break;
            case 4:
                trigger.Reset();
                break;
            case 5:
                ring.Reset();
                break;
            default:
                trigger.SetInitialSkip(in.Word());
                break;
            }
            RequireFinite(trigger, *reader);
        }
    }
    reader->Release();
    return 0;
}

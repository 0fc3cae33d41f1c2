/*
 * Holds the bodies of the two sampling threads and the bounded stop for either. One empties all
 * transfers in 50 ms cycles during a run, the other reads the extremes of a single watched input
 * every 25 ms; both report to the notification window by posted messages. Asked to terminate,
 * neither leaves at once: each goes on for a grace period so that the unit's closing messages can
 * still be taken. StopThread waits for that up to a limit and sets a thread that takes longer
 * aside.
 */
#include "hardware/driver/sampling/SamplingThreads.h"

#include <algorithm>
#include <new>

#include "base/bootlog/BootLog.h"
#include "base/errors/Errors.h"
#include "base/text/MemStreamBuf.h"
#include "hardware/driver/protocol/DriverClock.h"
#include "hardware/driver/sampling/DataHandler.h"
#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/sampling/SamplingUnit.h"
#include "hardware/driver/signalpath/DataStreamTransfer.h"
#include "platform/kernel/FileSystem.h"

SamplerS::~SamplerS()
{
    // The body uses the handler through this object: it ends before the object does.
    Terminate();
    WaitForExit();
}

int SamplerS::Run()
{
    DriverClock& clock = CurrentDriverClock();
    SamplingUnit& unit = m_handler.Unit();
    uint32_t graceStart = 0;
    // A stop request or an error alone does not end the loop: passes go on while channels are
    // still sampling, so that their streams drain.
    while ((!m_handler.StopRequested() && m_handler.Error() == DataHandler::kNoRunError) ||
           m_handler.SamplingChannelCount() > 0) {
        while (!unit.UnitReady() && !ShouldTerminate())
            clock.Sleep(kNotReadyPauseMs);
        const uint32_t cycleStart = clock.Milliseconds();
        try {
            m_handler.ServiceTransfers();
            unit.PostToWindow(SamplingMessages::kRunMessage, SamplingMessages::kNewSamples, 0);
        } catch (const XKel&) {
            m_handler.SetErrorIfNone(DataHandler::kSamplingException);
            // Leaving the loop here leads to the end of Run, where the recorded error is posted.
            break;
        } catch (const std::bad_alloc&) {
            m_handler.SetErrorIfNone(DataHandler::kHostMemory);
            break;
        }
        // The grace period starts once, on a terminate request or an error, and after 6666 ms ends
        // the loop even if channels still sample. As 0 stands for not started, a clock reading of
        // 0 is stored as 1.
        if (ShouldTerminate() || m_handler.Error() != DataHandler::kNoRunError || graceStart != 0) {
            if (graceStart == 0) {
                graceStart = clock.Milliseconds();
                if (graceStart == 0)
                    graceStart = 1;
            }
            if (clock.Milliseconds() - graceStart > kGraceMs)
                break;
        }
        // While stopping, the wait shrinks to 1 so that the remaining data is fetched quickly.
        if (m_handler.StopRequested()) {
            m_handler.WaitForWake(1);
        } else {
            const uint32_t spent = clock.Milliseconds() - cycleStart;
            if (spent < kCycleMs)
                m_handler.WaitForWake(kCycleMs - spent);
            // An early wake does not shorten the cycle: after a 12 ms pass and a wake 8 ms later,
            // the remaining 30 ms are slept.
            const uint32_t after = clock.Milliseconds() - cycleStart;
            if (after < kCycleMs)
                clock.Sleep(kCycleMs - after);
        }
        m_handler.ResetWake();
    }
    // After a requested stop the error is not posted; it can still be read from the handler.
    if (m_handler.Error() != DataHandler::kNoRunError && !m_handler.StopRequested())
        unit.PostToWindow(SamplingMessages::kRunMessage, static_cast<uintptr_t>(m_handler.Error()), 0);
    return 0;
}

MaxMinSamplerS::~MaxMinSamplerS()
{
    // Run uses this class's own members, so the thread has to end here; in the base destructor
    // they would already be gone.
    Terminate();
    WaitForExit();
}

bool MaxMinSamplerS::ReadLevel(int16_t& minimum, int16_t& maximum)
{
    if (m_reading)
        return false;
    m_reading = true;
    DriverClock& clock = CurrentDriverClock();
    SamplingUnit& unit = m_handler.Unit();
    // The range starts at the last sample of the previous reading, so successive readings join:
    // after 100, the samples 120 and 130 give 100 to 130. The very first sample sets both ends
    // instead.
    minimum = maximum = m_last;
    bool read = false;
    const uint32_t start = clock.Milliseconds();
    while (m_transfer.Enabled() && unit.IsSampling() && clock.Milliseconds() - start < kReadingMs) {
        bool arrived = false;
        try {
            arrived = m_transfer.PollOnce();
        } catch (const XKel&) {
            break;
        }
        if (!arrived)
            continue;
        MessageBlock& block = m_transfer.Block();
        const uint16_t selector = block.Selector();
        if (selector == StreamSelectors::kSignedWords) {
            if (!m_transfer.Enabled() || !unit.IsSampling() || ShouldTerminate())
                continue;
            const int32_t length = block.PayloadLength();
            // The samples follow 2 leading bytes: a payload of 10 bytes holds 4, and one of 2 or
            // fewer holds none.
            const int32_t n = length > 2 ? (length - 2) / 2 : 0;
            for (int32_t i = 0; i < n; ++i) {
                const auto sample = static_cast<int16_t>(DeviceBytes::ReadBE16(block.Payload() + 2 + 2 * i));
                if (m_first) {
                    minimum = maximum = sample;
                    m_first = false;
                }
                minimum = std::min(minimum, sample);
                maximum = std::max(maximum, sample);
                m_last = sample;
                read = true;
            }
        } else if (selector == StreamSelectors::kSamplingEnded || selector == StreamSelectors::kSamplingAborted) {
            // Clearing the flag ends this loop and the one in Run as well.
            unit.SetSampling(false);
        }
    }
    m_reading = false;
    return read;
}

int MaxMinSamplerS::Run()
{
    DriverClock& clock = CurrentDriverClock();
    SamplingUnit& unit = m_handler.Unit();
    uint32_t next = clock.Milliseconds() + kPeriodMs;
    uint32_t graceStart = 0;
    while (m_transfer.Enabled() && unit.IsSampling()) {
        // During the grace period ReadLevel discards samples, so no more levels are posted, but it
        // still sees the message that ends the sampling.
        if (ShouldTerminate() || graceStart != 0) {
            if (graceStart == 0)
                graceStart = std::max<uint32_t>(clock.Milliseconds(), 1);
            if (clock.Milliseconds() - graceStart > kGraceMs)
                break;
        }
        int16_t minimum = 0;
        int16_t maximum = 0;
        try {
            if (ReadLevel(minimum, maximum))
                unit.PostToWindow(SamplingMessages::kLevelMessage, 0,
                                  static_cast<intptr_t>(static_cast<int32_t>(uint32_t(uint16_t(maximum)) << 16 |
                                                                             uint16_t(minimum))));
        } catch (const std::bad_alloc&) {
            break;
        }
        const uint32_t now = clock.Milliseconds();
        // A small delay is caught up, a larger one dropped. Due at 100 and now 110, the next
        // reading is due at 125; at 130, more than a period late, the schedule restarts and the
        // next is due at 155. The signed differences stay right when the clock wraps.
        if (static_cast<int32_t>(now - next) > static_cast<int32_t>(kPeriodMs)) {
            next = now;
        } else if (static_cast<int32_t>(next - now) > 0) {
            clock.Sleep(next - now);
        }
        next += kPeriodMs;
    }
    return 0;
}

void StopThread(std::unique_ptr<TThread>& slot, std::vector<std::unique_ptr<TThread>>& abandoned, DWORD waitMs)
{
    if (!slot)
        return;
    // Cleared first, so that a failed wait that set no error can be told from a real failure; it
    // counts as an ended thread below.
    SetLastError(0);
    const DWORD answer = slot->TerminateAndWait(waitMs);
    const DWORD error = GetLastError();
    if (answer == WAIT_OBJECT_0 || (answer == WAIT_FAILED && error == 0)) {
        slot.reset();
        return;
    }
    // The thread may still be running. Deleting it here would block in its destructor until it
    // ends, which would defeat the time limit, so it is logged and moved to the abandoned.
    if (answer == WAIT_ABANDONED) {
        BootLogLine(u"*** Abandoned wait waiting for sampling thread to terminate");
    } else if (answer == WAIT_TIMEOUT) {
        BootLogLine(u"*** Timed out waiting for sampling thread to terminate");
    } else if (answer == WAIT_FAILED) {
        Kel::OStringStream line;
        line << u"*** TerminateAndWait failed: " << static_cast<unsigned>(error);
        BootLogLine(line.str().View());
    }
    // What the thread uses lives as long as its owner, who joins it before it goes.
    abandoned.push_back(std::move(slot));
}

#include "hardware/driver/sampling/SamplingThreads.h"

#include <new>

#include "base/bootlog/BootLog.h"
#include "base/errors/Errors.h"
#include "base/text/MemStreamBuf.h"
#include "hardware/driver/protocol/DriverClock.h"
#include "hardware/driver/sampling/DataHandler.h"
#include "hardware/driver/sampling/SamplingUnit.h"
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
            break;
        } catch (const std::bad_alloc&) {
            m_handler.SetErrorIfNone(DataHandler::kHostMemory);
            break;
        }
        if (ShouldTerminate() || m_handler.Error() != DataHandler::kNoRunError || graceStart != 0) {
            if (graceStart == 0) {
                graceStart = clock.Milliseconds();
                if (graceStart == 0)
                    graceStart = 1;
            }
            if (clock.Milliseconds() - graceStart > kGraceMs)
                break;
        }
        if (m_handler.StopRequested()) {
            m_handler.WaitForWake(1);
        } else {
            const uint32_t spent = clock.Milliseconds() - cycleStart;
            if (spent < kCycleMs)
                m_handler.WaitForWake(kCycleMs - spent);
            const uint32_t after = clock.Milliseconds() - cycleStart;
            if (after < kCycleMs)
                clock.Sleep(kCycleMs - after);
        }
        m_handler.ResetWake();
    }
    if (m_handler.Error() != DataHandler::kNoRunError && !m_handler.StopRequested())
        unit.PostToWindow(SamplingMessages::kRunMessage, static_cast<uintptr_t>(m_handler.Error()), 0);
    return 0;
}

void StopThread(std::unique_ptr<TThread>& slot, std::vector<std::unique_ptr<TThread>>& abandoned, DWORD waitMs)
{
    if (!slot)
        return;
    SetLastError(0);
    const DWORD answer = slot->TerminateAndWait(waitMs);
    const DWORD error = GetLastError();
    if (answer == WAIT_OBJECT_0 || (answer == WAIT_FAILED && error == 0)) {
        slot.reset();
        return;
    }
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

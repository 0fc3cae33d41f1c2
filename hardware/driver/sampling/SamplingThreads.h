#pragma once
// The threads of a run: SamplerS, which every 50 ms lets the data handler take what the unit
// sent into the rings and tells the notification window; and the stop of a thread, which a
// thread that does not end within its wait survives only as long as the data handler.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/Thread.h"

class DataHandler;
class DataStreamTransfer;

// The window messages of a run: 1025 with a sub-message in wParam.
namespace SamplingMessages {
inline constexpr uint32_t kRunMessage = 0x0400 + 1;
inline constexpr uint32_t kLevelMessage = 0x0400 + 2;
inline constexpr uintptr_t kNewSamples = 10;
} // namespace SamplingMessages

class SamplerS : public TThread {
public:
    static constexpr uint32_t kCycleMs = 50;
    static constexpr uint32_t kGraceMs = 6666;
    static constexpr uint32_t kNotReadyPauseMs = 100;

    explicit SamplerS(DataHandler& handler) : m_handler(handler) {}
    ~SamplerS() override;

protected:
    int Run() override;

private:
    DataHandler& m_handler;
};

// MaxMinSamplerS: while one input is watched outside a run, every 25 ms the extremes of what
// arrived go to the notification window as 1026 with max << 16 | min.
class MaxMinSamplerS : public TThread {
public:
    static constexpr uint32_t kPeriodMs = 25;
    static constexpr uint32_t kGraceMs = 2000;
    static constexpr uint32_t kReadingMs = 5;

    MaxMinSamplerS(DataHandler& handler, DataStreamTransfer& transfer) : m_handler(handler), m_transfer(transfer) {}
    ~MaxMinSamplerS() override;

    // The samples that arrived within 5 ms: their minimum and maximum (from the last value
    // read on); false when none came.
    bool ReadLevel(int16_t& minimum, int16_t& maximum);

protected:
    int Run() override;

private:
    DataHandler& m_handler;
    DataStreamTransfer& m_transfer;
    int16_t m_last = 0;
    bool m_first = true;
    bool m_reading = false;
};

// Asks the thread in the slot to end and waits up to the time: a thread that ended is
// deleted; one that did not is written to the boot log and kept among the abandoned, whose
// owner joins them before what they use goes. The slot is empty afterwards.
void StopThread(std::unique_ptr<TThread>& slot, std::vector<std::unique_ptr<TThread>>& abandoned,
                DWORD waitMs = 10000);

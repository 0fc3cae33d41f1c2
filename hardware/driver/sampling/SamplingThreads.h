#pragma once
// The threads of a run: SamplerS, which every 50 ms lets the data handler take what the unit
// sent into the rings and tells the notification window; and the stop of a thread, which a
// thread that does not end within its wait survives only as long as the data handler.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/Thread.h"

class DataHandler;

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

// Asks the thread in the slot to end and waits up to the time: a thread that ended is
// deleted; one that did not is written to the boot log and kept among the abandoned, whose
// owner joins them before what they use goes. The slot is empty afterwards.
void StopThread(std::unique_ptr<TThread>& slot, std::vector<std::unique_ptr<TThread>>& abandoned,
                DWORD waitMs = 10000);

#pragma once
// A sampling run against the simulated unit: the rig, the driver clock that stands still
// until slept on, the boot log, and helpers that put the unit's messages in front of a
// transfer.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hardware/driver/protocol/MessageBlock.h"
#include "hardware/driver/testing/CaughtBootLog.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/SamplingRig.h"

class SamplingRun : public testing::Test {
protected:
    explicit SamplingRun(SamplingRig::Options options = {}) : m_rig(std::make_unique<SamplingRig>(options)) {}
    // Builds the rig again with other options.
    SamplingRig& Rig(SamplingRig::Options options)
    {
        m_rig.reset();
        m_rig = std::make_unique<SamplingRig>(options);
        return *m_rig;
    }
    SamplingRig& Rig() { return *m_rig; }
    DataHandler& Handler() { return *m_rig->handler; }

    // A message of the unit for a host object, queued on the host as a reply read for
    // another object would be.
    void QueueOnHost(uint16_t localId, uint16_t selector, const std::vector<uint8_t>& payload);
    static std::vector<uint8_t> Words(int16_t channel, const std::vector<int16_t>& samples);
    // The values of the node requests of a selector, in order.
    std::vector<std::vector<int64_t>> Sent(uint16_t selector, const std::string& classCode = "TInS");

    FakeDriverClock m_clock;
    BootLogCatcher m_bootLog;

private:
    std::unique_ptr<SamplingRig> m_rig;
};

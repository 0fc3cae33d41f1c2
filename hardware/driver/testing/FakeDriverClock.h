/*
 * Makes time move only through Set and Sleep, which returns at once and logs its argument. The
 * constructor installs the clock and the destructor puts the previous one back, so nested clocks
 * must be destroyed in reverse order.
 */
#pragma once
// A driver clock that stands still until slept on, installed for the life of the object.
#include <cstdint>
#include <vector>

#include "hardware/driver/protocol/DriverClock.h"

class FakeDriverClock : public DriverClock {
public:
    explicit FakeDriverClock(uint32_t now = 0) : m_now(now) { m_previous = SetDriverClock(this); }
    ~FakeDriverClock() override { SetDriverClock(m_previous); }
    FakeDriverClock(const FakeDriverClock&) = delete;
    FakeDriverClock& operator=(const FakeDriverClock&) = delete;

    uint32_t Milliseconds() override { return m_now; }
    void Sleep(uint32_t milliseconds) override
    {
        m_sleeps.push_back(milliseconds);
        // Unsigned, so the time wraps to 0 after 0xFFFFFFFF.
        m_now += milliseconds;
    }

    void Set(uint32_t now) { m_now = now; }
    const std::vector<uint32_t>& Sleeps() const { return m_sleeps; }

private:
    uint32_t m_now;
    std::vector<uint32_t> m_sleeps;
    DriverClock* m_previous = nullptr;
};

#pragma once
// The payload records of the signal-path nodes, in the bytes the unit reads.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "hardware/driver/protocol/MessageWriteData.h"

// A coupling: AC or DC, and how the input's two leads are grounded.
class CouplingType : public MessageWriteData {
public:
    enum Grounding : uint8_t { Grounded = 0, PosActive = 1, NegActive = 2, Differential = 3 };
    CouplingType(bool ac, Grounding grounding);
    const uint8_t* Data() const override { return m_bytes.data(); }
    uint32_t Size() const override { return 2; }

private:
    std::array<uint8_t, 2> m_bytes{};
};

class FilterState : public MessageWriteData {
public:
    FilterState(bool on, uint32_t hertz);
    const uint8_t* Data() const override { return m_bytes.data(); }
    uint32_t Size() const override { return 6; }

private:
    std::array<uint8_t, 6> m_bytes{};
};

class ThreshSpec : public MessageWriteData {
public:
    ThreshSpec(int16_t level, int16_t hysteresis, int16_t baselineRate);
    const uint8_t* Data() const override { return m_bytes.data(); }
    uint32_t Size() const override { return 6; }

private:
    std::array<uint8_t, 6> m_bytes{};
};

// What an output plays: a stimulus source (kind 1), a fixed value (kind 2), or a list of
// values (kind 0, which only the unit builds).
class SampleStream : public MessageWriteData {
public:
    static SampleStream FromSource(uint16_t output, uint16_t sourceInstance);
    static SampleStream FromValue(uint16_t output, uint16_t outputIndex, uint8_t value);
    // The size of a kind 0 stream of n values.
    static constexpr uint64_t ListSize(uint32_t n) { return 8 + 2 * uint64_t(n); }

    const uint8_t* Data() const override { return m_bytes.data(); }
    uint32_t Size() const override { return static_cast<uint32_t>(m_bytes.size()); }

private:
    explicit SampleStream(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    std::vector<uint8_t> m_bytes;
};

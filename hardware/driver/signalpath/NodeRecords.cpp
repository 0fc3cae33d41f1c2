/*
 * Lays out request payloads byte by byte, with multi-byte numbers written big-endian whatever the
 * host's order. Each constructor or factory fills its whole buffer, so a record is complete once
 * built.
 */
#include "hardware/driver/signalpath/NodeRecords.h"

#include "hardware/driver/protocol/ByteOrder.h"

using DeviceBytes::WriteBE16;
using DeviceBytes::WriteBE32;

CouplingType::CouplingType(bool ac, Grounding grounding) : m_bytes{uint8_t(ac ? 1 : 0), uint8_t(grounding)} {}

FilterState::FilterState(bool on, uint32_t hertz)
{
    m_bytes[0] = on ? 1 : 0;
    m_bytes[1] = 0;
    WriteBE32(m_bytes.data() + 2, hertz);
}

ThreshSpec::ThreshSpec(int16_t level, int16_t hysteresis, int16_t baselineRate)
{
    WriteBE16(m_bytes.data(), static_cast<uint16_t>(level));
    WriteBE16(m_bytes.data() + 2, static_cast<uint16_t>(hysteresis));
    WriteBE16(m_bytes.data() + 4, static_cast<uint16_t>(baselineRate));
}

SampleStream SampleStream::FromSource(uint16_t output, uint16_t sourceInstance)
{
    std::vector<uint8_t> bytes(6, 0);
    WriteBE16(bytes.data(), output);
    bytes[2] = 1;
    WriteBE16(bytes.data() + 4, sourceInstance);
    return SampleStream(std::move(bytes));
}

// Eight bytes: output, kind 2, a zero, the index, the value and a zero. Output 1, index 2 and
// value 5 give 00 01 02 00 00 02 05 00.
SampleStream SampleStream::FromValue(uint16_t output, uint16_t outputIndex, uint8_t value)
{
    std::vector<uint8_t> bytes(8, 0);
    WriteBE16(bytes.data(), output);
    bytes[2] = 2;
    WriteBE16(bytes.data() + 4, outputIndex);
    bytes[6] = value;
    return SampleStream(std::move(bytes));
}

// Arbitrary real-time event records and unit limits into the record's checks: every record
// is answered S_OK or one of the record's errors, no byte past the record is read, and an
// accepted record's message keeps to the unit's ranges.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/unit/DXGlobalsS.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool IsRecordResult(HRESULT result)
{
    const auto code = static_cast<uint32_t>(result);
    return result == S_OK || (code >= 0xA0040000u && code <= 0xA0040010u);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Six bytes of limits (outputs, output lines, inputs, input lines, two periods in
    // hundredths of a second), then the record, as long as it comes.
    if (size < 6)
        return 0;
    RealTimeEventLimits limits;
    limits.analogOutputs = data[0] % 17;
    limits.digitalOutputLines = data[1] % 17;
    limits.analogInputs = data[2] % 17;
    limits.digitalInputLines = data[3] % 17;
    limits.firstPeriod = data[4] / 100.0;
    limits.secondPeriod = data[5] / 100.0;
    // The record in memory of its own, so that a read past it is seen.
    std::vector<uint8_t> record(data + 6, data + size);
    RealTimeEventBlock block;
    const bool startFails = size > 6 && (data[6] & 0x80);
    const HRESULT result = CheckRealTimeEventRecord(
        record, limits, [&] { return startFails ? UnitResults::kNoRealTimeEvents : S_OK; }, block);
    Require(IsRecordResult(result));
    if (result != S_OK)
        return 0;
    Require(record.size() >= RealTimeEventRecord::kSize);
    const int target = static_cast<int16_t>(DeviceBytes::ReadBE16(block.bytes.data() + 32));
    Require((target >= 1 && target <= limits.analogOutputs) || (target <= -1 && target >= -limits.digitalOutputLines));
    const int inUse = block.bytes[34];
    Require(inUse <= RealTimeEventRecord::kEntryPlaces);
    if (inUse == 0)
        return 0;
    for (size_t k = 0; k < 4; ++k) {
        const int source = static_cast<int8_t>(block.bytes[8 * k]);
        Require(source == 0 || (source >= 1 && source <= limits.analogInputs) ||
                (source <= -1 && source >= -limits.digitalInputLines));
        if (source >= 1) {
            const int level = static_cast<int16_t>(DeviceBytes::ReadBE16(block.bytes.data() + 8 * k + 2));
            const int hysteresis = DeviceBytes::ReadBE16(block.bytes.data() + 8 * k + 4);
            Require(level >= -32767 && level <= 32767);
            Require(hysteresis <= 32767 && level - hysteresis >= -32767);
        }
    }
    Require(DeviceBytes::ReadBE32(block.bytes.data() + 44) <=
            static_cast<uint32_t>(std::trunc(limits.firstPeriod * 1000000.0)));
    Require(DeviceBytes::ReadBE32(block.bytes.data() + 48) <=
            static_cast<uint32_t>(std::trunc(limits.secondPeriod * 1000000.0)));
    return 0;
}

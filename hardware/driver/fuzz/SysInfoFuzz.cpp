// Arbitrary sSysInfo, sListOfInsts and sListOfClasses payloads for the start-up readers: each
// ends in a record whose texts stay in their fields, a list no longer than the payload holds,
// or the start-up error of a short record.
#include <algorithm>
#include <cstdint>
#include <span>

#include "hardware/driver/protocol/TorvelError.h"
#include "hardware/driver/unit/SystemInfo.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> payload(data, size);
    try {
        const SystemInfo info = ReadSystemInfoPayload(payload);
        Require(size >= SystemInfo::kRecordSize && info.record.size() == SystemInfo::kRecordSize);
        Require(info.cpuType.size() < SystemInfo::kCpuTypeEnd - SystemInfo::kCpuTypeField);
        Require(info.unitName.size() <= SystemInfo::kUnitNameLongest);
        Require(info.thirdText.size() <= SystemInfo::kThirdTextLongest);
    } catch (const TorvelError&) {
        Require(size < SystemInfo::kRecordSize);
    }
    Require(ReadInstanceList(payload).size() * 2 + 2 <= std::max<size_t>(size, 2));
    Require(ReadClassList(payload).size() * 4 + 2 <= std::max<size_t>(size, 2));
    Require(ReadDescendantList(payload).size() * 6 + 2 <= std::max<size_t>(size, 2));
    return 0;
}

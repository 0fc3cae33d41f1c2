/*
 * Turns the unit's big-endian start-up payloads into host values. The system record is copied, its
 * numbers are read from the copy while still in the unit's order, and only then are its words,
 * longs and counted texts converted in place. The lists share one template that reads a count and
 * then fixed-size items, bounded by the bytes received.
 */
#include "hardware/driver/unit/SystemInfo.h"

#include <algorithm>

#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/protocol/TorvelError.h"
#include "hardware/driver/resources/DriverTexts.h"

namespace {

constexpr UINT kNoSystemInfo = 19789;
// Byte offsets in the record of the fields to be swapped; a field listed twice would be swapped
// back.
constexpr size_t kWordsAt[] = {0, 2, 4, 6, 78, 84, 90, 96, 102};
constexpr size_t kLongsAt[] = {18, 22, 26};

void SwapWord(uint8_t* at) { std::swap(at[0], at[1]); }

void SwapLong(uint8_t* at)
{
    std::swap(at[0], at[3]);
    std::swap(at[1], at[2]);
}

// A counted string at its field: the length byte clipped to the field, the text moved down
// over it and terminated, so that it never runs into the next field.
std::string CountedText(std::vector<uint8_t>& record, size_t field, size_t longest)
{
    // A field needs longest + 1 bytes: the length byte's own place makes room for the terminator.
    // The bytes 3, 'a', 'b', 'c' become 'a', 'b', 'c', 0.
    const size_t length = std::min<size_t>(record[field], longest);
    std::string text(record.begin() + static_cast<std::ptrdiff_t>(field + 1),
                     record.begin() + static_cast<std::ptrdiff_t>(field + 1 + length));
    // A zero inside the stated length ends the text early, so the string and the record agree.
    text = text.substr(0, text.find('\0'));
    std::copy(text.begin(), text.end(), record.begin() + static_cast<std::ptrdiff_t>(field));
    record[field + text.size()] = 0;
    return text;
}

template <typename Item, typename Read>
std::vector<Item> CountedList(std::span<const uint8_t> payload, size_t itemSize, Read read)
{
    std::vector<Item> items;
    if (payload.size() < 2)
        return items;
    const size_t stated = DeviceBytes::ReadBE16(payload.data());
    // A partial last item is not counted: 9 bytes with 2-byte items hold 3, even if 5 are stated.
    const size_t present = (payload.size() - 2) / itemSize;
    for (size_t i = 0; i < std::min(stated, present); ++i)
        items.push_back(read(payload.data() + 2 + i * itemSize));
    return items;
}

} // namespace

SystemInfo ReadSystemInfoPayload(std::span<const uint8_t> payload)
{
    if (payload.size() < SystemInfo::kRecordSize)
        throw TorvelError(DriverText(kNoSystemInfo), 0);
    SystemInfo info;
    info.record.assign(payload.begin(), payload.begin() + SystemInfo::kRecordSize);
    std::vector<uint8_t>& record = info.record;
    info.romMajor = DeviceBytes::ReadBE16(record.data());
    info.romMinorWord = DeviceBytes::ReadBE16(record.data() + 2);
    // Must be read before the swaps below, which reverse these same four bytes at offset 22.
    info.totalMemory = uint32_t(record[22]) << 24 | uint32_t(record[23]) << 16 | uint32_t(record[24]) << 8 | record[25];
    for (size_t at : kWordsAt)
        SwapWord(record.data() + at);
    for (size_t at : kLongsAt)
        SwapLong(record.data() + at);
    // The longest text here is 18 - 8 - 1 = 9 characters.
    info.cpuType = CountedText(record, SystemInfo::kCpuTypeField, SystemInfo::kCpuTypeEnd - SystemInfo::kCpuTypeField - 1);
    info.unitName = CountedText(record, SystemInfo::kUnitNameField, SystemInfo::kUnitNameLongest);
    info.thirdText = CountedText(record, SystemInfo::kThirdTextField, SystemInfo::kThirdTextLongest);
    return info;
}

std::vector<uint16_t> ReadInstanceList(std::span<const uint8_t> payload)
{
    return CountedList<uint16_t>(payload, 2, [](const uint8_t* at) { return DeviceBytes::ReadBE16(at); });
}

std::vector<uint32_t> ReadClassList(std::span<const uint8_t> payload)
{
    return CountedList<uint32_t>(payload, 4, [](const uint8_t* at) {
        return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
    });
}

std::vector<ListedInstance> ReadDescendantList(std::span<const uint8_t> payload)
{
    return CountedList<ListedInstance>(payload, 6, [](const uint8_t* at) {
        return ListedInstance{DeviceBytes::ReadBE16(at),
                              uint32_t(at[2]) << 24 | uint32_t(at[3]) << 16 | uint32_t(at[4]) << 8 | at[5]};
    });
}

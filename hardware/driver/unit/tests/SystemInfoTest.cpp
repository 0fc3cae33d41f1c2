// The unit's own statements read with their counts and lengths checked.
#include "hardware/driver/unit/SystemInfo.h"

#include <gtest/gtest.h>

#include <cstring>

#include "hardware/driver/protocol/TorvelError.h"
#include "hardware/driver/resources/DriverTexts.h"

namespace {

// Builds a record as the unit sends it, high bytes first and each string behind its length byte.
// The name's length is a parameter of its own, so that a test can state more than the name holds.
std::vector<uint8_t> Record(const std::string& cpu, const std::string& name, uint8_t nameLength)
{
    std::vector<uint8_t> bytes(SystemInfo::kRecordSize, 0);
    bytes[0] = 0x01;
    bytes[1] = 0x02;
    bytes[3] = 0x31;
    // The full length is stated although at most nine characters are copied: "PPC403GCXYZ" states
    // 11.
    bytes[8] = static_cast<uint8_t>(cpu.size());
    std::memcpy(bytes.data() + 9, cpu.data(), std::min<size_t>(cpu.size(), 9));
    bytes[22] = 0x00;
    // The four bytes 00 80 00 00 are the total memory, 0x800000 or 8 MB.
    bytes[23] = 0x80;
    bytes[24] = 0x00;
    bytes[25] = 0x00;
    bytes[30] = nameLength;
    std::memcpy(bytes.data() + 31, name.data(), std::min<size_t>(name.size(), 60));
    return bytes;
}

TEST(SystemInfoPayload, TheRecordIsConvertedWithItsStringsInTheirFields)
{
    const SystemInfo info = ReadSystemInfoPayload(Record("PPC403GCX", "Dravex 16", 9));
    EXPECT_EQ(info.romMajor, 0x0102);
    EXPECT_EQ(info.romMinorWord, 0x31);
    EXPECT_EQ(info.cpuType, "PPC403GCX");
    EXPECT_EQ(info.unitName, "Dravex 16");
    EXPECT_EQ(info.totalMemory, 0x800000u);
    EXPECT_FALSE(info.IsOlderUnit());
    EXPECT_EQ(info.record[0], 0x02); // host order
    // The converted name starts at byte 30, where the length byte was, and ends with a zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.record.data() + 30)), "Dravex 16");
    EXPECT_TRUE(ReadSystemInfoPayload(Record("MC68340", "Old", 3)).IsOlderUnit());
}

// The name's field takes 15 characters and the closing zero at byte 45, so a stated 200 is cut to
// 15. The processor's stated 11 is cut to 9.
TEST(SystemInfoPayload, StatedLengthsPastTheirFieldsAreClipped)
{
    const std::string longName(40, 'N');
    const SystemInfo info = ReadSystemInfoPayload(Record("PPC403GCXYZ", longName, 200));
    EXPECT_EQ(info.unitName, std::string(15, 'N'));
    EXPECT_EQ(info.cpuType, "PPC403GCX");
    EXPECT_EQ(info.record[30 + 15], 0);
}

TEST(SystemInfoPayload, AShortRecordIsAStartUpError)
{
    try {
        ReadSystemInfoPayload(std::vector<uint8_t>(103, 0));
        ADD_FAILURE() << "a short record was taken";
    } catch (const TorvelError& error) {
        EXPECT_EQ(error.Text().ToU16String(), DriverText(19789).ToU16String());
    }
}

TEST(SystemInfoPayload, ListsTakeNoMoreThanThePayloadHolds)
{
    EXPECT_EQ(ReadInstanceList(std::vector<uint8_t>{0, 2, 1, 0, 1, 1}), (std::vector<uint16_t>{0x100, 0x101}));
    // Nine entries are stated but three bytes follow: one whole entry is taken and the odd byte is
    // dropped. The class list below does the same with four-byte codes.
    EXPECT_EQ(ReadInstanceList(std::vector<uint8_t>{0, 9, 1, 0, 1}), (std::vector<uint16_t>{0x100}));
    EXPECT_TRUE(ReadInstanceList(std::vector<uint8_t>{0}).empty());
    EXPECT_EQ(ReadClassList(std::vector<uint8_t>{0, 5, 'T', 'I', 'n', 't', 'T'}), (std::vector<uint32_t>{0x54496E74}));
}

} // namespace

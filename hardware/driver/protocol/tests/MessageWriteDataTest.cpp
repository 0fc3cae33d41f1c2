/*
 * Compares the payload records for the unit with the bytes they must have on the wire. A record is
 * built from host values, and BytesOf copies its Data and Size for the comparison; numbers come
 * out big-endian and four-character codes in reading order. The instance list goes the other way:
 * it is built from a reply's payload and has to refuse one that is shorter than its own count
 * claims.
 */
#include "hardware/driver/protocol/MessageWriteData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/resfile/ResourceSource.h"
#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/protocol/MessageBlock.h"
#include "hardware/unit/SError.h"

namespace {

std::vector<uint8_t> BytesOf(const MessageWriteData& record)
{
    return std::vector<uint8_t>(record.Data(), record.Data() + record.Size());
}

MessageBlock ReplyWith(const std::vector<uint8_t>& payload)
{
    MessageBlock block;
    EXPECT_TRUE(block.Reserve(static_cast<int32_t>(payload.size()), false));
    std::copy(payload.begin(), payload.end(), block.Payload());
    block.SetSelector(6002);
    return block;
}

} // namespace

TEST(MessageWriteData, Fixed32ScalesBy65535AndTruncatesTowardZero)
{
    struct Case {
        double value;
        std::vector<uint8_t> bytes;
    };
    // The bytes fit value * 65535 + 0.5 with the fraction dropped. 0.25 gives 16383.75, then
    // 16384.25, so 0x4000; -0.5 gives -32767.5, then -32767, so 0xFFFF8001.
    const Case cases[] = {
        {0.25, {0x00, 0x00, 0x40, 0x00}},
        {2.0, {0x00, 0x01, 0xFF, 0xFE}},
        {-0.5, {0xFF, 0xFF, 0x80, 0x01}},
        {1.0, {0x00, 0x00, 0xFF, 0xFF}},
        {0.5, {0x00, 0x00, 0x80, 0x00}},
        {0.0, {0x00, 0x00, 0x00, 0x00}},
        {1e12, {0x7F, 0xFF, 0xFF, 0xFF}}, // beyond the range: its end
        {-1e12, {0x80, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BytesOf(Fixed32(c.value)), c.bytes) << c.value;
}

TEST(MessageWriteData, ChannelListsPutValueCountAndChannelsBigEndian)
{
    LongAndChanList list(0x01020304);
    EXPECT_EQ(BytesOf(list), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0}));
    ASSERT_TRUE(list.AddChannel(3));
    ASSERT_TRUE(list.AddChannel(17));
    EXPECT_EQ(BytesOf(list), (std::vector<uint8_t>{1, 2, 3, 4, 0, 2, 0, 3, 0, 0x11}));

    // Built from a channel list, the pairs repeat its one value behind each channel. SetAllValues
    // changes the pairs present at the time, so the pair added after it keeps its own 5.
    ChanLongPairList pairs(list);
    EXPECT_EQ(BytesOf(pairs), (std::vector<uint8_t>{0, 2, 0, 3, 1, 2, 3, 4, 0, 0x11, 1, 2, 3, 4}));
    pairs.SetAllValues(-2);
    ASSERT_TRUE(pairs.AddPair(0x0102, 5));
    EXPECT_EQ(BytesOf(pairs), (std::vector<uint8_t>{0, 3, 0, 3, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0x11, 0xFF, 0xFF, 0xFF,
                                                    0xFE, 1, 2, 0, 0, 0, 5}));

    // A second list without channels is left out altogether, its value 7 included.
    LongAndChanList empty(7);
    const DualLongAndChanList firstOnly(list, empty);
    EXPECT_EQ(BytesOf(firstOnly), BytesOf(list));
    const DualLongAndChanList both(list, list);
    std::vector<uint8_t> twice = BytesOf(list);
    twice.insert(twice.end(), twice.begin(), twice.end());
    EXPECT_EQ(BytesOf(both), twice);
}

TEST(MessageWriteData, FullListsRefuseMore)
{
    LongAndChanList list(0);
    ChanLongPairList pairs;
    for (int i = 0; i < 32; ++i) {
        ASSERT_TRUE(list.AddChannel(uint16_t(i)));
        ASSERT_TRUE(pairs.AddPair(uint16_t(i), i));
    }
    EXPECT_FALSE(list.AddChannel(32));
    EXPECT_FALSE(pairs.AddPair(32, 32));
    // A list takes 32 channels. That makes 4 + 2 + 32 * 2 = 70 bytes, 2 + 32 * 6 = 194 for the
    // pairs, and 2 * 70 = 140 for two full lists.
    EXPECT_EQ(list.Size(), 6u + 64u);
    EXPECT_EQ(pairs.Size(), 2u + 6u * 32u);
    const DualLongAndChanList both(list, list);
    EXPECT_EQ(both.Size(), 140u);
}

TEST(MessageWriteData, FourCharacterCodesTravelInReadingOrder)
{
    const uint32_t code = FourCC("Clss");
    uint8_t memory[4];
    std::memcpy(memory, &code, 4);
    EXPECT_EQ(std::vector<uint8_t>(memory, memory + 4), (std::vector<uint8_t>{'C', 'l', 's', 's'}));
    // The first character sits in the lowest byte ('T' is 0x54), so in little-endian memory the
    // code already reads in order and is not swapped for the wire.
    static_assert(FourCC("TCon") == 0x6E6F4354);

    EXPECT_EQ(BytesOf(TwoDescriptorEnums(FourCC("USB "), FourCC("uFsZ"))),
              (std::vector<uint8_t>{'U', 'S', 'B', ' ', 'u', 'F', 's', 'Z'}));
}

TEST(MessageWriteData, SmallRecordsHaveTheirWireBytes)
{
    EXPECT_EQ(BytesOf(TwoInt(0xFFFF, 1)), (std::vector<uint8_t>{0xFF, 0xFF, 0x00, 0x01}));

    std::vector<uint8_t> log(24, 0);
    for (int i = 4; i < 8; ++i)
        log[size_t(i)] = 0xFF;
    log[8] = 0x29;
    log[9] = 0x69;
    EXPECT_EQ(BytesOf(BlueLogControl(0, 0xFFFFFFFF, 10601, 0)), log);

    const uint8_t image[] = {1, 2, 3};
    EXPECT_EQ(BytesOf(DataBlock(image, 3)), (std::vector<uint8_t>{1, 2, 3}));
    ResourceRecord record;
    record.data = {9, 8};
    EXPECT_EQ(BytesOf(ResourceWrapper(record)), record.data);
    // The record takes a bare pointer, so the caller has to provide all 52 bytes.
    std::vector<uint8_t> block(52, 0x5A);
    EXPECT_EQ(BytesOf(RTDigitalOutSetMessage(block.data())), block);
}

TEST(MessageWriteData, InstanceListKeepsIdsAndCodesAsReceived)
{
    // A count word, then six bytes for each entry: the id as a big-endian word and the class code.
    // Id converts to host order, while the code keeps its byte order and so compares with FourCC.
    const std::vector<uint8_t> payload = {0, 2, 0x01, 0x02, 'T', 'C', 'o', 'n', 0x00, 0x09, 'T', 'I', 'n', 'S'};
    const InstanceList list(ReplyWith(payload));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(BytesOf(list), payload);
    EXPECT_EQ(list.Id(0), 0x0102);
    EXPECT_EQ(list.ClassCode(0), FourCC("TCon"));
    EXPECT_EQ(list.ClassCode(1), FourCC("TInS"));

    // Extra bytes after the stated entries are not part of the list.
    std::vector<uint8_t> longer = payload;
    longer.push_back(0);
    longer.push_back(0);
    EXPECT_EQ(BytesOf(InstanceList(ReplyWith(longer))), payload);
}

TEST(MessageWriteData, InstanceListRefusesACountBeyondThePayload)
{
    // An empty payload has no count. A count of 3 needs 2 + 3 * 6 = 20 bytes where 8 are there,
    // and 0xFFFF needs far more than its own two.
    const std::vector<std::vector<uint8_t>> damaged = {
        {},
        {0, 3, 0, 1, 'T', 'C', 'o', 'n'},
        {0xFF, 0xFF},
    };
    for (const auto& payload : damaged) {
        try {
            InstanceList list(ReplyWith(payload));
            ADD_FAILURE() << "accepted " << payload.size() << " bytes";
        } catch (const SError& error) {
            EXPECT_EQ(error.Code(), SError::CommsError);
        }
    }
}

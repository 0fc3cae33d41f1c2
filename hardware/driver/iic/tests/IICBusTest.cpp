// The bus payloads byte for byte, and the bus's slot keeping against a recorded unit.
#include "hardware/driver/iic/IICBus.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks each layout in full, including the zero byte that pads an odd payload. The write has a
// 6-byte head and 3 data bytes, so its payload is 9 and its size 10.
TEST(IICMessages, EachOperationHasItsLayoutAndAnEvenSize)
{
    struct Case {
        IICMessage message;
        std::vector<uint8_t> start;
        uint32_t payload;
        uint32_t size;
    };
    const uint8_t three[3] = {7, 8, 9};
    const Case cases[] = {
        {IICMessage::Deselect(), {0, 0}, 2, 2},
        {IICMessage::Select(0x0102), {1, 0, 1, 2}, 4, 4},
        {IICMessage::Read(112, 300), {2, 0, 0, 112, 0x01, 0x2C}, 6, 6},
        {IICMessage::Write(0x10, three, 3), {3, 0, 0, 0x10, 0, 3, 7, 8, 9, 0}, 9, 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.message.PayloadSize(), c.payload);
        EXPECT_EQ(c.message.Size(), c.size);
        EXPECT_EQ(std::vector<uint8_t>(c.message.Data(), c.message.Data() + c.start.size()), c.start);
    }
}

// Both forms start with the device byte and the offset. A write then carries its data, 2 + 3 = 5
// bytes padded to 6, while a read carries a two-byte count, high byte first, and needs no padding.
TEST(IICMessages, MemoryAccessFormsTheDeviceByteFromTheNumber)
{
    EXPECT_EQ(IICEEMessage::DeviceByte(0x53), 0x56); // (0x53 * 2) & 0x0F = 6, with 0x50
    // The upper half of 0x07 is 0, so only the doubled lower half is left: 7 * 2 = 14 = 0x0E.
    EXPECT_EQ(IICEEMessage::DeviceByte(0x07), 0x0E);
    const uint8_t data[3] = {1, 2, 3};
    const IICEEMessage write = IICEEMessage::Write(0x53, 0x20, data, 3);
    EXPECT_EQ(write.PayloadSize(), 5u);
    EXPECT_EQ(write.Size(), 6u);
    EXPECT_EQ(std::vector<uint8_t>(write.Data(), write.Data() + 6), (std::vector<uint8_t>{0x56, 0x20, 1, 2, 3, 0}));
    const IICEEMessage read = IICEEMessage::Read(0x53, 0x20, 0x0123);
    EXPECT_EQ(read.Size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(read.Data(), read.Data() + 4), (std::vector<uint8_t>{0x56, 0x20, 0x01, 0x23}));
}

// A unit that records every transaction and answers reads with 0x40 + the byte's index.
class RecordedBus : public testing::Test {
protected:
    // Both callbacks capture the fixture and use members declared after the bus, so they may run
    // only while the whole fixture exists.
    IICBus bus{[this](IICMessage& message) {
                   // Recorded before the failure check, so a refused message still shows up in the
                   // list.
                   sent.push_back(std::vector<uint8_t>(message.Data(), message.Data() + message.Size()));
                   if (failing)
                       return false;
                   // Fills exactly the count the message asks for, which lets a test tell the
                   // bytes apart: index 3 reads as 0x43.
                   if (message.Op() == IICMessage::kRead)
                       for (uint16_t i = 0; i < message.Count(); ++i)
                           message.DataArea()[i] = static_cast<uint8_t>(0x40 + i);
                   return true;
               },
               [this] {
                   ++podChecks;
                   return podsUsable;
               }};
    std::vector<std::vector<uint8_t>> sent;
    bool failing = false;
    bool podsUsable = true;
    int podChecks = 0;

    // Reduces each recorded message to its first byte, the operation: 0 deselects, 1 selects, 2
    // reads and 3 writes.
    std::vector<uint8_t> Ops() const
    {
        std::vector<uint8_t> ops;
        for (const auto& message : sent)
            ops.push_back(message[0]);
        return ops;
    }
};

TEST_F(RecordedBus, ASlotIsSelectedOnlyWhenAnotherIsNamed)
{
    uint8_t value = 0;
    EXPECT_TRUE(bus.IICReadByte(2, 0, value));
    EXPECT_EQ(value, 0x40);
    EXPECT_TRUE(bus.IICReadByte(2, 1, value));
    EXPECT_TRUE(bus.IICReadByte(3, 0, value));
    // Slot 2 is selected once for two reads, then slot 3 needs a select of its own.
    EXPECT_EQ(Ops(), (std::vector<uint8_t>{1, 2, 2, 1, 2}));
    EXPECT_EQ(sent[3], (std::vector<uint8_t>{1, 0, 0, 3}));
    EXPECT_EQ(bus.SelectedSlot(), 3);
}

TEST_F(RecordedBus, TheByteOperationsRefuseThePodMemoryAddressTheTransfersDoNot)
{
    uint8_t value = 0;
    EXPECT_FALSE(bus.IICWriteByte(1, 0xA0, 5));
    EXPECT_FALSE(bus.IICReadByte(1, 0xA0, value));
    // The refusal comes before the slot is selected, so not even a select goes out.
    EXPECT_TRUE(sent.empty());
    uint8_t buffer[4] = {};
    EXPECT_TRUE(bus.IICRead(1, 0xA0, buffer, 4));
    EXPECT_EQ(Ops(), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(buffer[3], 0x43);
}

TEST_F(RecordedBus, AWriteCarriesItsBytesAndReleasingDeselectsOnce)
{
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    EXPECT_TRUE(bus.IICWrite(4, 0x38, five, 5));
    ASSERT_EQ(sent.size(), 2u);
    // The head holds the address in bytes 2-3 and the count in bytes 4-5. With 5 data bytes the
    // payload is 11, so one zero byte makes it 12.
    EXPECT_EQ(sent[1], (std::vector<uint8_t>{3, 0, 0, 0x38, 0, 5, 1, 2, 3, 4, 5, 0}));
    bus.ReleaseIICSlot();
    // No slot is held any more, so this second call sends nothing.
    bus.ReleaseIICSlot();
    EXPECT_EQ(Ops(), (std::vector<uint8_t>{1, 3, 0}));
    EXPECT_EQ(bus.SelectedSlot(), IICBus::kNoSlot);
}

TEST_F(RecordedBus, AFailedSelectOrReleaseKeepsTheSlotItHad)
{
    uint8_t value = 0;
    ASSERT_TRUE(bus.IICReadByte(2, 0, value));
    // From here the unit refuses every message, first the select of slot 5 and then the deselect.
    // The bus must go on naming slot 2, since that is the last slot the unit confirmed.
    failing = true;
    EXPECT_FALSE(bus.IICReadByte(5, 0, value));
    EXPECT_EQ(bus.SelectedSlot(), 2);
    bus.ReleaseIICSlot();
    EXPECT_EQ(bus.SelectedSlot(), 2);
    failing = false;
    EXPECT_TRUE(bus.IICReadByte(2, 0, value));
    EXPECT_EQ(sent.back()[0], IICMessage::kRead);
}

TEST_F(RecordedBus, TransfersAskWhetherPodsAreUsableFirst)
{
    podsUsable = false;
    uint8_t buffer[2] = {};
    EXPECT_FALSE(bus.IICRead(1, 0x50, buffer, 2));
    EXPECT_FALSE(bus.IICWrite(1, 0x50, buffer, 2));
    // One question for each transfer, asked before any message is sent.
    EXPECT_EQ(podChecks, 2);
    EXPECT_TRUE(sent.empty());
    uint8_t value = 0;
    EXPECT_TRUE(bus.IICReadByte(1, 0x50, value)); // the byte operations do not ask
    EXPECT_EQ(podChecks, 2);
}

// The unit counts bytes in one byte: a 256-byte transfer would move nothing and answer success.
TEST_F(RecordedBus, CountsTheUnitCannotCarryAreRefusedWithoutAMessage)
{
    std::vector<uint8_t> bytes(256, 1);
    EXPECT_FALSE(bus.IICWrite(1, 0x50, bytes.data(), 256));
    EXPECT_FALSE(bus.IICRead(1, 0x50, bytes.data(), 256));
    EXPECT_FALSE(bus.IICRead(1, 0x50, bytes.data(), -1));
    EXPECT_TRUE(sent.empty());
    // 255 is the largest count accepted. The payload is 6 + 255 = 261 bytes, which is odd, so the
    // message has 262.
    EXPECT_TRUE(bus.IICWrite(1, 0x50, bytes.data(), 255));
    EXPECT_EQ(sent.back().size(), 6u + 255u + 1u);
    EXPECT_EQ(sent.back()[5], 255);
}

// Slot 254 is the highest one accepted; -1, 255 and 256 are turned down without a message.
TEST_F(RecordedBus, SlotsTheUnitCannotNameAreRefused)
{
    EXPECT_FALSE(bus.SelectIICSlot(255));
    EXPECT_FALSE(bus.SelectIICSlot(-1));
    EXPECT_FALSE(bus.SelectIICSlot(256));
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(bus.SelectIICSlot(254));
}

TEST_F(RecordedBus, TheFarewellTellsEveryFrontEndAndPodSlotThenReleases)
{
    // The first list names front-end slots directly. In the second the index is the slot and -1
    // marks one to leave out, so 2 at index 1 and 0 at index 3 reach slots 1 and 3. Front ends get
    // 0xFF at address 0, pods at address 112. Slot 3 is selected twice because others were
    // selected in between.
    WriteAddOnFarewell(bus, {3, 5}, {-1, 2, -1, 0});
    const std::vector<std::vector<uint8_t>> expected = {
        {1, 0, 0, 3}, {3, 0, 0, 0, 0, 1, 0xFF, 0}, {1, 0, 0, 5}, {3, 0, 0, 0, 0, 1, 0xFF, 0},
        {1, 0, 0, 1}, {3, 0, 0, 112, 0, 1, 0xFF, 0}, {1, 0, 0, 3}, {3, 0, 0, 112, 0, 1, 0xFF, 0},
        {0, 0}};
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(bus.SelectedSlot(), IICBus::kNoSlot);
}

} // namespace

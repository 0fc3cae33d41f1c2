/*
 * Checks the message container on its own, without a link or a unit. A block is one buffer with a
 * ten-byte prefix of five words (next size, target, sender, payload length, selector) and the
 * payload behind it. The header is held in host order and the payload big-endian, so the cases
 * fill a block by hand or from wire bytes and read both parts back. Cases that read an error code
 * put a fake clock in place first, because a new code makes the block pause.
 */
#include "hardware/driver/protocol/MessageBlock.h"

#include <gtest/gtest.h>

#include <vector>

#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/unit/SError.h"

namespace {

// A reply as a link leaves it: host-order header, big-endian payload.
void FillReply(MessageBlock& block, uint16_t selector, const std::vector<uint8_t>& payload)
{
    // Reserve without keeping clears the header, so it has to come before the setters. Filling a
    // block does not mark it as received; SetReplyPresent does that.
    ASSERT_TRUE(block.Reserve(static_cast<int32_t>(payload.size()), false));
    block.SetTarget(3);
    block.SetSender(7);
    block.SetSelector(selector);
    std::copy(payload.begin(), payload.end(), block.Payload());
    block.SetReplyPresent(true);
}

// Gives the capacity of a copy, which is not that of its source: the copy moves up to the next
// size at a payload ten bytes smaller than Reserve does.
int32_t CopiedCapacity(int32_t payload)
{
    MessageBlock block;
    EXPECT_TRUE(block.Reserve(payload, false));
    return MessageBlock(block).Capacity();
}

} // namespace

TEST(MessageBlock, FreshBlockHasItsDefaults)
{
    MessageBlock block;
    EXPECT_EQ(block.Capacity(), 32);
    EXPECT_EQ(block.PayloadLength(), 0);
    EXPECT_EQ(block.TraceNumber(), -1);
    EXPECT_EQ(block.LastDeviceError(), -3503);
    EXPECT_FALSE(block.ReplyPresent());
    for (int i = 0; i < MessageBlock::kPrefixSize; ++i)
        EXPECT_EQ(block.Buffer()[i], 0) << i;
}

TEST(MessageBlock, ReservationsGrowToTheNextMultipleOf32AndNeverShrink)
{
    struct Step {
        int32_t payload;
        int32_t capacity;
    };
    // The prefix counts towards the capacity, which stays above the sum: 21 + 10 = 31 fits 32, but
    // 22 + 10 = 32 already takes 64. Later steps of a run use the same block, so a smaller payload
    // keeps the 96 reached before.
    const std::vector<std::vector<Step>> runs = {
        {{21, 32}},
        {{22, 64}},
        {{53, 64}},
        {{54, 96}, {4, 96}},
        {{53, 64}, {54, 96}, {0, 96}},
    };
    for (const auto& run : runs) {
        MessageBlock block;
        for (const Step& step : run) {
            ASSERT_TRUE(block.Reserve(step.payload, false));
            EXPECT_EQ(block.Capacity(), step.capacity) << step.payload;
            EXPECT_EQ(block.PayloadLength(), step.payload);
        }
    }
    EXPECT_EQ(CopiedCapacity(11), 32);
    EXPECT_EQ(CopiedCapacity(12), 64);
}

TEST(MessageBlock, ReserveKeepsTheMessageOnlyWhenAsked)
{
    for (bool keep : {true, false}) {
        MessageBlock block;
        FillReply(block, 6005, {1, 2, 3, 4});
        // 100 + 10 bytes need the next multiple of 32, which is 128. The length becomes the new
        // 100 either way; without keeping, the selector is back to 0.
        ASSERT_TRUE(block.Reserve(100, keep));
        EXPECT_EQ(block.Capacity(), 128);
        EXPECT_EQ(block.PayloadLength(), 100);
        EXPECT_EQ(block.Selector(), keep ? 6005 : 0);
        if (keep) {
            EXPECT_EQ(block.ReadLong(0), 0x01020304);
        }
    }
    MessageBlock block;
    EXPECT_FALSE(block.Reserve(0x10000, false)); // no header can state it
    EXPECT_FALSE(block.Reserve(-1, false));
}

TEST(MessageBlock, ReservePayloadMakesTheLengthEven)
{
    MessageBlock block;
    ASSERT_TRUE(block.ReservePayload(7));
    EXPECT_EQ(block.PayloadLength(), 8);
    EXPECT_EQ(block.Capacity(), 32);
    ASSERT_TRUE(block.ReservePayload(23));
    EXPECT_EQ(block.PayloadLength(), 24);
    EXPECT_EQ(block.Capacity(), 64);
}

TEST(MessageBlock, ResetClearsReplyAndDeviceError)
{
    FakeDriverClock clock;
    MessageBlock block;
    // 0xF818 read as a signed word is -2024. Reset then leaves the stored error at 0, while a
    // block that was just created starts with -3503.
    FillReply(block, 1, {0xF8, 0x18});
    EXPECT_EQ(block.DeviceError(), -2024);
    block.Reset();
    EXPECT_EQ(block.PayloadLength(), 0);
    EXPECT_FALSE(block.ReplyPresent());
    EXPECT_EQ(block.LastDeviceError(), 0);
}

TEST(MessageBlock, CopiesTakeTheMessageAndTraceNumber)
{
    MessageBlock source;
    FillReply(source, 6019, {9, 8, 7});
    source.SetTraceNumber(12);
    source.SetNextSize(40);

    MessageBlock copy(source);
    EXPECT_EQ(copy.LastDeviceError(), -3503);
    MessageBlock target;
    target.CopyFrom(source);
    for (const MessageBlock* block : {&copy, &target}) {
        EXPECT_EQ(block->TraceNumber(), 12);
        EXPECT_EQ(block->NextSize(), 40);
        EXPECT_EQ(block->Target(), 3);
        EXPECT_EQ(block->Sender(), 7);
        EXPECT_EQ(block->Selector(), 6019);
        EXPECT_EQ(block->PayloadLength(), 3);
        EXPECT_EQ(block->Payload()[2], 7);
    }

    // The 301 bytes are more than the target holds, so CopyFrom has to enlarge its buffer first.
    // The odd length is copied as it is.
    MessageBlock big;
    FillReply(big, 10601, std::vector<uint8_t>(301, 5));
    target.CopyFrom(big);
    EXPECT_GE(target.Capacity(), 302 + 10);
    EXPECT_EQ(target.PayloadLength(), 301);
    EXPECT_EQ(target.Payload()[300], 5);
}

TEST(MessageBlock, FromWireConvertsTheHeaderAndKeepsThePayloadBigEndian)
{
    // The wire form starts at the target, without a next-size word, so FromWire sets that one to
    // 0xFFFF. The selector 0x1775 is 6005.
    const std::vector<uint8_t> wire = {0x00, 0x01, 0x00, 0x22, 0x00, 0x04, 0x17, 0x75, 0x12, 0x34, 0x56, 0x78};
    const auto block = MessageBlock::FromWire(wire);
    EXPECT_EQ(block->Target(), 1);
    EXPECT_EQ(block->Sender(), 0x22);
    EXPECT_EQ(block->PayloadLength(), 4);
    EXPECT_EQ(block->Selector(), 6005);
    EXPECT_EQ(block->NextSize(), 0xFFFF);
    EXPECT_TRUE(block->ReplyPresent());
    EXPECT_EQ(block->LastDeviceError(), 0);
    EXPECT_EQ(block->TraceNumber(), -1);
    EXPECT_EQ(block->Capacity(), 32);
    EXPECT_EQ(block->Payload()[0], 0x12);
    EXPECT_EQ(block->ReadLong(0), 0x12345678);
    // Four bytes from offset 2 would end at 6 in a payload of 4. Such a read gives 0 and does not
    // throw.
    EXPECT_EQ(block->ReadLong(2), 0); // beyond the payload

    const std::vector<uint8_t> none = {0, 1, 0, 2, 0xFF, 0xFF, 0, 0};
    EXPECT_EQ(MessageBlock::FromWire(none)->PayloadLength(), 0);
}

TEST(MessageBlock, FromWireRefusesALengthBeyondTheBytes)
{
    // No bytes at all, one byte less than the header's 8, and a stated length of 5 with 4 bytes
    // there.
    const std::vector<std::vector<uint8_t>> damaged = {
        {},
        {0, 1, 0, 2, 0, 0, 0},
        {0, 1, 0, 2, 0, 5, 0, 0, 1, 2, 3, 4},
    };
    for (const auto& wire : damaged) {
        try {
            MessageBlock::FromWire(wire);
            ADD_FAILURE() << "accepted " << wire.size() << " bytes";
        } catch (const SError& error) {
            EXPECT_EQ(error.Code(), SError::CommsError);
        }
    }
}

TEST(MessageBlock, SwapHeaderPutsTheWordsInWireOrderAndBack)
{
    MessageBlock block;
    FillReply(block, 0x1234, {0xAB, 0xCD});
    block.SetNextSize(0x0102);
    // The swap covers the five prefix words and leaves the payload alone. Applying it twice
    // restores the host order, and the header getters give usable values only in that state.
    block.SwapHeader();
    const std::vector<uint8_t> expected = {0x01, 0x02, 0x00, 0x03, 0x00, 0x07, 0x00, 0x02, 0x12, 0x34, 0xAB, 0xCD};
    EXPECT_EQ(std::vector<uint8_t>(block.Buffer(), block.Buffer() + 12), expected);
    block.SwapHeader();
    EXPECT_EQ(block.Selector(), 0x1234);
    EXPECT_EQ(block.NextSize(), 0x0102);
}

TEST(MessageBlock, RepliesAndDeviceErrors)
{
    FakeDriverClock clock;
    MessageBlock block;
    EXPECT_FALSE(block.HasReply(6005)); // nothing received

    FillReply(block, 1, {0xF8, 0x2C}); // sError, -2004
    EXPECT_FALSE(block.HasReply(6005));
    EXPECT_EQ(block.LastDeviceError(), -2004);
    // A code that differs from the stored one costs a pause of 10 ms when it is read, and the fake
    // clock records it.
    EXPECT_EQ(clock.Sleeps(), std::vector<uint32_t>{10});
    EXPECT_EQ(block.DeviceError(), -2004);
    EXPECT_EQ(clock.Sleeps().size(), 1u); // the same code again: no pause
    EXPECT_TRUE(block.HasReply(1));

    FillReply(block, 6005, {});
    EXPECT_TRUE(block.HasReply(6005));
    EXPECT_EQ(block.DeviceError(), -2004); // another selector: the stored one
    // Under selectors 0 and 2 the payload is not taken as an error code, so the same two bytes
    // that meant -2004 above give 0.
    for (uint16_t quiet : {0, 2}) {
        FillReply(block, quiet, {0xF8, 0x2C});
        EXPECT_EQ(block.DeviceError(), 0);
    }

    FillReply(block, 1, {}); // an sError that lost its code is no success
    EXPECT_EQ(block.DeviceError(), MessageBlock::kNoDeviceError);
}

/*
 * Checks the line that DeviceMessageTrace writes for a message: time, selector name, header
 * fields, then a detail decoded from the payload. Trace builds a block from a TracedMessage and
 * returns the whole line; Detail keeps only what follows the length, so the table of cases can
 * state just that part. Each test first creates a FakeDriverClock, so that the time does not come
 * from a running clock.
 */
#include "hardware/driver/protocol/DeviceMessageTrace.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "base/text/MemStreamBuf.h"
#include "hardware/driver/protocol/MessageBlock.h"
#include "hardware/driver/testing/FakeDriverClock.h"

namespace {

struct TracedMessage {
    uint16_t selector;
    std::vector<uint8_t> payload;
    // At -1 the line shows no trace number.
    int32_t traceNumber = -1;
    uint16_t length = 0; // a length other than the payload's, when not 0
};

std::u16string Trace(const TracedMessage& message)
{
    MessageBlock block;
    EXPECT_TRUE(block.Reserve(static_cast<int32_t>(message.payload.size()), false));
    std::copy(message.payload.begin(), message.payload.end(), block.Payload());
    block.SetTarget(5);
    block.SetSender(2);
    block.SetSelector(message.selector);
    block.SetTraceNumber(message.traceNumber);
    // 0 leaves the block's length as Reserve made it, so a length of 0 cannot be forced this way.
    if (message.length)
        block.SetLength(message.length);
    Kel::OStringStream stream;
    // Keeps a locale's digit grouping and decimal comma out of the expected text.
    stream.ImbueClassic();
    DeviceMessageTrace(stream, block);
    return stream.str().ToU16String();
}

std::u16string Detail(const TracedMessage& message)
{
    const std::u16string line = Trace(message);
    const size_t length = line.find(u", length ");
    // The 9 is the size of ", length ". All digits after it are skipped, so a detail that began
    // with a digit would lose it.
    const size_t end = line.find_first_not_of(u"0123456789", length + 9);
    return end == std::u16string::npos ? std::u16string() : line.substr(end);
}

void ExpectDetail(uint16_t selector, std::vector<uint8_t> payload, const std::u16string& detail)
{
    EXPECT_EQ(Detail({selector, std::move(payload)}), detail) << selector;
}

} // namespace

TEST(DeviceMessageTrace, LineStartsWithTimeSelectorAndHeader)
{
    FakeDriverClock clock(DriverStartTime() + 12345);
    EXPECT_EQ(Trace({2202, {0, 0}}), u"@ 12.345 sIICDirect: Target 5, Sender 2, length 2 Deselect IIC devices");
    // The payload is read as a signed big-endian word, so FF FE is -2. In the next case the trace
    // number 0 is not shown either.
    EXPECT_EQ(Trace({2000, {0xFF, 0xFE}, 5}), u"@ 12.345 sSetTarget: Target 5, Sender 2, length 2 (#5): -2");
    EXPECT_EQ(Trace({2000, {0, 1}, 0}), u"@ 12.345 sSetTarget: Target 5, Sender 2, length 2: 1");
    EXPECT_EQ(Trace({7000, {}}), u"@ 12.345 unknown code 7000: Target 5, Sender 2, length 0. Unhandled message: code = 7000");
    // The length 0xFFFF marks no message and is traced as 0.
    EXPECT_EQ(Trace({6005, {}, -1, 0xFFFF}), u"@ 12.345 sSysInfo: Target 5, Sender 2, length 0");
}

TEST(DeviceMessageTrace, DetailsBySelector)
{
    FakeDriverClock clock;
    // One line a case: selector, payload, detail.
    ExpectDetail(1, {0xFF, 0x05}, u" : eNoSuchClass");
    // F7 FA is -2054 as a signed word, and the text is the one DeviceErrorNames gives for that
    // code.
    ExpectDetail(1, {0xF7, 0xFA}, u" Quantum size <=0, or >kMaxWordSamples");
    ExpectDetail(6027, {0x80, 0x00}, u": -32768");
    ExpectDetail(2100, {'T', 'C', 'o', 'n'}, u" 'TCon'");
    ExpectDetail(4101, {'T', 'I', 'n', 'S', 0, 0}, u" 'TInS'");
    ExpectDetail(2103, {0xFF, 0xFF, 0xFF, 0xFD}, u"sSetTimeout: -3");
    // The four-character code comes first in the payload and the 32-bit key after it, though the
    // text names the key first.
    ExpectDetail(2107, {'T', 'M', 's', 'g', 0, 0, 0x01, 0x00}, u" key 256 code 'TMsg'");
    ExpectDetail(2200, {3, 'B', 'o', 'x', 0}, u" \"Box\"");
    ExpectDetail(6028, {2, '4', '2'}, u" '42'");
    ExpectDetail(6026, {9, 'a', 'b', 'c'}, u" 'abc'"); // a count beyond the payload is cut
    ExpectDetail(2202, {0, 1, 0, 0x48}, u" Select IIC device 72");
    // The first word chooses the transaction, 2 for a read and 3 for a write; port and byte count
    // follow.
    ExpectDetail(2202, {0, 2, 0, 3, 0, 1}, u" Read 1 byte from port 3");
    ExpectDetail(2202, {0, 2, 0, 3, 0, 4}, u" Read 4 bytes from port 3");
    ExpectDetail(2202, {0, 3, 0, 1, 0, 2}, u" Write 2 bytes to port 1");
    ExpectDetail(2202, {0, 9}, u" Unresolved IIC transaction: 9");
    ExpectDetail(4012, {0xFF, 0xFF, 0xFF, 0xFF}, u": 4294967295");
    ExpectDetail(4107, {4, 16, 0, 8}, u" EEPROM at port 4 starting at 16 for 8 bytes");
    // Two of the ten bytes are the channel, which leaves eight for four samples of two bytes.
    ExpectDetail(10601, {0, 3, 0, 0, 0, 0, 0, 0, 0, 0}, u" 4 samples for channel 3");
    ExpectDetail(12000, {0, 2}, u". Sampling began for channel 2");
    ExpectDetail(12001, {0, 2}, u". Sampling ended for channel 2");
    ExpectDetail(2400, {0, 1}, u". Unexpanded message: code = 2400");
    ExpectDetail(2400, {}, u"");
    ExpectDetail(2101, {0, 1}, u"");
    ExpectDetail(3, {}, u". Unhandled message: code = 3");
    // Payloads too short for their detail show none.
    ExpectDetail(1, {}, u"");
    ExpectDetail(2202, {0, 2, 0, 3}, u"");
    ExpectDetail(4107, {4, 16}, u"");
}

TEST(DeviceMessageTrace, ALengthBeyondTheBufferReadsOnlyTheBuffer)
{
    FakeDriverClock clock;
    // The header claims 16384 bytes and the string 200. The length shown must be 22, what the
    // buffer can hold.
    const std::u16string line = Trace({2200, {200, 'a'}, -1, 0x4000});
    EXPECT_NE(line.find(u", length 22 \""), std::u16string::npos);
}

/*
 * Writes the trace text of one device message: the time since the driver started, the selector's
 * name, the addressing, the payload length and, for many selectors, a decoded piece of the
 * payload. DeviceMessageTrace writes the common part and hands the block to WriteDetail, which
 * picks a layout by selector. Payload bytes are read through TracedPayload, whose read methods
 * check no bounds, so each branch asks Has before it reads. A payload too short for its layout
 * loses the detail, not the common part.
 */
#include "hardware/driver/protocol/DeviceMessageTrace.h"

#include <algorithm>
#include <iomanip>
#include <initializer_list>

#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/protocol/DeviceNames.h"
#include "hardware/driver/protocol/DriverClock.h"
#include "hardware/driver/protocol/MessageBlock.h"

namespace {

// Selectors by the detail their trace line shows.
struct SelectorRange {
    // Both ends are inclusive; a single selector has first equal to last.
    uint16_t first;
    uint16_t last;
};

constexpr SelectorRange kSignedWordSelectors[] = {
    {2000, 2002}, {2102, 2102}, {4000, 4000}, {6003, 6004}, {6006, 6007}, {6010, 6010},
    {6012, 6014}, {6017, 6018}, {6027, 6027},
};
// The first four payload bytes of these are shown as characters in quotes.
constexpr SelectorRange kFourByteSelectors[] = {{2100, 2100}, {4015, 4015}, {4100, 4102}, {4104, 4104}};
// Known selectors whose payload is not decoded; the trace only notes the code when a payload is
// present. A selector in none of the tables or branches is reported as unhandled instead.
constexpr SelectorRange kUnexpandedSelectors[] = {
    {2101, 2101}, {2203, 2205}, {2207, 2207}, {2220, 2226}, {2228, 2228}, {2266, 2266}, {2300, 2305},
    {2350, 2350}, {2400, 2404}, {2500, 2509}, {2600, 2600}, {2700, 2700}, {2710, 2710}, {2715, 2715},
    {2720, 2720}, {2725, 2726}, {2731, 2735}, {2740, 2740}, {2750, 2751}, {2800, 2806}, {2900, 2904},
    {3000, 3000}, {3100, 3100}, {3150, 3151}, {3200, 3202}, {4001, 4008}, {4010, 4010}, {4040, 4040},
    {4080, 4080}, {4090, 4090}, {4103, 4103}, {4105, 4106}, {4200, 4203}, {4300, 4302}, {4400, 4401},
    {4410, 4410}, {4420, 4421}, {6000, 6002}, {6005, 6005}, {6008, 6009}, {6011, 6011}, {6015, 6015},
    {6019, 6019}, {6022, 6023}, {6025, 6025}, {6029, 6030}, {6100, 6107}, {6200, 6200}, {6202, 6202},
    {6300, 6301},
};

// Taking the array by reference lets N follow each table's length. The scan is linear, so the
// ranges need no sorting.
template <size_t N>
bool InRanges(const SelectorRange (&ranges)[N], uint16_t selector)
{
    return std::any_of(std::begin(ranges), std::end(ranges),
                       [selector](const SelectorRange& r) { return selector >= r.first && selector <= r.last; });
}

constexpr uint16_t kErrorSelector = 1;
constexpr uint16_t kSetTimeout = 2103;
constexpr uint16_t kNewClassKeyed = 2107;
constexpr uint16_t kSetBoxName = 2200;
constexpr uint16_t kIICDirect = 2202;
constexpr uint16_t kGetVersionKey = 4012;
constexpr uint16_t kReadEE = 4107;
constexpr uint16_t kSampleCost = 6020;
constexpr uint16_t kSignedWords = 10601;
constexpr uint16_t kSamplingBegan = 12000;
constexpr uint16_t kSamplingEnded = 12001;
constexpr uint16_t kNewClass = 2101;
// The payload of these starts with a count byte, followed by that many characters.
constexpr std::initializer_list<uint16_t> kCountedStringSelectors = {2200, 3333, 6026, 6028};

// The payload as far as the header's length and the buffer both reach.
class TracedPayload {
public:
    // Keeps a pointer, not a copy, so the object must not outlive the bytes of the block.
    explicit TracedPayload(const MessageBlock& block) : m_bytes(block.Payload()), m_length(block.PayloadLength()) {}

    // Counts from the start of the payload, not from an offset: reading a Long at offset 4 needs
    // Has(8).
    bool Has(int32_t n) const { return n <= m_length; }
    int32_t Length() const { return m_length; }
    uint8_t Byte(int32_t offset) const { return m_bytes[offset]; }
    uint16_t Word(int32_t offset) const { return DeviceBytes::ReadBE16(m_bytes + offset); }
    uint32_t Long(int32_t offset) const { return DeviceBytes::ReadBE32(m_bytes + offset); }

    // The bytes as characters of the narrow code page.
    void WriteChars(Kel::WOStream& stream, int32_t offset, int32_t count) const
    {
        for (int32_t i = 0; i < count; ++i)
            stream << static_cast<char16_t>(m_bytes[offset + i]);
    }

private:
    const uint8_t* m_bytes;
    int32_t m_length;
};

// The payload is a row of big-endian words: the operation, then the device or port, then the byte
// count. The words 2, 80, 1 give " Read 1 byte from port 80". The length needed grows with the
// operation, hence the separate checks.
void WriteIICOperation(Kel::WOStream& stream, const TracedPayload& payload)
{
    enum : uint16_t { kDeselect = 0, kSelect = 1, kRead = 2, kWrite = 3 };
    if (!payload.Has(2))
        return;
    const uint16_t operation = payload.Word(0);
    switch (operation) {
    case kDeselect:
        stream << u" Deselect IIC devices";
        return;
    case kSelect:
        if (payload.Has(4))
            stream << u" Select IIC device " << static_cast<unsigned>(payload.Word(2));
        return;
    case kRead:
    case kWrite: {
        if (!payload.Has(6))
            return;
        const unsigned count = payload.Word(4);
        stream << (operation == kRead ? u" Read " : u" Write ") << count << u" byte" << (count == 1 ? u" " : u"s ")
               << (operation == kRead ? u"from port " : u"to port ") << static_cast<unsigned>(payload.Word(2));
        return;
    }
    default:
        stream << u" Unresolved IIC transaction: " << static_cast<unsigned>(operation);
    }
}

void WriteDetail(Kel::WOStream& stream, const MessageBlock& block)
{
    const TracedPayload payload(block);
    const uint16_t selector = block.Selector();
    if (selector == kErrorSelector) {
        if (payload.Has(2)) {
            stream << u' ';
            // The word is read unsigned, so the cast is what turns 0xF829 into -2007 before the
            // name lookup.
            DeviceErrorNames(stream, static_cast<int16_t>(payload.Word(0)));
        }
    } else if (InRanges(kSignedWordSelectors, selector)) {
        if (payload.Has(2))
            stream << u": " << static_cast<int>(static_cast<int16_t>(payload.Word(0)));
    } else if (InRanges(kFourByteSelectors, selector)) {
        if (payload.Has(4)) {
            stream << u" '";
            payload.WriteChars(stream, 0, 4);
            stream << u"'";
        }
    } else if (selector == kSetTimeout) {
        if (payload.Has(4)) {
            DeviceSelectorNames(stream, selector);
            stream << u": " << static_cast<int>(static_cast<int32_t>(payload.Long(0)));
        }
    } else if (selector == kNewClassKeyed) {
        // The code comes first in the payload and the key after it, though the trace shows them
        // the other way round.
        if (payload.Has(8)) {
            stream << u" key " << static_cast<int>(static_cast<int32_t>(payload.Long(4))) << u" code '";
            payload.WriteChars(stream, 0, 4);
            stream << u"'";
        }
    } else if (std::find(kCountedStringSelectors.begin(), kCountedStringSelectors.end(), selector) !=
               kCountedStringSelectors.end()) {
        // An empty payload has no count byte to read, and the limit below would become -1. With
        // five bytes and a count of 9, the limit gives 4 characters.
        if (!payload.Has(1))
            return;
        // A count beyond the payload is cut to what arrived.
        const int32_t count = std::min<int32_t>(payload.Byte(0), payload.Length() - 1);
        const char16_t* quote = selector == kSetBoxName ? u"\"" : u"'";
        stream << u' ' << quote;
        payload.WriteChars(stream, 1, count);
        stream << quote;
    } else if (selector == kIICDirect) {
        WriteIICOperation(stream, payload);
    } else if (selector == kGetVersionKey || selector == kSampleCost) {
        if (payload.Has(4))
            stream << u": " << static_cast<unsigned>(payload.Long(0));
    } else if (selector == kReadEE) {
        // Byte 2 of the request is not shown; the length is taken from byte 3.
        if (payload.Has(4))
            stream << u" EEPROM at port " << static_cast<unsigned>(payload.Byte(0)) << u" starting at "
                   << static_cast<unsigned>(payload.Byte(1)) << u" for " << static_cast<unsigned>(payload.Byte(3))
                   << u" bytes";
    } else if (selector == kSignedWords) {
        // The first word is the channel and the rest are two-byte samples, so a length of 10 gives
        // (10 - 2) / 2 = 4. An odd last byte is not counted.
        if (payload.Has(2))
            stream << u' ' << static_cast<int>((payload.Length() - 2) / 2) << u" samples for channel "
                   << static_cast<unsigned>(payload.Word(0));
    } else if (selector == kSamplingBegan || selector == kSamplingEnded) {
        if (payload.Has(2))
            stream << (selector == kSamplingBegan ? u". Sampling began for channel " : u". Sampling ended for channel ")
                   << static_cast<unsigned>(payload.Word(0));
    } else if (InRanges(kUnexpandedSelectors, selector)) {
        // kNewClass lies in the table too, but is exempt from the note even when it has a payload.
        if (selector != kNewClass && payload.Length() != 0)
            stream << u". Unexpanded message: code = " << static_cast<unsigned>(selector);
    } else {
        stream << u". Unhandled message: code = " << static_cast<unsigned>(selector);
    }
}

} // namespace

void DeviceMessageTrace(Kel::WOStream& stream, const MessageBlock& block)
{
    // Milliseconds since the driver's start time, printed below as seconds: 12500 becomes 12.5.
    const uint32_t elapsed = CurrentDriverClock().Milliseconds() - DriverStartTime();
    // The width applies only to the next item written, so it pads the time and leaves the later
    // numbers alone.
    stream << u'@' << std::setw(7) << elapsed * 0.001 << u' ';
    DeviceSelectorNames(stream, block.Selector());
    stream << u": Target " << static_cast<unsigned>(block.Target()) << u", Sender "
           << static_cast<unsigned>(block.Sender()) << u", length " << static_cast<int>(block.PayloadLength());
    // A trace number of zero or less is left out.
    if (block.TraceNumber() > 0)
        stream << u" (#" << static_cast<int>(block.TraceNumber()) << u")";
    WriteDetail(stream, block);
}

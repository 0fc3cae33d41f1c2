/*
 * Checks an enabler image and plays its records into the unit as device messages. UpdateBlue
 * unwraps the bytes and gives them to an EnablerWalk, whose Apply asks the unit whether it needs
 * the image, verifies the image, and then walks pairs of condition and block up to the trailer.
 * Evaluate and WalkBlock share one offset, and each must leave it just behind what it read.
 * Queries and records both go out through SendUpdateMessage and, a restart aside, have their reply
 * collected by GetUpdateReply before the next message is sent. The image is borrowed and must
 * outlive the walk.
 */
#include "hardware/driver/firmware/EnablerImage.h"

#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <span>
#include <vector>

#include "base/bootlog/BootLog.h"
#include "base/errors/Errors.h"
#include "base/resfile/ProgramFileImage.h"
#include "base/text/MemStreamBuf.h"
#include "hardware/driver/links/TVConnection.h"
#include "hardware/driver/links/usb/Rebooter.h"
#include "hardware/driver/links/usb/USBConnection.h"
#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/protocol/DeviceMessageTrace.h"
#include "hardware/driver/protocol/DriverClock.h"
#include "hardware/driver/protocol/MessageBlock.h"

using DeviceBytes::ReadBE16;
using DeviceBytes::ReadBE32;
using DeviceBytes::WriteBE16;

namespace {

// The wire header is four big-endian words; the payload length is at byte 4 and the selector at
// byte 6.
constexpr size_t kWireHeader = 8;
constexpr size_t kReceivePrefix = 10;
// The two bytes of the next-size word plus offset 4 in the header.
constexpr size_t kLengthField = 6;  // in the receive area, behind the next-size word
constexpr size_t kReplySelector = 6; // in a reply from its header on
constexpr size_t kReplyPayload = 8;
constexpr uint16_t kNoMessage = 0xFFFF;
constexpr uint16_t kSystemObject = 1;
constexpr uint32_t kReplyGiveUp = 9999;
constexpr uint32_t kFarewellPause = 100;
constexpr uint16_t kTopBit = 0x8000;
constexpr uint32_t kCrcPolynomial = 0xEDB88320; // 0x04C11DB7, bits taken least significant first

using CrcTable = std::array<uint32_t, 256>;

// Each entry is one byte value carried through eight shifts, which lets EnablerCrc take a whole
// byte per step. Value 128, for example, shifts seven times down to 1, and the eighth step yields
// the polynomial itself.
CrcTable BuildCrcTable()
{
    CrcTable table{};
    for (uint32_t n = 0; n < table.size(); ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? kCrcPolynomial ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

// The application of one image: the walk over its bytes and the status it remembers.
class EnablerWalk {
public:
    // An image shorter than its trailer gets an end of 0, so Has refuses every read. On a link
    // that is not USB the cast gives null and the USB steps are skipped.
    EnablerWalk(const uint8_t* image, size_t size, TVConnection& connection)
        : m_image(image), m_size(size), m_end(size >= EnablerLayout::kTrailer ? size - EnablerLayout::kTrailer : 0),
          m_connection(connection),
          m_usb(dynamic_cast<USBConnection*>(&connection))
    {
    }

    int Apply();

private:
    enum class Step { kGoOn, kEnd };

    // False when the condition reaches outside the image or nests too deep: damage.
    bool Evaluate(size_t& at, int depth, bool& result);
    bool Query(const uint8_t* key, uint32_t& value);
    // Walks one block; kEnd with the result in m_result.
    Step WalkBlock(size_t& at, bool apply);
    Step ApplyRecord(uint16_t delay, const uint8_t* message, uint16_t length);
    // Compares with the room left instead of adding, so a large count cannot wrap around. With
    // m_end 100 and at 96, a count of 4 passes and 5 fails.
    bool Has(size_t at, size_t count) const { return at <= m_end && count <= m_end - at; }

    const uint8_t* m_image;
    size_t m_size;
    size_t m_end; // the walk stops before the trailer
    TVConnection& m_connection;
    USBConnection* m_usb;
    // The status of a walk that reaches its end: a failed query or an unknown opcode is noted here
    // without stopping the walk, and a later one replaces an earlier one.
    int m_remembered = EnablerStatus::kApplied;
    // The status of a walk that stops early, set wherever kEnd is returned.
    int m_result = EnablerStatus::kApplied;
    // Once a query went unanswered the unit is not asked again: every further query would
    // wait out its own time-out for the same answer.
    bool m_queriesFailed = false;
};

bool EnablerWalk::Query(const uint8_t* key, uint32_t& value)
{
    if (m_queriesFailed)
        return false;
    const UnitValue answer = QueryUnitValue(m_connection, key);
    if (answer.failure) {
        m_remembered = answer.failure;
        m_queriesFailed = true;
        return false;
    }
    value = answer.value;
    // No answer without a failure means the unit replied with another selector. That counts as a
    // plain no, and later queries are still sent.
    return answer.answered;
}

// A condition is an opcode followed by its operands, which may be conditions themselves. The bytes
// 7 2 0 6 0 read as all of two members, "always" and "not always": the result is false and the
// offset moves on by 5. A false result still moves the offset, since the block behind the
// condition has to be found.
bool EnablerWalk::Evaluate(size_t& at, int depth, bool& result)
{
    using namespace EnablerCondition;
    // The depth limit bounds the recursion, so a damaged image cannot exhaust the stack.
    if (depth > EnablerLayout::kDeepestCondition || !Has(at, 1))
        return false;
    const uint8_t opcode = m_image[at++];
    switch (opcode) {
    case kAlways:
        result = true;
        return true;
    case kAnswers: {
        if (!Has(at, 4))
            return false;
        uint32_t unit = 0;
        result = Query(m_image + at, unit);
        at += 4;
        return true;
    }
    case kEquals:
    case kDiffers:
    case kBelowUnit:
    case kUnitBelow: {
        if (!Has(at, 8))
            return false;
        uint32_t unit = 0;
        const bool answered = Query(m_image + at, unit);
        const uint32_t value = ReadBE32(m_image + at + 4);
        at += 8;
        // The order tests are signed: a value of 0xFFFFFFFF counts as -1 and is below a unit value
        // of 1.
        const auto signedUnit = static_cast<int32_t>(unit);
        const auto signedValue = static_cast<int32_t>(value);
        // Without an answer all four comparisons are false, kDiffers too, and a kNot around one
        // turns that into true.
        result = answered && (opcode == kEquals    ? unit == value
                              : opcode == kDiffers ? unit != value
                              : opcode == kBelowUnit ? signedValue < signedUnit
                                                     : signedUnit < signedValue);
        return true;
    }
    case kNot: {
        bool inner = false;
        if (!Evaluate(at, depth + 1, inner))
            return false;
        result = !inner;
        return true;
    }
    case kAll:
    case kAny: {
        if (!Has(at, 1))
            return false;
        const uint8_t count = m_image[at++];
        bool all = true;
        bool any = false;
        // Members are evaluated even when the result is already settled, because only reading them
        // finds the end of the list. An empty list is true for kAll and false for kAny.
        for (uint8_t i = 0; i < count; ++i) {
            bool member = false;
            if (!Evaluate(at, depth + 1, member))
                return false;
            all = all && member;
            any = any || member;
        }
        result = opcode == kAll ? all : any;
        return true;
    }
    default:
        // An unknown opcode counts as false and leaves status 2 behind; reading goes on at the
        // byte after it.
        result = false;
        m_remembered = EnablerStatus::kBadRecord;
        return true;
    }
}

// A block is a record count and its records, each a delay word, the wire header and the payload,
// so a record with 4 payload bytes takes 14. When apply is false the records are still checked and
// stepped over, so that the offset reaches the next condition.
EnablerWalk::Step EnablerWalk::WalkBlock(size_t& at, bool apply)
{
    if (!Has(at, 2)) {
        m_result = EnablerStatus::kBadRecord;
        return Step::kEnd;
    }
    // The count is signed; zero or a negative number makes an empty block.
    const auto count = static_cast<int16_t>(ReadBE16(m_image + at));
    at += 2;
    for (int16_t i = 0; i < count; ++i) {
        if (!Has(at, 2 + kWireHeader)) {
            m_result = EnablerStatus::kBadRecord;
            return Step::kEnd;
        }
        const uint16_t delay = ReadBE16(m_image + at);
        const uint8_t* message = m_image + at + 2;
        const uint16_t length = ReadBE16(message + 4);
        const uint16_t selector = ReadBE16(message + 6);
        // Checked before sending, so a malformed record never reaches the unit, though earlier
        // records of the block may already have been carried out.
        if ((length & kTopBit) || (selector & kTopBit) || (length & 1) || !Has(at + 2 + kWireHeader, length)) {
            m_result = EnablerStatus::kBadRecord;
            return Step::kEnd;
        }
        if (apply && ApplyRecord(delay, message, length) == Step::kEnd)
            return Step::kEnd;
        at += 2 + kWireHeader + length;
    }
    return Step::kGoOn;
}

EnablerWalk::Step EnablerWalk::ApplyRecord(uint16_t delay, const uint8_t* message, uint16_t length)
{
    DriverClock& clock = CurrentDriverClock();
    if (SendUpdateMessage(m_connection, message, kWireHeader + length) != 0) {
        m_result = EnablerStatus::kSendFailed;
        return Step::kEnd;
    }
    // A restart gets no reply to wait for. The walk ends with status 9, on which ApplyEnablerFile
    // reconnects and begins again.
    const bool restart = ReadBE16(message + 6) == UpdateSelectors::kRestart;
    if (restart && m_usb)
        m_usb->CloseHandlesAndDeviceList();
    // The delay comes between sending and asking for the reply, so its length does not count
    // towards the time-out in GetUpdateReply.
    if (delay)
        clock.Sleep(delay);
    if (restart) {
        m_result = EnablerStatus::kRestarted;
        return Step::kEnd;
    }
    std::array<uint8_t, kWireHeader + 4> reply{};
    if (GetUpdateReply(m_connection, reply.data(), 4) != 0) {
        m_result = EnablerStatus::kNoReply;
        return Step::kEnd;
    }
    switch (ReadBE16(reply.data() + kReplySelector)) {
    case UpdateSelectors::kNoErrors:
        return Step::kGoOn;
    case UpdateSelectors::kError: {
        const auto error = static_cast<int16_t>(ReadBE16(reply.data() + kReplyPayload));
        // Only a negative code is a device error; any other would read as one of the
        // statuses, 0 and 8 as success.
        m_result = error < 0 ? error : EnablerStatus::kUnexpectedReply;
        return Step::kEnd;
    }
    case UpdateSelectors::kFarewell:
        // The boot firmware starts a new session on the same device.
        clock.Sleep(kFarewellPause);
        if (m_usb)
            m_usb->ForgetApplicationId();
        return Step::kGoOn;
    default:
        m_result = EnablerStatus::kUnexpectedReply;
        return Step::kEnd;
    }
}

// Returns the final status. The order matters: the unit is asked first, then length, check value
// and format are tested, and only then is anything in the image believed or sent.
int EnablerWalk::Apply()
{
    m_remembered = EnablerStatus::kApplied;
    static constexpr uint8_t kUpdateRunning[4] = {'b', 'U', 'p', 'd'};
    const UnitValue running = QueryUnitValue(m_connection, kUpdateRunning);
    // A unit that answers this key gives status 8 before the image is checked, so its check value
    // and format play no part then. A reply with another selector lets the update go on.
    if (running.answered)
        return EnablerStatus::kAlreadyUpdated;
    if (running.failure)
        return running.failure;
    // Too short for its header and trailer, the image is damaged whatever its check value.
    if (m_size < EnablerLayout::kText + EnablerLayout::kTrailer ||
        EnablerCrc(m_image, m_size) != ReadBE32(m_image + EnablerLayout::kCrc))
        return EnablerStatus::kCrcMismatch;
    if (m_image[EnablerLayout::kFormat] != EnablerLayout::kFormatVersion)
        return EnablerStatus::kUnknownFormat;
    // A zero-terminated text starts at byte 16. Its terminator must lie before the trailer, or the
    // first condition could not be found.
    size_t at = EnablerLayout::kText;
    while (Has(at, 1) && m_image[at] != 0)
        ++at;
    if (!Has(at, 1))
        return EnablerStatus::kBadRecord;
    ++at;
    bool applies = false;
    // The first condition guards the image as a whole; the later ones guard a single block each.
    if (!Evaluate(at, 0, applies))
        return EnablerStatus::kBadRecord;
    // A unit that stopped answering is no unit the image is not meant for.
    if (!applies)
        return m_queriesFailed ? m_remembered : EnablerStatus::kNotForThisUnit;
    // Each condition is evaluated when the walk gets to it, after the earlier blocks were sent, so
    // it can depend on what they changed in the unit.
    while (at < m_end) {
        bool condition = false;
        if (!Evaluate(at, 0, condition))
            return EnablerStatus::kBadRecord;
        if (WalkBlock(at, condition) == Step::kEnd)
            return m_result;
    }
    // Not 0 if a query failed or an opcode was unknown on the way, even when other blocks were
    // applied.
    return m_remembered;
}

} // namespace

uint32_t EnablerCrc(const uint8_t* image, size_t size)
{
    const CrcTable table = BuildCrcTable();
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
        // The stored check value lies inside the range it covers, so its four bytes count as 0.
        // The trailer is covered as well.
        const uint8_t byte = (i >= EnablerLayout::kCrc && i < EnablerLayout::kCrc + 4) ? 0 : image[i];
        crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    }
    return crc;
}

int UpdateBlue(const uint8_t* image, size_t size, TVConnection& connection)
{
    // A null image counts as empty, so no stated length can lead to a read through it.
    if (!image)
        size = 0;
    if (!UnwrapProgramFileImage(image, size))
        return EnablerStatus::kBadWrapper;
    EnablerWalk walk(image, size, connection);
    return walk.Apply();
}

int SendUpdateMessage(TVConnection& connection, const uint8_t* message, size_t length)
{
    LinkCommand command;
    command.bytes[0] = LinkCommands::kSendMessage;
    // Bytes 3 and 4 carry the length as 16 bits. The longest record fits: a payload of at most
    // 32766 bytes, even and without the top bit, plus 8 makes 32774.
    WriteBE16(command.bytes.data() + 3, static_cast<uint16_t>(length));
    // The link only reads what it sends; the copy keeps the image itself out of its reach.
    std::vector<uint8_t> data(message, message + length);
    command.data = data.data();
    command.dataLength = static_cast<uint32_t>(data.size());
    if (connection.Execute(command))
        return 0;
    Kel::OStringStream line;
    line << u"SendUpdateMessage failed: message ";
    // A message that cannot be decoded for the trace must not turn a failed send into an
    // exception; the line is logged with what it holds so far.
    try {
        DeviceMessageTrace(line, *MessageBlock::FromWire(std::span<const uint8_t>(message, length)));
    } catch (const XKel&) {
    }
    BootLogLine(line.str().View());
    return 1;
}

// Polls the link until a message arrives. For a payload of 4 the receive area is 14 bytes, of
// which the last 12 are handed on, so the destination needs 8 + payloadSize bytes.
int GetUpdateReply(TVConnection& connection, uint8_t* destination, uint16_t payloadSize)
{
    DriverClock& clock = CurrentDriverClock();
    const uint32_t start = clock.Milliseconds();
    const size_t areaSize = kReceivePrefix + payloadSize;
    std::vector<uint8_t> area(areaSize);
    for (;;) {
        std::fill(area.begin(), area.end(), 0);
        // An impossible length is planted before each attempt. If it is still there after a
        // successful command, no message was waiting.
        WriteBE16(area.data() + kLengthField, kNoMessage);
        LinkCommand command;
        command.bytes[0] = LinkCommands::kReceiveMessage;
        WriteBE16(command.bytes.data() + 3, static_cast<uint16_t>(areaSize));
        command.data = area.data();
        command.dataLength = static_cast<uint32_t>(areaSize);
        if (!connection.Execute(command)) {
            BootLogLine(u"GetUpdateReply failed");
            return 1;
        }
        if (ReadBE16(area.data() + kLengthField) != kNoMessage) {
            std::memcpy(destination, area.data() + 2, kWireHeader + payloadSize);
            return 0;
        }
        if (Rebooter* window = Rebooter::Showing())
            window->Advance();
        // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFF00 to 0x100 is 512.
        // The test follows the receive, so at least one attempt is made.
        if (clock.Milliseconds() - start > kReplyGiveUp) {
            BootLogLine(u"GetUpdateReply timed out");
            return 1;
        }
        // Asked again after a breath rather than at once: the wait is measured on the
        // driver's clock, which a spinning loop would never let pass.
        clock.Sleep(1);
    }
}

// Sends a 12-byte message, the words 1, 1, 4 and 4015 and then the key, and waits for the reply.
// There are three outcomes: a value, a failure status, or neither when the unit replies with a
// different selector.
UnitValue QueryUnitValue(TVConnection& connection, const uint8_t key[4])
{
    UnitValue answer;
    std::array<uint8_t, kWireHeader + 4> query{};
    WriteBE16(query.data(), kSystemObject);
    WriteBE16(query.data() + 2, kSystemObject);
    WriteBE16(query.data() + 4, 4);
    WriteBE16(query.data() + 6, UpdateSelectors::kGetDescriptorValue);
    std::memcpy(query.data() + kWireHeader, key, 4);
    if (SendUpdateMessage(connection, query.data(), query.size()) != 0) {
        answer.failure = EnablerStatus::kSendFailed;
        return answer;
    }
    std::array<uint8_t, kWireHeader + 4> reply{};
    if (GetUpdateReply(connection, reply.data(), 4) != 0) {
        answer.failure = EnablerStatus::kNoReply;
        return answer;
    }
    answer.answered = ReadBE16(reply.data() + kReplySelector) == UpdateSelectors::kDescriptorValue;
    if (answer.answered)
        answer.value = ReadBE32(reply.data() + kReplyPayload);
    return answer;
}

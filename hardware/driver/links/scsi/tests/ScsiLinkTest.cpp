// The SCSI link over SCSI hosts in memory whose devices answer for simulated units: the walk
// over adapters and targets, the exchange through the pass-through, the buffers in between,
// the classification of every failure, and the access layer's scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hardware/driver/links/TVConnectionFactory.h"
#include "hardware/driver/links/scsi/SCSIAccessLayer.h"
#include "hardware/driver/links/scsi/SCSIConnection.h"
#include "hardware/driver/links/scsi/SCSIError.h"
#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/protocol/MessageBlock.h"
#include "hardware/driver/protocol/SMessageControlBlock.h"
#include "hardware/driver/resources/DriverTexts.h"
#include "hardware/driver/testing/CaughtBootLog.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/FakeScsiPorts.h"
#include "hardware/unit/SError.h"

namespace {

using Fault = FakeScsiPorts::Fault;
using scsidev::PassThroughResult;

// AnswerAsk registers its handler for object 5 and selector 4003, and the reply carries selector
// 6005, so a test can tell an answer from an echo of its own request.
constexpr uint16_t kObject = 5;
constexpr uint16_t kAsk = 4003;
constexpr uint16_t kAnswer = 6005;

// Identities of 16 characters: the vendor field, then half the product field.
const std::string kUnitA = "KEL     DRAVEX A";
// All four identities must keep exactly 16 characters, padding included, because the walk's
// results are compared with the whole text after the backslash.
const std::string kUnitB = "KEL     DRAVEX B";
const std::string kStarUnit = "*KEL    DRAVEX C";
const std::string kStranger = "OTHERCO SCANNER ";

// Widens byte by byte without decoding, which is right for the ASCII identities used here and
// would be wrong for other text.
std::u16string U16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Fixture that puts the process-wide access layer on top of ports, clock and boot log held in
// memory. A test adds its ports first, because the layer numbers its adapters from what it finds
// when it scans.
class ScsiLink : public testing::Test {
protected:
    // The access layer is one instance for the whole process, so adapters found by an earlier test
    // would still be there without this reset.
    void SetUp() override { SCSIAccessLayer::Instance().Reset(); }
    // TearDown runs before the fixture's members are destroyed, so the layer is reset while
    // m_ports still exists.
    void TearDown() override { SCSIAccessLayer::Instance().Reset(); }

    // Adapter 0: targets 0 (unit A), 2 (unit B), 4 (a stranger); adapter 1: targets 1 (a
    // "*KEL" unit) and 3 (the unit simulator).
    void TwoAdapters()
    {
        // Both ports get devices, so port index and adapter number agree here. They part when a
        // port lists nothing, because such a port gets no adapter number.
        const size_t first = m_ports.AddPort();
        m_ports.AddDevice(first, 0, kUnitA);
        m_ports.AddDevice(first, 2, kUnitB);
        m_ports.AddDevice(first, 4, kStranger);
        const size_t second = m_ports.AddPort();
        m_ports.AddDevice(second, 1, kStarUnit);
        // This device is given the address of m_unit, so tests that program the simulator or read
        // its log must talk to 1.3.
        m_ports.AddDevice(second, 3, kUnitA, &m_unit);
    }

    // Collects names until NextDevice returns an empty string, which marks the end of the walk.
    std::vector<std::u16string> Walk(const char16_t* pattern)
    {
        SCSIConnection enumerator;
        enumerator.SetSearchPattern(Kel::String(pattern));
        std::vector<std::u16string> names;
        for (Kel::String name = enumerator.NextDevice(); !name.IsEmpty(); name = enumerator.NextDevice()) {
            names.push_back(name.ToU16String());
            // Stops after 41 names, so a walk that never returns the empty name fails the
            // comparison instead of hanging the test.
            if (names.size() > 40)
                break;
        }
        return names;
    }

    // Builds a link directly, without the factory, and gives it the connection kind that a
    // factory-made link reports. The address need not have a device: 0.6 and 0.9 are opened too,
    // and their absence shows up at Execute or Reconnect.
    std::unique_ptr<SCSIConnection> Open(const char16_t* address)
    {
        auto link = std::make_unique<SCSIConnection>(Kel::String(address));
        link->SetConnectionKind(TVConnection::kScsiKind);
        return link;
    }

    void AnswerAsk()
    {
        // Byte i of the 40-byte reply is i plus the request's payload length, so the answer proves
        // that the request's size arrived. A 4-byte request gives 4, 5, 6, 7 and so on.
        m_unit.SetHandler(kObject, kAsk,
                          [](UnitSimulator&, const UnitSimulator::Message& request, UnitSimulator::Replies& replies) {
                              std::vector<uint8_t> payload(40);
                              for (size_t i = 0; i < payload.size(); ++i)
                                  payload[i] = static_cast<uint8_t>(i + request.payload.size());
                              replies.Reply(kAnswer, payload);
                          });
    }

    // A command of the link with its data.
    static LinkCommand Command(uint8_t code, uint8_t* data, uint32_t length)
    {
        // Sets the code, buffer and length and leaves the other command bytes to the caller. The
        // buffer is borrowed and must outlive the Execute call. Being static, the function can
        // also be called from the threads' lambda, which captures nothing.
        LinkCommand command;
        command.bytes[0] = code;
        command.data = data;
        command.dataLength = length;
        return command;
    }

    FakeDriverClock m_clock;
    BootLogCatcher m_bootLog;
    UnitSimulator m_unit;
    // Declared after m_unit and therefore destroyed before it, so the devices that were given the
    // unit's address go first.
    FakeScsiPorts m_ports;
};

TEST_F(ScsiLink, PatternsWalkTheirAdaptersAndTargets)
{
    TwoAdapters();
    struct Case {
        const char16_t* pattern;
        std::vector<std::u16string> names;
    };
    // The last three patterns give an empty list for different reasons: 0.4 holds a device with a
    // foreign identity, 0.5 holds no device, and 7 is beyond the two adapters.
    const Case cases[] = {
        {u"*.*", {u"0.0\\" + U16(kUnitA), u"0.2\\" + U16(kUnitB), u"1.1\\" + U16(kStarUnit), u"1.3\\" + U16(kUnitA)}},
        {u"1.*", {u"1.1\\" + U16(kStarUnit), u"1.3\\" + U16(kUnitA)}},
        {u"0.2", {u"0.2\\" + U16(kUnitB)}},
        {u"*.3", {u"1.3\\" + U16(kUnitA)}},
        {u"0.4", {}},
        {u"0.5", {}},
        {u"7.*", {}},
    };
    for (const Case& c : cases) {
        m_bootLog.Clear();
        // The failure message takes the first three characters of the pattern, so a longer pattern
        // added to the table would be cut there.
        EXPECT_EQ(Walk(c.pattern), c.names) << std::string(c.pattern, c.pattern + 3);
    }
    // The stranger was looked at and passed over.
    m_bootLog.Clear();
    Walk(u"*.*");
    const auto texts = m_bootLog.Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"  Checking SCSI device at 0.4\\" + U16(kStranger)), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"  Checking SCSI device at 0.2\\" + U16(kUnitB)), texts.end());
}

TEST_F(ScsiLink, APatternGetsItsBackslashPartAndRescansTheLayer)
{
    TwoAdapters();
    SCSIConnection enumerator;
    // Before any pattern is set, both the adapter and the target are wildcards.
    EXPECT_TRUE(enumerator.AdapterWildcard() && enumerator.TargetWildcard());
    enumerator.SetSearchPattern(Kel::String(u"1.3"));
    // A pattern without a backslash part gets one that matches any identity, while one that
    // already has such a part is kept as given.
    EXPECT_EQ(enumerator.SearchPattern().ToU16String(), u"1.3\\*");
    EXPECT_FALSE(enumerator.AdapterWildcard() || enumerator.TargetWildcard());
    enumerator.SetSearchPattern(Kel::String(u"*.2\\*KEL*"));
    EXPECT_EQ(enumerator.SearchPattern().ToU16String(), u"*.2\\*KEL*");
    EXPECT_TRUE(enumerator.AdapterWildcard());
    EXPECT_FALSE(enumerator.TargetWildcard());
    // Each pattern scanned the ports again: every port was opened three times.
    const auto events = m_ports.Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "open 0"), 3);
    // Two ports remain open after repeated scans, so each scan has to close the handles of the one
    // before it.
    EXPECT_EQ(m_ports.OpenPortCount(), 2);
}

TEST_F(ScsiLink, TheFactoryOpensScsiNamesAndScansScsi)
{
    TwoAdapters();
    RegisterScsiTransport();
    TVConnectionFactory factory{ScanOptions{}};
    factory.SetPattern(Kel::String(TVConnectionFactory::kScanPattern));
    std::vector<std::u16string> names;
    // The limit of ten ends the loop if the factory keeps returning names; the comparison with
    // four names then fails.
    for (Kel::String name = factory.NextDeviceName(); !name.IsEmpty() && names.size() < 10; name = factory.NextDeviceName())
        names.push_back(name.ToU16String());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"SCSI:0.0\\" + U16(kUnitA), u"SCSI:0.2\\" + U16(kUnitB),
                                                   u"SCSI:1.1\\" + U16(kStarUnit), u"SCSI:1.3\\" + U16(kUnitA)}));
    std::unique_ptr<TVConnection> made = TVConnectionFactory::Create(Kel::String(u"SCSI:1.3\\KEL"));
    // Unregistered before the assertion below, because a failing ASSERT leaves the test at once
    // and would keep the maker registered for later tests.
    UnregisterTransportMaker(Kel::String(u"SCSI"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->ConnectionKind(), TVConnection::kScsiKind);
    // The name is built from the address alone: 1.3 gives SCSI1.3, without the colon and without
    // the text after the backslash.
    EXPECT_EQ(made->Name().ToU16String(), u"SCSI1.3");
    EXPECT_EQ(made->SerialNumber().ToU16String(), u"SCSI1.3");
    // The description turns the address round: in 1.3 the target is 3 and the adapter is 1.
    EXPECT_EQ(made->Description().ToU16String(), u"SCSI ID 3 on host adapter 1 (SCSI Host) SCSI");
    EXPECT_EQ(made->HostText().ToU16String(), u"SCSI Host");
    EXPECT_EQ(made->DriverText().ToU16String(), u"KEL SPT");
    // The product name is the identity the device reports, not the KEL that stood in the name
    // passed to Create.
    EXPECT_EQ(made->ProductName().ToU16String(), U16(kUnitA));
    EXPECT_EQ(made->TransportName().ToU16String(), u"SCSI");
}

TEST_F(ScsiLink, OnlyPortsThatListDevicesBecomeAdapters)
{
    // This port stays empty, so that port index and adapter number differ in what follows.
    m_ports.AddPort();
    const size_t second = m_ports.AddPort();
    m_ports.AddDevice(second, 3, kUnitA, &m_unit);
    ASSERT_TRUE(SCSIAccessLayer::Instance().Initialize());
    EXPECT_EQ(SCSIAccessLayer::Instance().AdapterCount(), 1);
    // The empty port is closed right after its listing, while the port with a device stays open
    // for later requests.
    EXPECT_EQ(m_ports.Events(), (std::vector<std::string>{"open 0", "list 0", "close 0", "open 1", "list 1"}));
    EXPECT_EQ(m_bootLog.Texts(),
              (std::vector<std::u16string>{u"Using SCSI Pass Through for SCSI devices", u"SPT configured for 1 adapters"}));
    // The device sits on port 1 but is named 0.3, because adapters are numbered over the ports
    // that were kept.
    EXPECT_EQ(Walk(u"*.*"), (std::vector<std::u16string>{u"0.3\\" + U16(kUnitA)}));
}

TEST_F(ScsiLink, WithoutPortsTheLayerStaysUninitialisedAndRequestsFindNoAdapter)
{
    EXPECT_FALSE(SCSIAccessLayer::Instance().Initialize());
    EXPECT_EQ(m_bootLog.Texts(), (std::vector<std::u16string>{u"Using ASPI for SCSI devices", u"WNASPI32.DLL missing"}));
    EXPECT_EQ(SCSIAccessLayer::Instance().AdapterCount(), 0);
    auto link = Open(u"0.3");
    LinkCommand ready = Command(LinkCommands::kTestUnitReady, nullptr, 0);
    EXPECT_FALSE(link->Execute(ready));
    EXPECT_EQ(link->LastError().Kind(), SCSIError::kRequestStatus);
    // 0x81 is the block status for an invalid adapter. With no adapters at all, even number 0 is
    // out of range.
    EXPECT_EQ(link->LastError().Detail(), 0x81);
    EXPECT_EQ(link->LastErrorText().ToU16String(), u"SCSI Error: INVALID HA.");
    // A request-status failure leaves the link connected, so the caller may try again. Compare the
    // missing device at 0.6, which ends the connection.
    EXPECT_TRUE(link->Connected());
}

TEST_F(ScsiLink, ClaimedDevicesAreListedButRefuseRequests)
{
    const size_t port = m_ports.AddPort();
    // The last argument marks the device as claimed by another driver.
    m_ports.AddDevice(port, 3, kUnitA, &m_unit, true);
    auto link = Open(u"0.3");
    LinkCommand ready = Command(LinkCommands::kTestUnitReady, nullptr, 0);
    EXPECT_FALSE(link->Execute(ready));
    EXPECT_EQ(link->LastError().Kind(), SCSIError::kRequestStatus);
    EXPECT_EQ(link->LastErrorText().ToU16String(), u"SCSI Error: INVALID SRB.");
    // The refusal comes from the layer itself, before any pass-through call is made.
    EXPECT_TRUE(m_ports.Calls().empty());
    const auto devices = SCSIAccessLayer::Instance().Devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_TRUE(devices[0].claimed);
    EXPECT_FALSE(devices[0].handleValid);
}

TEST_F(ScsiLink, ARequestAndItsReplyGoThroughThePassThroughToTheUnit)
{
    TwoAdapters();
    AnswerAsk();
    auto link = Open(u"1.3\\KEL");
    SMessageControlBlock control(*link, nullptr);
    const uint16_t localId = control.AllocateLocalId();
    // Both logs are cleared after the local id is allocated, so the checks below see nothing but
    // this one exchange.
    m_unit.ClearLog();
    m_ports.ClearCalls();

    MessageBlock block;
    ASSERT_TRUE(block.ReservePayload(4));
    std::fill(block.Payload(), block.Payload() + 4, 1);
    block.SetTarget(kObject);
    block.SetSender(localId);
    block.SetSelector(kAsk);
    ASSERT_TRUE(control.Send(block));
    uint32_t pause = 0;
    // The same block carries the request out and the reply back, so its selector, target and
    // payload are overwritten here.
    ASSERT_TRUE(control.WaitForReply(block, localId, pause));
    EXPECT_EQ(block.Selector(), kAnswer);
    EXPECT_EQ(block.Target(), localId);
    EXPECT_EQ(block.Length(), 40);
    // The request had 4 bytes, so the reply starts 4, 5, 6, 7, which reads as 0x04050607 with the
    // highest byte first.
    EXPECT_EQ(block.ReadLong(0), 0x04050607);

    const auto requests = m_unit.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].payload, (std::vector<uint8_t>{1, 1, 1, 1}));
    const auto calls = m_ports.Calls();
    // At least two calls rather than exactly two, because the wait may have to ask the unit more
    // than once before the reply is there.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].command[0], LinkCommands::kSendMessage);
    EXPECT_EQ(calls[0].direction, scsidev::Direction::kOut);
    EXPECT_EQ(calls[1].command[0], LinkCommands::kReceiveMessage);
    EXPECT_EQ(calls[1].direction, scsidev::Direction::kIn);
    for (const auto& call : calls) {
        EXPECT_EQ(call.length, 44);
        EXPECT_EQ(call.senseOffset, 52u);
        EXPECT_EQ(call.commandLength, 6);
        // The request's default time-out is 5000 milliseconds, while the pass-through counts in
        // seconds.
        EXPECT_EQ(call.timeOutSeconds, 5u);
        EXPECT_EQ(call.target, 3);
        // Both low address bits must be clear, which is the four-byte alignment that a mask of 3
        // demands.
        EXPECT_EQ(call.dataAddress & 3, 0u);
    }
}

TEST_F(ScsiLink, AReceiveWithNothingPendingDeliversNoMessage)
{
    TwoAdapters();
    auto link = Open(u"1.3");
    SMessageControlBlock control(*link, nullptr);
    MessageBlock block;
    block.SetTarget(control.AllocateLocalId());
    ASSERT_TRUE(control.Receive(block));
    // Receive succeeds even when nothing was pending, so a caller has to look at the length:
    // 0xFFFF means that no message came.
    EXPECT_EQ(block.Length(), 0xFFFF);
}

TEST_F(ScsiLink, AReceivedLengthBeyondTheBlockIsACommunicationsError)
{
    TwoAdapters();
    auto link = Open(u"1.3");
    SMessageControlBlock control(*link, nullptr);
    MessageBlock block;
    block.SetTarget(control.AllocateLocalId());
    // Next size, then a header whose length field claims far more than the block holds.
    std::vector<uint8_t> reply(16, 0);
    DeviceBytes::WriteBE16(reply.data() + 2, 3);
    DeviceBytes::WriteBE16(reply.data() + 6, 0x7FF0);
    Fault fault;
    // A fault with nothing but reply bytes lets the call succeed and replaces its data, so the
    // error has to come from checking the length field, here 0x7FF0 or 32752.
    fault.reply = reply;
    m_ports.FailNext(fault);
    // Starts at a value that differs from the expected code, so a Receive that returns without
    // raising also fails the test.
    int32_t code = -1;
    try {
        control.Receive(block);
    } catch (const SError& error) {
        code = error.Code();
    }
    EXPECT_EQ(code, SError::CommsError);
}

TEST_F(ScsiLink, OddBuffersGoThroughAnAlignedBufferInBetween)
{
    TwoAdapters();
    auto link = Open(u"0.0");
    // The array is aligned to 8, so storage + 1 is certain to be a misaligned address on each run.
    alignas(8) uint8_t storage[40] = {};
    // An inquiry into an odd address arrives intact.
    LinkCommand inquiry = Command(LinkCommands::kInquiry, storage + 1, 36);
    // Byte 4 of an inquiry command is the allocation length, which must agree with the 36 bytes of
    // the buffer.
    inquiry.bytes[4] = 36;
    ASSERT_TRUE(link->Execute(inquiry));
    // The vendor field starts at byte 8 of the inquiry data, and the data starts at storage + 1,
    // hence index 9.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(storage + 9), 16), kUnitA);
    EXPECT_EQ(storage[0], 0);
    // The 36 bytes fill indexes 1 to 36, so 0 and 37 are the neighbours that must stay untouched
    // when the data is copied back.
    EXPECT_EQ(storage[37], 0);
    auto calls = m_ports.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].dataAddress & 3, 0u);
    EXPECT_NE(calls[0].dataAddress, reinterpret_cast<uintptr_t>(storage + 1));

    // A one-byte receive is sent as two and its byte delivered.
    m_ports.ClearCalls();
    Fault reply;
    // The address used next is aligned, so it is the odd length that calls for the buffer in
    // between. The second byte, 0x77, must be dropped and not written to storage[5].
    reply.reply = {0x5A, 0x77};
    m_ports.FailNext(reply);
    LinkCommand one = Command(LinkCommands::kReceiveMessage, storage + 4, 1);
    ASSERT_TRUE(link->Execute(one));
    calls = m_ports.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].transferLength, 2u);
    EXPECT_EQ(storage[4], 0x5A);
    EXPECT_EQ(storage[5], 0);

    // A send from an odd address leaves the right bytes.
    m_ports.ClearCalls();
    for (int i = 0; i < 12; ++i)
        storage[11 + i] = static_cast<uint8_t>(0xA0 + i);
    LinkCommand send = Command(LinkCommands::kSendMessage, storage + 11, 12);
    ASSERT_TRUE(link->Execute(send));
    calls = m_ports.Calls();
    ASSERT_EQ(calls.size(), 1u);
    // Twelve bytes from index 11 end before index 23. The comparison uses the bytes that reached
    // the port, so a missing copy into the aligned buffer would show here.
    EXPECT_EQ(calls[0].sent, std::vector<uint8_t>(storage + 11, storage + 23));
    EXPECT_NE(calls[0].dataAddress, reinterpret_cast<uintptr_t>(storage + 11));
}

TEST_F(ScsiLink, LengthsBeyondTheLargestAlignedOneAreRefused)
{
    TwoAdapters();
    auto link = Open(u"0.0");
    std::vector<uint8_t> big(65536 + 4);
    // Moves the start up to the next multiple of four. An address with remainder 2 moves by 2;
    // with remainder 0 the inner result is 4, which the outer modulo turns into 0. The four spare
    // bytes cover the largest move, 3.
    uint8_t* aligned = big.data() + ((4 - reinterpret_cast<uintptr_t>(big.data()) % 4) % 4);
    // 65533 is below 65536 but above 65532, the largest multiple of four under it, and is
    // therefore refused as well.
    for (const uint32_t length : {65536u, 65533u}) {
        LinkCommand command = Command(LinkCommands::kSendMessage, aligned, length);
        EXPECT_FALSE(link->Execute(command)) << length;
        EXPECT_EQ(link->LastError().Kind(), SCSIError::kTransferTooBig);
        EXPECT_EQ(link->LastErrorText().ToU16String(), u"SCSI transfer block size too big or zero.");
    }
    EXPECT_TRUE(m_ports.Calls().empty());
    LinkCommand largest = Command(LinkCommands::kSendMessage, aligned, 65532);
    EXPECT_TRUE(link->Execute(largest));
    EXPECT_TRUE(link->Connected());
}

TEST_F(ScsiLink, EveryEndOfARequestIsClassified)
{
    TwoAdapters();
    struct Case {
        const char* what;
        Fault fault;
        bool succeeds;
        int32_t kind;
        int32_t detail;
        const char16_t* text;
        bool staysConnected;
    };
    // A host status gives kind 18 and a target status kind 19, each with the status itself as
    // detail. Condition met is a target status that still counts as success and leaves kind 0. The
    // request that never completes is the one case here that ends the connection.
    const Case cases[] = {
        {"call fails", Fault::Ending(PassThroughResult::kFailed), false, 6, 0xE0, u"SCSI Error: INVALID SRB.", true},
        {"selection time-out", Fault::Statuses(0, 17), false, 18, 17, u"SCSI Host Error: Selection Timeout.", true},
        {"bus reset", Fault::Statuses(0, 14), false, 18, 14, u"SCSI Host Error: A bus reset was detected.", true},
        {"unknown host status", Fault::Statuses(0, 0xFF), false, 18, 0xFF, u"Unknown error in SCSI system.", true},
        {"busy", Fault::Statuses(8), false, 19, 8, u"Busy.", true},
        {"reservation conflict", Fault::Statuses(24), false, 19, 24, u"Reservation conflict.", true},
        {"vendor status", Fault::Statuses(0x3E), false, 19, 0x3E, u"Target specific status error.", true},
        {"condition met", Fault::Statuses(4), true, 0, 0, nullptr, true},
        {"never completes", Fault::Ending(PassThroughResult::kTimedOut), false, 5, 0, u"Unknown error in SCSI system.", false},
    };
    for (const Case& c : cases) {
        // A new link for each case, so neither the last error nor a lost connection carries over
        // from the case before.
        auto link = Open(u"0.2");
        uint8_t data[8] = {};
        LinkCommand command = Command(LinkCommands::kSendMessage, data, sizeof data);
        m_ports.FailNext(c.fault);
        EXPECT_EQ(link->Execute(command), c.succeeds) << c.what;
        EXPECT_EQ(link->LastError().Kind(), c.kind) << c.what;
        EXPECT_EQ(link->LastError().Detail(), c.detail) << c.what;
        if (c.text) {
            EXPECT_EQ(link->LastErrorText().ToU16String(), c.text) << c.what;
        }
        EXPECT_EQ(link->Connected(), c.staysConnected) << c.what;
    }
}

TEST_F(ScsiLink, ACheckConditionBringsItsSenseBytesIntoTheBlock)
{
    TwoAdapters();
    auto link = Open(u"0.2");
    uint8_t data[8] = {};
    LinkCommand command = Command(LinkCommands::kReceiveMessage, data, sizeof data);
    Fault fault;
    fault.scsiStatus = 2;
    // Fourteen bytes are offered, but the request has room for four. Those reach the sense key,
    // 0x05 at index 2, and not the additional code 0x24 at index 12.
    fault.sense = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0};
    m_ports.FailNext(fault);
    EXPECT_FALSE(link->Execute(command));
    EXPECT_EQ(link->LastError().Kind(), SCSIError::kTargetStatus);
    EXPECT_EQ(link->LastErrorText().ToU16String(), u"Check Condition.");
    // The request asks for four sense bytes.
    const std::vector<uint8_t> sense(command.bytes.begin() + 16, command.bytes.end());
    std::vector<uint8_t> expected(16, 0);
    std::copy(fault.sense.begin(), fault.sense.begin() + 4, expected.begin());
    EXPECT_EQ(sense, expected);
    EXPECT_EQ(m_ports.Calls().back().senseLength, 4);

    // Any other status brings no sense.
    Fault busy;
    busy.scsiStatus = 8;
    busy.sense = {0x70, 1, 2, 3};
    m_ports.FailNext(busy);
    EXPECT_FALSE(link->Execute(command));
    // The same command is used again, so this also proves that the bytes left by the check
    // condition, 0x70 and 0x05, were cleared.
    EXPECT_EQ(std::count(command.bytes.begin() + 16, command.bytes.end(), 0), 16);
}

TEST_F(ScsiLink, AVanishedDeviceIsAFatalFailureNotSilence)
{
    TwoAdapters();
    auto link = Open(u"0.6"); // no device there
    uint8_t data[16] = {};
    LinkCommand command = Command(LinkCommands::kReceiveMessage, data, sizeof data);
    EXPECT_FALSE(link->Execute(command));
    // A missing device gives kBadStatus and ends the connection, whereas an invalid adapter or a
    // refused request gives kRequestStatus and keeps it.
    EXPECT_EQ(link->LastError().Kind(), SCSIError::kBadStatus);
    EXPECT_EQ(link->LastError().Detail(), 0x82);
    EXPECT_EQ(link->LastErrorText().ToU16String(), u"SCSI Error: NO DEVICE.");
    EXPECT_FALSE(link->Connected());

    // Through the exchange: the unit that goes away mid-run ends it with a communications error.
    auto present = Open(u"1.3");
    SMessageControlBlock exchange(*present, nullptr);
    MessageBlock block;
    block.SetTarget(exchange.AllocateLocalId());
    m_ports.RemoveDevice(1, 3);
    // Lists the ports again, now without target 3 on port 1, while the link that was opened
    // earlier still addresses it.
    SCSIAccessLayer::Instance().Rescan();
    int32_t code = -1;
    try {
        exchange.Receive(block);
    } catch (const SError& error) {
        code = error.Code();
    }
    // The missing unit must raise an error here; a return with length 0xFFFF would look like a
    // unit that merely has nothing to say.
    EXPECT_EQ(code, SError::CommsError);
    EXPECT_FALSE(present->Connected());
}

TEST_F(ScsiLink, UnsupportedCommandsAndSubCommandsRaise)
{
    TwoAdapters();
    auto link = Open(u"0.2");
    uint8_t data[4] = {};
    // A code the link does not serve raises SCSIError with the code as detail, unlike a failed
    // request, for which Execute returns false.
    LinkCommand unsupported = Command(77, data, 4);
    try {
        link->Execute(unsupported);
        ADD_FAILURE() << "no error raised";
    } catch (const SCSIError& error) {
        EXPECT_EQ(error.Kind(), SCSIError::kUnsupportedCommand);
        EXPECT_EQ(error.Detail(), 77);
    }
    LinkCommand sub = Command(LinkCommands::kUnitCommand, data, 4);
    // The sub-command is in byte 2 of the command and decides the data direction; 4 is the first
    // value past the served range 0 to 3.
    sub.bytes[2] = 4;
    try {
        link->Execute(sub);
        ADD_FAILURE() << "no error raised";
    } catch (const SCSIError& error) {
        EXPECT_EQ(error.Kind(), SCSIError::kBadSubCommand);
        EXPECT_EQ(error.Detail(), 4);
    }
    // Sub-command 1 writes; 0, 2 and 3 read; 10-byte reads and writes.
    m_ports.ClearCalls();
    // Sub-command 1 goes first, so calls[0] is the write and calls[1] to calls[3] are the reads.
    // The two 10-byte commands follow as calls[4] and calls[5].
    for (const uint8_t s : {1, 0, 2, 3}) {
        sub.bytes[2] = s;
        EXPECT_TRUE(link->Execute(sub));
    }
    LinkCommand read10 = Command(LinkCommands::kRead10, data, 4);
    LinkCommand write10 = Command(LinkCommands::kWrite10, data, 4);
    EXPECT_TRUE(link->Execute(read10));
    EXPECT_TRUE(link->Execute(write10));
    const auto calls = m_ports.Calls();
    ASSERT_EQ(calls.size(), 6u);
    using D = scsidev::Direction;
    EXPECT_EQ(calls[0].direction, D::kOut);
    EXPECT_EQ(calls[1].direction, D::kIn);
    EXPECT_EQ(calls[3].direction, D::kIn);
    EXPECT_EQ(calls[4].commandLength, 10);
    EXPECT_EQ(calls[4].direction, D::kIn);
    EXPECT_EQ(calls[5].direction, D::kOut);
    // The raised errors concern the command and not the device, so the link is still connected
    // after both.
    EXPECT_TRUE(link->Connected());
}

TEST_F(ScsiLink, AlignmentQueriesAnswerFromTheAdaptersMask)
{
    TwoAdapters();
    auto link = Open(u"0.2");
    LinkCommand mask = Command(LinkCommands::kAlignmentMask, nullptr, 0);
    ASSERT_TRUE(link->Execute(mask));
    // The answer is written back into byte 1 of the command itself; 3 stands for four-byte
    // alignment.
    EXPECT_EQ(mask.bytes[1], 3);
    LinkCommand address = Command(LinkCommands::kAlignedAddress, nullptr, 0);
    // The address is stored lowest byte first, so 0x05, 0x10 means 0x1005. Rounded up with mask 3
    // it becomes 0x1008, which comes back as 0x08, 0x10.
    address.bytes[1] = 0x05;
    address.bytes[2] = 0x10;
    ASSERT_TRUE(link->Execute(address));
    EXPECT_EQ(address.bytes[1], 0x08);
    EXPECT_EQ(address.bytes[2], 0x10);
    EXPECT_TRUE(m_ports.Calls().empty());
}

TEST_F(ScsiLink, TheAdapterInquiryReportsSixteenTargetsAndTheConnectionAlignsToFour)
{
    TwoAdapters();
    ASSERT_TRUE(SCSIAccessLayer::Instance().Initialize());
    // The target is given this lock by reference, so the lock is declared first and outlives it.
    std::recursive_mutex lock;
    SCSITarget target(lock);
    target.SetAddress(1, 3);
    InquirySRB inquiry(target, 1);
    inquiry.Run();
    EXPECT_EQ(inquiry.Status(), Srb::kComplete);
    EXPECT_EQ(inquiry.Byte(Srb::kAdapterCount), 2);
    EXPECT_EQ(inquiry.Byte(Srb::kAdapterUnique + Srb::kUniqueMaxTargets), 16);
    // The adapter's answer asks for no alignment, yet the target below works with mask 3, so the
    // reported value is not taken over as it is.
    EXPECT_EQ(inquiry.Read16(Srb::kAdapterUnique + Srb::kUniqueAlignmentMask), 0);
    EXPECT_TRUE(target.AdapterInfoValid());
    EXPECT_EQ(target.TargetCount(), 16);
    EXPECT_EQ(target.AlignmentMask(), 3);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(target.InquiryData()) & 3, 0u);
    EXPECT_EQ(target.IdentityText().ToU16String(), U16(kUnitA));

    // Adapter 2 of two.
    InquirySRB beyond(target, 2);
    beyond.Run();
    EXPECT_EQ(beyond.Status(), Srb::kInvalidAdapter);
    // The same adapter number in a plain block sent straight to the layer shows that the layer
    // itself does the range check.
    SRB direct(Srb::kHostAdapterInquiry);
    direct.SetAdapter(2);
    SCSIAccessLayer::Instance().SendCommand(direct);
    EXPECT_EQ(direct.Status(), Srb::kInvalidAdapter);
}

TEST_F(ScsiLink, TheLayerServesDeviceTypesAndRefusesOtherCommands)
{
    TwoAdapters();
    SRB type(Srb::kGetDeviceType);
    type.SetAdapter(1);
    type.SetByte(Srb::kTarget, 3);
    SCSIAccessLayer::Instance().SendCommand(type);
    EXPECT_EQ(type.Status(), Srb::kComplete);
    EXPECT_EQ(type.Byte(Srb::kDeviceType), FakeScsiPorts::kProcessorType);
    SRB absent(Srb::kGetDeviceType);
    absent.SetAdapter(1);
    // Target 9 is within the sixteen targets an adapter reports, so the answer is a missing device
    // and not an invalid request.
    absent.SetByte(Srb::kTarget, 9);
    SCSIAccessLayer::Instance().SendCommand(absent);
    EXPECT_EQ(absent.Status(), Srb::kNoDevice);
    SRB reset(Srb::kResetDevice);
    reset.SetByte(Srb::kTarget, 0);
    SCSIAccessLayer::Instance().SendCommand(reset);
    // The reset command has a block size, so the block can be built; it is the layer that refuses
    // it, through the status and without raising.
    EXPECT_EQ(reset.Status(), Srb::kInvalidCommand);
}

TEST_F(ScsiLink, RequestBlocksHaveTheirSizesByCommand)
{
    // The size depends on the command code. For the execute request, code 2, the 80 bytes are the
    // sense area's offset 64 plus its 16 bytes.
    const std::pair<uint8_t, size_t> sizes[] = {{0, 60}, {1, 12}, {2, 80}, {3, 12}, {4, 64}, {6, 24}, {7, 264}};
    for (const auto& [code, size] : sizes) {
        SRB request(code);
        EXPECT_EQ(request.Size(), size);
        EXPECT_EQ(request.Command(), code);
        EXPECT_EQ(request.Status(), 0);
    }
    // 5 is a gap between known codes, and 8 and 255 lie past the last one. The constructor raises
    // for them, so no block of unknown size can exist.
    for (const uint8_t code : {5, 8, 255}) {
        try {
            SRB request(code);
            ADD_FAILURE() << int(code);
        } catch (const ConnectionError& error) {
            EXPECT_EQ(error.Kind(), 2);
            EXPECT_EQ(error.Detail(), code);
        }
    }
}

TEST_F(ScsiLink, ARescanRequestRescansEachHostBeforeTheNextListing)
{
    TwoAdapters();
    ASSERT_TRUE(SCSIAccessLayer::Instance().Initialize());
    RescanSRB rescan(1);
    EXPECT_TRUE(rescan.Run());
    // Running the request just records it; the buses are rescanned at the layer's next scan.
    EXPECT_TRUE(SCSIAccessLayer::Instance().RescanRequested());
    RescanSRB beyond(2);
    EXPECT_FALSE(beyond.Run());
    EXPECT_EQ(beyond.Status(), Srb::kInvalidAdapter);

    m_ports.SetRescanAllowed(1, false);
    m_bootLog.Clear();
    // Remembers how many events there are, so the slice below holds those of this scan alone.
    const size_t before = m_ports.Events().size();
    SCSIAccessLayer::Instance().Rescan();
    const auto all = m_ports.Events();
    const std::vector<std::string> events(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    // Both ports are closed before either is opened again. The request named adapter 1, but port 0
    // is rescanned too, and each rescan comes before its port's listing. Port 1 refuses at the
    // first attempt and is listed all the same.
    EXPECT_EQ(events, (std::vector<std::string>{"close 0", "close 1", "open 0", "rescan 0", "rescan 0",
                                                "rescan 0", "rescan 0", "list 0", "open 1", "rescan 1", "list 1"}));
    // The request is used up by the scan even though port 1 refused its rescan.
    EXPECT_FALSE(SCSIAccessLayer::Instance().RescanRequested());
    const auto texts = m_bootLog.Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"SCSI port 1: bus rescan not allowed, skipped"), texts.end());

    // Without a request the next scan lists at once.
    const size_t again = m_ports.Events().size();
    SCSIAccessLayer::Instance().Rescan();
    const auto later = m_ports.Events();
    EXPECT_EQ(std::count(later.begin() + static_cast<std::ptrdiff_t>(again), later.end(), "rescan 0"), 0);
}

TEST_F(ScsiLink, ReconnectWaitsForTheTargetToAnswerAndLetsItSettle)
{
    TwoAdapters();
    auto link = Open(u"1.3");
    uint8_t data[8] = {};
    LinkCommand command = Command(LinkCommands::kSendMessage, data, sizeof data);
    m_ports.FailNext(Fault::Ending(PassThroughResult::kTimedOut));
    EXPECT_FALSE(link->Execute(command));
    EXPECT_FALSE(link->Connected());
    // The adapter inquiry needs no call; the first two target inquiries fail.
    m_ports.FailNext(Fault::Ending(PassThroughResult::kFailed));
    m_ports.FailNext(Fault::Statuses(8));
    link->Reconnect();
    // One wait of 500 before the first attempt, 100 after each of the two failed inquiries, then
    // 2000 for the target to settle once it has answered.
    EXPECT_EQ(m_clock.Sleeps(), (std::vector<uint32_t>{500, 100, 100, 2000}));
    EXPECT_EQ(link->Request(), nullptr);
    EXPECT_TRUE(link->Connected());
    EXPECT_TRUE(link->Execute(command));

    // A target that never answers is given up after ten seconds.
    auto gone = Open(u"0.9");
    gone->Reconnect();
    const auto sleeps = m_clock.Sleeps();
    // One hundred waits of 100 milliseconds make the ten seconds. Counting starts at index 4 to
    // skip the four sleeps of the first reconnect.
    EXPECT_EQ(std::count(sleeps.begin() + 4, sleeps.end(), 100u), 100);
    EXPECT_EQ(std::count(sleeps.begin() + 4, sleeps.end(), 2000u), 0);
}

TEST_F(ScsiLink, ConnectionsOnSeveralThreadsShareTheLayer)
{
    TwoAdapters();
    auto shared = Open(u"1.3");
    auto other = Open(u"0.2");
    auto work = [](SCSIConnection& first, SCSIConnection& second) {
        for (int i = 0; i < 200; ++i) {
            uint8_t data[12] = {};
            // Offsets 0 to 3 mix aligned and misaligned buffers, so both ways through the request
            // run at the same time. The largest offset plus 5 bytes ends at 8, within the 12.
            LinkCommand send = Command(LinkCommands::kRequestSense, data + (i & 3), 5);
            EXPECT_TRUE((i & 1 ? first : second).Execute(send));
            uint8_t inquiry[36] = {};
            LinkCommand ask = Command(LinkCommands::kInquiry, inquiry, sizeof inquiry);
            EXPECT_TRUE(first.Execute(ask));
        }
    };
    std::thread one(work, std::ref(*shared), std::ref(*other));
    // This thread uses the one link for both roles, so that link is called from all three threads
    // at once.
    std::thread two(work, std::ref(*shared), std::ref(*shared));
    work(*other, *shared);
    one.join();
    two.join();
    // Three runs of 200 rounds with two commands each make 1200 calls; a lower count would mean a
    // lost request. Both threads are joined before the count is read.
    EXPECT_EQ(m_ports.Calls().size(), 1200u);
}

TEST(ScsiErrorText, KindsOfTheLinkReadFromTheStringTable)
{
    // Kinds 14 to 21 map in order to texts 19799 to 19806: kind 18, for example, reads 19799 + 4 =
    // 19803.
    for (int32_t kind = 14; kind <= 21; ++kind)
        EXPECT_EQ(SCSIError(kind).Text().ToU16String(), DriverText(UINT(19799 + kind - 14)).ToU16String()) << kind;
    // Kinds above 21 share the general text 19808, however large they are, while a kind below 14,
    // such as 6, gets the text of ConnectionError.
    EXPECT_EQ(SCSIError(22).Text().ToU16String(), DriverText(19808).ToU16String());
    EXPECT_EQ(SCSIError(400).Text().ToU16String(), DriverText(19808).ToU16String());
    EXPECT_EQ(SCSIError(6).Text().ToU16String(), ConnectionError(6, 0).Text().ToU16String());

    struct Case {
        int32_t kind;
        int32_t detail;
        const char16_t* text;
    };
    // For kinds 6 and 18 a detail without a text of its own gives the general message. Target
    // status 0x48 reads as busy just as 8 does, so bit 0x40 has no influence on the text.
    const Case cases[] = {
        {6, 2, u"SCSI Error: ABORTED."},
        {6, 128, u"SCSI Error: INVALID CMD."},
        {6, 770, u"SCSI Error: Bad host number used."},
        {6, 5, u"Unknown error in SCSI system."},
        {18, 9, u"SCSI Host Error: Timed out while SRB was waiting to be processed."},
        {18, 20, u"SCSI Host Error: Target bus phase sequence failure."},
        {18, 12, u"Unknown error in SCSI system."},
        {19, 0, u"No target status error."},
        {19, 0x48, u"Busy."},
        {19, 40, u"Queue full."},
        {3, 0, u"Unknown error in SCSI system."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SCSIConnection::ErrorText(c.kind, c.detail).ToU16String(), c.text) << c.kind << " " << c.detail;
}

} // namespace

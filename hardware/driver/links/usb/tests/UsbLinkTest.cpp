// The USB link over a scripted bus: the cutting of the bulk-in stream into messages, the
// link's errors, the application id, and the wait for a restarting unit.
#include "hardware/driver/links/usb/USBConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "hardware/driver/links/usb/Rebooter.h"
#include "hardware/driver/links/usb/UsbError.h"
#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/resources/DriverTexts.h"
#include "hardware/driver/testing/CaughtBootLog.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/ScriptedUsbBus.h"
#include "platform/ui/Application.h"

namespace {

// Keeps one application object alive for the whole run, because the restart window is a real UI
// window and several tests bring it up.
class UiEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        // This has to come before the application is built, since Qt picks its platform plugin
        // then. The final 0 leaves a value already set in the environment alone, so a run can
        // still choose a real display.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        m_app = std::make_unique<TApplication>(u"usb link tests");
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<TApplication> m_app;
};
// Registration happens during static initialisation, before the tests run. GoogleTest takes
// ownership of the environment, so it must not be deleted here; the variable exists only to make
// the call happen.
[[maybe_unused]] testing::Environment* const g_ui = testing::AddGlobalTestEnvironment(new UiEnvironment);

const std::u16string kPath = u"\\\\?\\usb#vid_1209&pid_0001#SIM0001#1-1";

// A message in wire form: header, then a payload of counting bytes.
std::vector<uint8_t> Wire(uint16_t payload, uint16_t selector = 7, uint16_t lengthField = 0xFFFF)
{
    // The header is four big-endian 16-bit fields, with the payload length at bytes 4 and 5 and
    // the selector at 6 and 7. A lengthField of 0xFFFF means the true payload size; another value
    // makes a header that disagrees with its payload, as Wire(10, 7, 9) does.
    std::vector<uint8_t> bytes(8 + payload);
    DeviceBytes::WriteBE16(bytes.data(), 3);
    DeviceBytes::WriteBE16(bytes.data() + 2, 20);
    DeviceBytes::WriteBE16(bytes.data() + 4, lengthField == 0xFFFF ? payload : lengthField);
    DeviceBytes::WriteBE16(bytes.data() + 6, selector);
    // Mixing the selector into the bytes gives messages different contents, so a cut in the wrong
    // place or a swapped message shows up in a comparison. With selector 11 the payload starts 11,
    // 18, 25.
    for (uint16_t i = 0; i < payload; ++i)
        bytes[8 + i] = static_cast<uint8_t>(i * 7 + selector);
    return bytes;
}

std::vector<uint8_t> Join(std::vector<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The end is clamped to the size, so callers pass 99 or 999 to mean "to the end". The start is not
// clamped and must lie within the bytes.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t to)
{
    return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                bytes.begin() + static_cast<std::ptrdiff_t>(std::min(to, bytes.size())));
}

// One receive as the caller sees it. The link puts a 16-bit next size in front of the message, so
// the header starts at byte 2 of the buffer and its length field is at byte 6. A length of 0xFFFF
// there means no message was delivered.
struct Received {
    bool ok = false;
    uint16_t nextSize = 0;
    uint16_t length = 0;            // the delivered header's length field
    uint32_t dataLength = 0;
    std::vector<uint8_t> message;   // header and payload as delivered
};

// Holds a link already open on a scripted unit. Tests queue chunks or failures on the bus, run
// commands through the link, then look at the result, the boot log and the sizes the bus was asked
// to read.
class UsbLink : public testing::Test {
protected:
    void SetUp() override
    {
        // The once-in-a-run mark for the disconnect line is shared by all connections, so without
        // this reset an earlier test could swallow the line a later one expects.
        USBConnection::ForgetDisconnectLine();
        // The unit has to be on the bus before the link is made, because the constructor opens the
        // path at once. Some tests call SetUp again for each case; that adds the same unit again
        // and replaces the link, so held bytes and the failure count start from zero.
        m_bus.units.push_back({kPath});
        m_link = std::make_unique<USBConnection>(Kel::String(std::u16string_view(kPath)), m_bus);
        // Cleared after the open, so that tests comparing the whole log see only the lines of
        // their own commands.
        m_bootLog.Clear();
    }

    Received Receive(uint32_t room = 65536)
    {
        // The 0xEE filling keeps bytes the link never wrote from passing for a zero next size or
        // for the 0xFFFF mark.
        std::vector<uint8_t> buffer(room, 0xEE);
        LinkCommand command;
        command.bytes[0] = LinkCommands::kReceiveMessage;
        command.data = buffer.data();
        command.dataLength = room;
        Received got;
        got.ok = m_link->Execute(command);
        got.dataLength = command.dataLength;
        // Ten bytes are the 2-byte next size and the 8-byte header. In a smaller buffer the length
        // field may lie outside, so the fields keep their zeros.
        if (room >= 10) {
            got.nextSize = DeviceBytes::ReadBE16(buffer.data());
            got.length = DeviceBytes::ReadBE16(buffer.data() + 6);
        }
        // When there is no message dataLength can be 0, and a slice from 2 to 0 would be an
        // invalid range.
        if (got.ok && got.length != 0xFFFF)
            got.message = Slice(buffer, 2, command.dataLength);
        return got;
    }

    bool LogHas(const std::u16string& start)
    {
        const auto texts = m_bootLog.Texts();
        // rfind with position 0 matches only at the start of a line, so a test can give just the
        // fixed beginning of a logged text.
        return std::any_of(texts.begin(), texts.end(), [&](const std::u16string& t) { return t.rfind(start, 0) == 0; });
    }

    FakeDriverClock m_clock;
    BootLogCatcher m_bootLog;
    ScriptedUsbBus m_bus;
    // Declared last so that it is destroyed first: the link keeps a reference to the bus, and
    // closing its handles must still find the bus alive.
    std::unique_ptr<USBConnection> m_link;
};

TEST_F(UsbLink, OpenReadsTheUnitAndItsId)
{
    EXPECT_EQ(m_link->Name().ToU16String(), u"USB:" + kPath);
    EXPECT_EQ(m_link->ProductName().ToU16String(), u"Sim Unit");
    EXPECT_EQ(m_link->SerialNumber().ToU16String(), u"SIM0001");
    EXPECT_EQ(m_link->Description().ToU16String(), u"Sim Unit (Serial No: SIM0001) USB");
    EXPECT_EQ(m_link->UsbVersion(), 0x0200);
    EXPECT_EQ(m_link->DriverNameText().ToU16String(), u"libusb");
    EXPECT_FALSE(m_link->DriverVersionText().IsEmpty());
    EXPECT_TRUE(m_link->DriverText().IsEmpty());
    EXPECT_TRUE(m_link->HostText().IsEmpty());

    uint8_t id[2] = {};
    LinkCommand command;
    command.bytes[0] = LinkCommands::kOpenConnection;
    command.data = id;
    command.dataLength = 2;
    EXPECT_TRUE(m_link->Execute(command));
    EXPECT_EQ(command.dataLength, 2u);
    // The id is handed to the caller in big-endian order, like the fields of a message, whatever
    // the host's byte order.
    EXPECT_EQ(DeviceBytes::ReadBE16(id), m_link->ApplicationId());
    EXPECT_NE(m_link->ApplicationId(), USBConnection::kNoApplicationId);
}

// These codes are answered by the connection itself, and the empty lists at the end prove that
// neither pipe was touched. Code 3 also succeeds by filling the caller's 16 bytes with zeros,
// which the 0xAA filling makes visible.
TEST_F(UsbLink, CommandsWithoutATransfer)
{
    struct Case {
        uint8_t code;
        bool ok;
    };
    for (const Case& c : {Case{0, true}, Case{18, true}, Case{3, true}, Case{9, false}, Case{40, false},
                          Case{42, false}, Case{200, false}}) {
        std::vector<uint8_t> data(16, 0xAA);
        LinkCommand command;
        command.bytes[0] = c.code;
        command.data = data.data();
        command.dataLength = 16;
        EXPECT_EQ(m_link->Execute(command), c.ok) << int(c.code);
        if (c.code == 3) {
            EXPECT_EQ(std::count(data.begin(), data.end(), 0), 16);
        }
    }
    EXPECT_TRUE(m_bus.readSizes.empty());
    EXPECT_TRUE(m_bus.writes.empty());
}

// The bytes reach the pipe with no next size or other framing added, and dataLength still gives
// the full message afterwards, which lets the same command be sent again below.
TEST_F(UsbLink, ASendWritesTheMessageAsItIs)
{
    std::vector<uint8_t> message = Wire(6, 300);
    LinkCommand command;
    command.bytes[0] = LinkCommands::kSendMessage;
    command.data = message.data();
    command.dataLength = static_cast<uint32_t>(message.size());
    EXPECT_TRUE(m_link->Execute(command));
    ASSERT_EQ(m_bus.writes.size(), 1u);
    EXPECT_EQ(m_bus.writes[0], message);
    EXPECT_EQ(command.dataLength, message.size());

    // A failed write ends the link for good.
    m_bus.writeFailure = usbdev::UsbStatus{usbdev::kErrorSemTimeout, "Operation timed out"};
    // One failed write is enough to disconnect and close the handles, whereas framing failures on
    // the receiving side are tolerated up to a limit.
    EXPECT_FALSE(m_link->Execute(command));
    EXPECT_FALSE(m_link->Connected());
    EXPECT_EQ(m_link->LastError().Kind(), ConnectionError::kIOError);
    EXPECT_TRUE(LogHas(u"USB IO error: WriteFile failed (0x79): Operation timed out"));
    EXPECT_FALSE(m_link->HandlesOpen());
}

TEST(UsbLinkReads, ReadSizeIsTheFreeRoomInWholePacketsUpToTheLargestRead)
{
    struct Case {
        uint32_t held;
        uint32_t size;
    };
    // The free room is 65536 less the held bytes, rounded down to a multiple of 64 and capped at
    // 32704. With 32832 held exactly 32704 is free; one byte more leaves 32703, which rounds down
    // to 32640. With 65500 held the 36 free bytes make no whole packet, so the size is 0.
    for (const Case& c : {Case{0, 32704}, Case{40000, 25536}, Case{32768, 32704}, Case{32769, 32704},
                          Case{32832, 32704}, Case{32833, 32640}, Case{65500, 0}, Case{65536, 0}})
        EXPECT_EQ(USBConnection::ReadChunkSize(c.held), c.size) << c.held;
}

// Each chunk is what one bulk read returns, and each step is one receive. The cases place the
// chunk borders around the length field, since a message's next size can be reported only when
// bytes 4 and 5 of the following header are held.
TEST_F(UsbLink, FramingOfTheStream)
{
    const std::vector<uint8_t> first = Wire(20, 11);
    const std::vector<uint8_t> second = Wire(40, 12);

    struct Step {
        uint16_t nextSize;
        const std::vector<uint8_t>* message;
    };
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> chunks;
        std::vector<Step> steps;
    };
    // The first message is 28 bytes and the second 48. After the first is delivered, six bytes of
    // the second include its length, so the next size is 40, the payload without the header. Five
    // bytes hold only half of the length field, so the next size is 0.
    const std::vector<Case> cases = {
        {"two whole messages in one read", {Join({first, second})}, {{40, &first}, {0, &second}}},
        {"five bytes of the next: its length not yet held",
         {Join({first, Slice(second, 0, 5)}), Slice(second, 5, 99)},
         {{0, &first}, {0, &second}}},
        {"six bytes of the next: its length held",
         {Join({first, Slice(second, 0, 6)}), Slice(second, 6, 99)},
         {{40, &first}, {0, &second}}},
        {"a message in three reads", {Slice(second, 0, 10), Slice(second, 10, 30), Slice(second, 30, 99)},
         {{0, nullptr}, {0, nullptr}, {0, &second}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh link for each case keeps leftover bytes of a failed case from shifting the
        // framing of the next.
        SetUp();
        for (const auto& chunk : c.chunks)
            m_bus.Script(chunk);
        for (const Step& step : c.steps) {
            Received got = Receive();
            if (!step.message) {
                // A message still coming in is no message yet; its bytes stay.
                EXPECT_TRUE(got.ok);
                EXPECT_EQ(got.length, 0xFFFF);
                EXPECT_GT(m_link->BytesHeld(), 0u);
                continue;
            }
            ASSERT_TRUE(got.ok);
            EXPECT_EQ(got.nextSize, step.nextSize);
            EXPECT_EQ(got.message, *step.message);
            // The extra 2 bytes are the next size in front of the message: the 28-byte message
            // arrives with a dataLength of 30.
            EXPECT_EQ(got.dataLength, step.message->size() + 2);
        }
        EXPECT_EQ(m_link->BytesHeld(), 0u);
        EXPECT_TRUE(m_link->Connected());
    }
}

// Both messages, 12 and 16 bytes long, come in with the first read. The second receive must be
// served from the held bytes; going to the pipe could wait for data that the unit has no reason to
// send.
TEST_F(UsbLink, ASecondMessageHeldIsDeliveredWithoutARead)
{
    m_bus.Script(Join({Wire(4, 1), Wire(8, 2)}));
    ASSERT_TRUE(Receive().ok);
    EXPECT_EQ(m_bus.readSizes.size(), 1u);
    ASSERT_TRUE(Receive().ok);
    EXPECT_EQ(m_bus.readSizes.size(), 1u);
}

TEST_F(UsbLink, AMessageOverThreeReadsIsLoggedAsAFragmentAndArrivesWhole)
{
    const std::vector<uint8_t> message = Wire(100);
    m_bus.Script(Slice(message, 0, 50));
    m_bus.Script(Slice(message, 50, 60));
    m_bus.Script(Slice(message, 60, 999));
    for (int i = 0; i < 2; ++i) {
        Received part = Receive();
        EXPECT_TRUE(part.ok);
        EXPECT_EQ(part.length, 0xFFFF);
    }
    // The 108 bytes are the 8-byte header and 100 of payload. Only the first partial read is
    // logged; the second, with 60 bytes held, adds no line, so a slow message does not flood the
    // log.
    EXPECT_EQ(m_bootLog.Texts(), std::vector<std::u16string>{u"Message fragment.  108 bytes required. 50 available"});
    Received whole = Receive();
    ASSERT_TRUE(whole.ok);
    EXPECT_EQ(whole.message, message);
    // The read that completed it wrote nothing.
    EXPECT_EQ(m_bootLog.Texts().size(), 1u);
}

// An idle pipe is a success, not an error, so a caller must look at dataLength or the 0xFFFF
// length field, not at the return value, to tell whether a message came.
TEST_F(UsbLink, NothingHeldAndNothingReadIsNoMessage)
{
    Received got = Receive();
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.length, 0xFFFF);
    EXPECT_EQ(got.nextSize, 0);
    EXPECT_EQ(got.dataLength, 0u);
    // An empty read is tried once more.
    EXPECT_EQ(m_bus.readSizes, (std::vector<uint32_t>{32704, 32704}));
}

// A bad header is refused without consuming anything and without dropping the link. Fewer than 8
// held bytes are an unknown error, an odd length is kind 16, and a buffer under 10 bytes is kind
// 15, even though the message in it is good.
TEST_F(UsbLink, BadHeadersAreFramingErrors)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> held;
        uint32_t room;
        int32_t kind;
        std::u16string line;
    };
    // In the third case 0x7FFA is 32762, and the 8-byte header makes the 32770 in the log line;
    // the 108 available are the bytes really held. An empty line means that the case does not
    // check the log.
    const std::vector<Case> cases = {
        {"seven bytes", Slice(Wire(4), 0, 7), 65536, 17, u"Extra data or bogus header encountered.  7 excess data bytes."},
        {"five bytes", Slice(Wire(4), 0, 5), 65536, 17, u"Extra data or bogus header encountered.  5 excess data bytes."},
        {"a length past the longest message", Wire(100, 7, 0x7FFA), 65536, 17,
         u"Message header length bogus.  Indicates 32770 bytes required. 108 available"},
        {"a length with its top bit", Wire(10, 7, 0x8000), 65536, 17, u""},
        {"an odd length", Wire(10, 7, 9), 65536, 16, u""},
        {"a receive buffer of nine bytes", Wire(10), 9, 15, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        m_bus.Script(c.held);
        Received got = Receive(c.room);
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(m_link->LastError().Kind(), c.kind);
        // The text ids run in step with the kinds from 14 up, so kind 17 is expected to carry text
        // 19813.
        EXPECT_EQ(m_link->LastError().Text().ToU16String(), DriverText(19810 + UINT(c.kind - 14)).ToU16String());
        if (!c.line.empty()) {
            EXPECT_TRUE(LogHas(c.line)) << c.what;
        }
        EXPECT_EQ(m_link->BytesHeld(), c.held.size()) << "the bytes stay";
        EXPECT_TRUE(m_link->Connected());
    }
}

// A buffer that holds the 10 bytes of next size and header but not the whole message is no error.
// The caller gets the payload size, 200, as the next size with the length field set to 0xFFFF, and
// the message stays held for another try.
TEST_F(UsbLink, ABufferTooSmallGetsTheHeaderAndTheSizeThenTheMessage)
{
    const std::vector<uint8_t> message = Wire(200, 33);
    m_bus.Script(message);
    Received small = Receive(64);
    ASSERT_TRUE(small.ok);
    EXPECT_EQ(small.dataLength, 10u);
    EXPECT_EQ(small.nextSize, 200);
    EXPECT_EQ(small.length, 0xFFFF);
    EXPECT_EQ(m_link->BytesHeld(), message.size());
    // The exchange reserves the size and asks again.
    Received whole = Receive(200 + 10);
    ASSERT_TRUE(whole.ok);
    EXPECT_EQ(whole.message, message);
    EXPECT_EQ(m_bus.readSizes.size(), 1u);
}

// The limit counts failures in a row: three leave the link connected and the fourth ends it. The
// 7-byte stub stays held, so one scripted chunk makes each following receive fail as well.
TEST_F(UsbLink, FourFramingFailuresInARowEndTheLink)
{
    const std::vector<uint8_t> stub = Slice(Wire(4), 0, 7);
    m_bus.Script(stub);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(Receive().ok);
    EXPECT_TRUE(m_link->Connected());
    // A success between failures starts the count again.
    m_bus.Script(Slice(Wire(4), 7, 99));
    // The 5 bytes added to the 7 held complete the 12-byte message, which shows that failed
    // receives did not damage the stream.
    EXPECT_TRUE(Receive().ok);
    EXPECT_EQ(m_link->ReceiveFailures(), 0);
    m_bus.Script(stub);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(Receive().ok);
    EXPECT_TRUE(m_link->Connected());
    EXPECT_FALSE(Receive().ok);
    EXPECT_FALSE(m_link->Connected());
    // Every command now fails at once.
    const size_t reads = m_bus.readSizes.size();
    EXPECT_FALSE(Receive().ok);
    // An unchanged number of reads shows that the command was refused before it reached the pipe.
    EXPECT_EQ(m_bus.readSizes.size(), reads);
}

// A missing unit is told apart from other read errors: it is reported as kUnitInUse, and the bus's
// device list is closed along with the handles, so that a later open has to look at the bus
// afresh. The detail 1167 is the 0x48F of the log line.
TEST_F(UsbLink, AUnitGoneMidReadDisconnectsOnceAndSaysWhy)
{
    m_bus.readFailure = usbdev::UsbStatus{usbdev::kErrorDeviceNotConnected, "No such device"};
    EXPECT_FALSE(Receive().ok);
    EXPECT_EQ(m_link->LastError().Kind(), ConnectionError::kUnitInUse);
    EXPECT_EQ(m_link->LastError().Detail(), 1167);
    EXPECT_FALSE(m_link->HandlesOpen());
    EXPECT_FALSE(m_bus.DeviceListOpen());
    EXPECT_EQ(m_bootLog.Texts(), (std::vector<std::u16string>{u"Disconnecting because ReadFile failed (0x48F): No such device"}));
    const std::u16string text = m_link->LastErrorText().ToU16String();
    EXPECT_NE(text.find(DriverText(19831).ToU16String()), std::u16string::npos) << std::string(text.begin(), text.end());
    EXPECT_NE(text.find(u"0x48F"), std::u16string::npos);
    EXPECT_NE(text.find(u"No such device"), std::u16string::npos);

    // The line comes once in a run; the handles stay closed, so the next read fails too.
    m_bootLog.Clear();
    EXPECT_FALSE(Receive().ok);
    EXPECT_EQ(m_link->LastError().Kind(), ConnectionError::kUnitInUse);
    EXPECT_EQ(m_link->LastError().Detail(), 6);
    EXPECT_TRUE(m_bootLog.Texts().empty());
}

TEST_F(UsbLink, OtherReadErrorsAreIoErrors)
{
    m_bus.readFailure = usbdev::UsbStatus{usbdev::kErrorGenFailure, "Pipe error"};
    EXPECT_FALSE(Receive().ok);
    EXPECT_EQ(m_link->LastError().Kind(), ConnectionError::kIOError);
    EXPECT_TRUE(LogHas(u"USB IO error: ReadFile failed (0x1F): Pipe error"));
}

// The fixture's link has its id already, so a second link is opened after the failure is switched
// on. Failing to read the id is logged and leaves kNoApplicationId, and the open command then
// fails with dataLength 0 so that the caller does not take the buffer for an id.
TEST_F(UsbLink, WithoutAnIdCommandTwelveFails)
{
    m_bus.applicationIdFails = true;
    USBConnection link(Kel::String(std::u16string_view(kPath)), m_bus);
    EXPECT_EQ(link.ApplicationId(), USBConnection::kNoApplicationId);
    EXPECT_TRUE(LogHas(u"    IOCTL_BULKUSB_GET_AppID: "));
    uint8_t id[2] = {};
    LinkCommand command;
    command.bytes[0] = LinkCommands::kOpenConnection;
    command.data = id;
    command.dataLength = 2;
    EXPECT_FALSE(link.Execute(command));
    EXPECT_EQ(command.dataLength, 0u);
}

// The path matches no unit on the bus. The constructor does not throw; callers learn of the
// failure from HandlesOpen or the empty name, and the device list is not left open.
TEST_F(UsbLink, AnOpenThatFailsLeavesAnUnusableConnection)
{
    USBConnection link(Kel::String(u"\\\\?\\usb#vid_1209&pid_0001#OTHER#1-9"), m_bus);
    EXPECT_FALSE(link.HandlesOpen());
    EXPECT_TRUE(link.Name().IsEmpty());
    EXPECT_TRUE(LogHas(u"    ControlHandle open:  failed: No such device"));
    EXPECT_FALSE(m_bus.DeviceListOpen());
}

// A clock that notes whether the restart window is up whenever the link sleeps.
class WatchingClock : public FakeDriverClock {
public:
    void Sleep(uint32_t milliseconds) override
    {
        windowUp.push_back(Rebooter::Showing() != nullptr);
        if (Rebooter* window = Rebooter::Showing())
            gauge.push_back(window->GaugeValue());
        FakeDriverClock::Sleep(milliseconds);
    }
    std::vector<bool> windowUp;
    std::vector<int> gauge;
};

TEST_F(UsbLink, AUnitThatNeverComesBackIsGivenUpAfterFiveSeconds)
{
    // The clock is passed to nothing, yet the checks read the link's sleeps from it: constructing
    // it puts it in use in place of the fixture's clock. No real time passes.
    WatchingClock clock;
    m_bus.opens = [] { return false; };
    m_link->Reconnect();
    EXPECT_EQ(clock.Milliseconds(), 5000u);
    // The limit of 5000 ms is used up in pauses of 1000 ms, which gives five sleeps. The window
    // must be up during each of them and gone once Reconnect returns, also when the unit was given
    // up.
    EXPECT_EQ(clock.Sleeps(), std::vector<uint32_t>(5, 1000));
    EXPECT_EQ(clock.windowUp, std::vector<bool>(5, true));
    EXPECT_EQ(Rebooter::Showing(), nullptr);
    EXPECT_FALSE(m_link->HandlesOpen());
    EXPECT_EQ(m_link->ApplicationId(), USBConnection::kNoApplicationId);
}

TEST_F(UsbLink, AUnitBackAfterTwoSecondsIsReopenedAndAskedForItsId)
{
    WatchingClock clock;
    const uint16_t before = m_link->ApplicationId();
    // Opens fail at 0 and 1000 ms and succeed from 2000 on, so exactly two sleeps are expected.
    m_bus.opens = [&clock] { return clock.Milliseconds() >= 2000; };
    m_link->Reconnect();
    EXPECT_EQ(clock.Milliseconds(), 2000u);
    EXPECT_EQ(clock.windowUp, (std::vector<bool>{true, true}));
    EXPECT_EQ(Rebooter::Showing(), nullptr);
    EXPECT_TRUE(m_link->HandlesOpen());
    EXPECT_NE(m_link->ApplicationId(), USBConnection::kNoApplicationId);
    // A restarted unit comes back as a new device, so the id must be read again; one kept from
    // before the restart would equal the old value.
    EXPECT_NE(m_link->ApplicationId(), before);
}

TEST(UsbRebooter, TheGaugeFollowsTheTimeAndTheExpectedDurationDoubles)
{
    FakeDriverClock clock;
    Rebooter window(5000);
    ASSERT_TRUE(window.Create());
    EXPECT_EQ(window.GetCaption(), DriverText(19881).ToU16String());
    EXPECT_EQ(Rebooter::Showing(), &window);
    EXPECT_EQ(window.GaugeValue(), 0);
    // Half of the expected 5000 ms has passed, so the gauge stands at 50.
    clock.Set(2500);
    window.Advance();
    EXPECT_EQ(window.GaugeValue(), 50);
    // At 6000 ms the expected 5000 are exceeded. The expectation doubles to 10000, and the gauge
    // shows 60 instead of running past its end.
    clock.Set(6000);
    window.Advance();
    EXPECT_EQ(window.ExpectedMilliseconds(), 10000);
    EXPECT_EQ(window.GaugeValue(), 60);
}

// Checks that the order of the text table agrees with the resource ids, and uses 13 and 18, just
// outside the range on either side, to check the fallback text.
TEST(UsbErrors, TextsOfTheLinkKinds)
{
    for (int32_t kind = 14; kind <= 17; ++kind)
        EXPECT_EQ(DXUSB::UsbError(kind).Text().ToU16String(), DriverText(19810 + UINT(kind - 14)).ToU16String());
    EXPECT_EQ(DXUSB::UsbError(13).Text().ToU16String(), DriverText(19814).ToU16String());
    EXPECT_EQ(DXUSB::UsbError(18).Text().ToU16String(), DriverText(19814).ToU16String());
    // Stored as a connection's last error, the error keeps its own text.
    ScriptedUsbBus bus;
    USBConnection link(bus);
    // Storing the error must keep its derived type's text: kind 16 still reads as text 19812,
    // which is 19810 plus 2.
    link.SetLastError(DXUSB::UsbError(16));
    EXPECT_EQ(link.LastError().Text().ToU16String(), DriverText(19812).ToU16String());
}

} // namespace

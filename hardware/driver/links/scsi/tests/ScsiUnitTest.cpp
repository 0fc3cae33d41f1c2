// The SCSI link end to end: the platform's own sysfs listing and SG_IO calls against
// simulated units behind umockdev's emulated SCSI generic nodes. Runs under umockdev-wrapper.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "hardware/driver/links/scsi/SCSIAccessLayer.h"
#include "hardware/driver/links/scsi/SCSIConnection.h"
#include "hardware/driver/protocol/MessageBlock.h"
#include "hardware/driver/protocol/SMessageControlBlock.h"
#include "hardware/driver/testing/CaughtBootLog.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/SgUnit.h"

namespace {

constexpr uint16_t kObject = 5;
constexpr uint16_t kAsk = 4003;
constexpr uint16_t kAnswer = 6005;
const std::string kIdentity = "KEL     DRAVEX S";

// The testbed and its devices for the whole program, as the preload library keeps one view
// of /sys and /dev for the process.
struct Bench {
    scsidev::ScsiTestbed testbed;
    // Declared before the two devices because both are constructed with a reference to it; members
    // are built in declaration order and destroyed in reverse.
    UnitSimulator unit;
    SgUnit device{unit, kIdentity};
    SgUnit stranger{unit, "OTHERCO SCANNER "};
    Bench()
    {
        // The first number is the host and the third the unit on it. Adapters are numbered from 0
        // in the order found, not by host number, so host 2 with unit 3 is found as 0.3 and host 4
        // with unit 1 as 1.1.
        testbed.AddDevice({2, 0, 3, 0, 3, 0, &device});
        testbed.AddDevice({2, 0, 5, 0, 3, 1, &stranger});
        testbed.AddDevice({4, 0, 1, 0, 3, 2, &device});
    }
};

Bench* g_bench = nullptr;

class BenchEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        // Without the preload library g_bench stays null, which is the sign the fixture uses to
        // skip its tests.
        if (scsidev::ScsiTestbed::InMockEnvironment())
            g_bench = new Bench;
    }
    void TearDown() override
    {
        // The access layer is a singleton that outlives the bench, so it is reset while the
        // testbed still exists and only then is the bench deleted.
        SCSIAccessLayer::Instance().Reset();
        delete g_bench;
        g_bench = nullptr;
    }
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// environment, so it must not be deleted here.
[[maybe_unused]] testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new BenchEnvironment);

// Widens byte by byte, which is right for ASCII text only.
std::u16string U16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

class ScsiUnit : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the bodies may use g_bench without
        // a check. TearDown still runs.
        if (!g_bench)
            GTEST_SKIP() << "needs umockdev's preload library: run under umockdev-wrapper";
        SCSIAccessLayer::Instance().Reset();
    }
    void TearDown() override { SCSIAccessLayer::Instance().Reset(); }

    FakeDriverClock m_clock;
    BootLogCatcher m_bootLog;
};

TEST_F(ScsiUnit, TheWalkFindsTheUnitsOnTheHostsOfTheGenericNodes)
{
    SCSIConnection enumerator;
    enumerator.SetSearchPattern(Kel::String(u"*.*"));
    std::vector<std::u16string> names;
    // An empty name ends the walk; the limit of eight keeps a walk that fails to end from hanging
    // the test.
    for (Kel::String name = enumerator.NextDevice(); !name.IsEmpty() && names.size() < 8; name = enumerator.NextDevice())
        names.push_back(name.ToU16String());
    // One simulated device sits at two addresses and is listed twice. The stranger at 0.5 is
    // looked at, as the log line below shows, but not returned.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"0.3\\" + U16(kIdentity), u"1.1\\" + U16(kIdentity)}));
    EXPECT_EQ(SCSIAccessLayer::Instance().AdapterCount(), 2);
    const auto texts = m_bootLog.Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"Using SCSI Pass Through for SCSI devices"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"  Checking SCSI device at 0.5\\OTHERCO SCANNER "), texts.end());
}

TEST_F(ScsiUnit, ARequestAndItsReplyGoThroughSgIo)
{
    g_bench->unit.SetHandler(kObject, kAsk,
                             [](UnitSimulator&, const UnitSimulator::Message& request, UnitSimulator::Replies& replies) {
                                 std::vector<uint8_t> payload(40);
                                 // The request carries 4 bytes, so the reply starts 4, 5, 6, 7,
                                 // which read back as the big-endian long 0x04050607 below.
                                 for (size_t i = 0; i < payload.size(); ++i)
                                     payload[i] = static_cast<uint8_t>(i + request.payload.size());
                                 replies.Reply(kAnswer, payload);
                             });
    SCSIConnection link(Kel::String(u"0.3"));
    SMessageControlBlock control(link, nullptr);
    const uint16_t localId = control.AllocateLocalId();
    const int callsBefore = g_bench->testbed.Calls();
    MessageBlock block;
    ASSERT_TRUE(block.ReservePayload(4));
    std::fill(block.Payload(), block.Payload() + 4, 1);
    block.SetTarget(kObject);
    block.SetSender(localId);
    block.SetSelector(kAsk);
    ASSERT_TRUE(control.Send(block));
    uint32_t pause = 0;
    ASSERT_TRUE(control.WaitForReply(block, localId, pause));
    EXPECT_EQ(block.Selector(), kAnswer);
    EXPECT_EQ(block.Length(), 40);
    EXPECT_EQ(block.ReadLong(0), 0x04050607);
    // A send and a receive are separate calls, so one exchange costs at least two.
    EXPECT_GE(g_bench->testbed.Calls() - callsBefore, 2);

    // A one-byte receive reaches the node as two bytes and its byte comes back.
    uint8_t one[1] = {0xEE};
    LinkCommand sense;
    sense.bytes[0] = LinkCommands::kRequestSense;
    sense.data = one;
    sense.dataLength = 1;
    EXPECT_TRUE(link.Execute(sense));
}

TEST_F(ScsiUnit, AFailingUnitBringsItsSenseBack)
{
    // The failure is armed for a single send command before the link is opened, so that the
    // Execute below is the call that meets it.
    g_bench->unit.FailNextExecutes(ConnectionError::kIOError, 1, LinkCommands::kSendMessage);
    SCSIConnection link(Kel::String(u"1.1"));
    uint8_t data[8] = {};
    LinkCommand send;
    send.bytes[0] = LinkCommands::kSendMessage;
    send.data = data;
    send.dataLength = sizeof data;
    EXPECT_FALSE(link.Execute(send));
    EXPECT_EQ(link.LastError().Kind(), 19);
    EXPECT_EQ(link.LastErrorText().ToU16String(), u"Check Condition.");
    // The sense data comes back in the command's own byte array from index 16 on, so index 18 is
    // its third byte, which holds the sense key in fixed-format sense data.
    EXPECT_EQ(send.bytes[16], 0x70);
    EXPECT_EQ(send.bytes[18], 0x04);
}

} // namespace

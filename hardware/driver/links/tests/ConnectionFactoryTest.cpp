// Connections by name and the enumeration of the start-up scan, over loopback transports;
// the texts of connection errors.
#include "hardware/driver/links/TVConnectionFactory.h"

#include <gtest/gtest.h>

#include <vector>

#include "hardware/driver/resources/DriverTexts.h"
#include "hardware/driver/testing/CaughtBootLog.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/LoopbackConnection.h"

namespace {

const Kel::String kScsi(u"SCSI");
const Kel::String kUsb(u"USB");

const std::vector<Kel::String> kScsiUnits = {Kel::String(u"1.2\\KEL     Dravex"), Kel::String(u"1.3\\KEL     Dravex"),
                                             Kel::String(u"2.0\\KEL     Dravex")};
// The second path has no parts separated by '#', so no serial can be taken from it; the key tests
// rely on that.
const std::vector<Kel::String> kUsbUnits = {Kel::String(u"\\\\?\\usb#vid_0eb8&pid_0002#ABC123#{5d1e}"),
                                            Kel::String(u"short")};

class ConnectionFactory : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both transports drive the same simulated unit, so a failure armed on m_unit can meet a
        // connection of either kind.
        RegisterLoopbackTransport(kScsi, m_unit, TVConnection::kScsiKind, kScsiUnits);
        RegisterLoopbackTransport(kUsb, m_unit, TVConnection::kUsbKind, kUsbUnits);
    }
    void TearDown() override
    {
        // The transport registry outlives a test, so both names are removed here. This also drops
        // makers that a test registered over these names, whose captures refer to locals of the
        // test body.
        UnregisterTransportMaker(kScsi);
        UnregisterTransportMaker(kUsb);
    }

    // Runs a whole enumeration through a new factory and returns the names in the order delivered.
    // An empty name marks the end, and one more call checks that the end is lasting.
    std::vector<std::u16string> Scan(const ScanOptions& options)
    {
        TVConnectionFactory factory(options);
        factory.SetPattern(Kel::String(TVConnectionFactory::kScanPattern));
        std::vector<std::u16string> names;
        for (Kel::String name = factory.NextDeviceName(); !name.IsEmpty(); name = factory.NextDeviceName())
            names.push_back(name.ToU16String());
        EXPECT_TRUE(factory.NextDeviceName().IsEmpty()); // and stays over
        return names;
    }

    FakeDriverClock m_clock;
    BootLogCatcher m_bootLog;
    UnitSimulator m_unit;
};

// A transport error of its own kinds and texts.
class FakeUsbError : public ConnectionError {
public:
    FakeUsbError() : ConnectionError(15, 0) {}
    Kel::String Text() const override { return Kel::String(u"USB message transfer buffer too small"); }
    // Returns a copy of the derived type. A copy made as a plain ConnectionError would lose the
    // Text override.
    std::unique_ptr<ConnectionError> Clone() const override { return std::make_unique<FakeUsbError>(*this); }
};

} // namespace

// All SCSI units come before the USB units, each group in its registered order, and every name
// gets its transport and a colon in front. A scan with nothing skipped writes no log lines.
TEST_F(ConnectionFactory, ScanListsEveryTransportInTurn)
{
    const std::vector<std::u16string> expected = {
        u"SCSI:1.2\\KEL     Dravex", u"SCSI:1.3\\KEL     Dravex", u"SCSI:2.0\\KEL     Dravex",
        u"USB:\\\\?\\usb#vid_0eb8&pid_0002#ABC123#{5d1e}", u"USB:short"};
    EXPECT_EQ(Scan(ScanOptions()), expected);
    EXPECT_TRUE(m_bootLog.Texts().empty());
}

// Replaces both makers with ones that count how often an enumerator is asked for. An empty result
// alone would not prove the point, since these makers return null anyway; the zero count does.
TEST_F(ConnectionFactory, AnalysisModeOpensNothing)
{
    int opened = 0;
    TransportMaker counting;
    counting.makeEnumerator = [&opened]() -> std::unique_ptr<TVConnection> {
        ++opened;
        return nullptr;
    };
    RegisterTransportMaker(kScsi, counting);
    RegisterTransportMaker(kUsb, counting);
    ScanOptions options;
    options.skipMask = ScanOptions::kAnalysisMode;
    EXPECT_TRUE(Scan(options).empty());
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(m_bootLog.Texts().empty());
}

// Skip bits can be combined. With only SCSI skipped the two USB units remain. In the second scan
// the PCI bit is set as well but adds no line, as only SCSI and USB are registered here.
TEST_F(ConnectionFactory, SkippedTransportsAreLoggedOnce)
{
    ScanOptions options;
    options.skipMask = ScanOptions::kSkipScsi;
    EXPECT_EQ(Scan(options).size(), 2u);
    EXPECT_EQ(m_bootLog.Texts(), std::vector<std::u16string>{u"  Scan SCSI skipped"});

    m_bootLog.Clear();
    options.skipMask = ScanOptions::kSkipScsi | ScanOptions::kSkipUsb | ScanOptions::kSkipPci;
    EXPECT_TRUE(Scan(options).empty());
    EXPECT_EQ(m_bootLog.Texts(), (std::vector<std::u16string>{u"  Scan SCSI skipped", u"  Scan USB skipped"}));
}

TEST_F(ConnectionFactory, SpecificUnitsSelectByTheirKeys)
{
    ScanOptions options;
    // List entries carry their quotation marks as part of the key. The serial is given in lower
    // case and still selects the path holding ABC123, because the key made from a path is lowered
    // too.
    options.AddSpecificUnit(Kel::String(u"\"1.3\""));
    options.AddSpecificUnit(Kel::String(u"\"abc123\""));
    EXPECT_EQ(Scan(options), (std::vector<std::u16string>{u"SCSI:1.3\\KEL     Dravex",
                                                          u"USB:\\\\?\\usb#vid_0eb8&pid_0002#ABC123#{5d1e}"}));
    // A path without the serial part has no key, and matches no list.
    EXPECT_EQ(m_bootLog.Texts(), (std::vector<std::u16string>{u"  1.2\\KEL     Dravex on SCSI skipped, no match",
                                                              u"  2.0\\KEL     Dravex on SCSI skipped, no match",
                                                              u"  short on USB skipped, no match"}));
}

// A SCSI key is the address before the backslash. A USB key is the third part between '#' signs in
// lower case, and a path may end right after it, as with XY9. Three parts alone are not enough:
// a#b#c yields an empty key.
TEST_F(ConnectionFactory, MatchKeys)
{
    EXPECT_EQ(TVConnectionFactory::ScsiMatchKey(Kel::String(u"1.3\\KEL     Dravex")), Kel::String(u"\"1.3\""));
    EXPECT_EQ(TVConnectionFactory::UsbMatchKey(Kel::String(u"\\\\?\\usb#vid_0eb8&pid_0002#ABC123#{5d1e}")),
              Kel::String(u"\"abc123\""));
    EXPECT_EQ(TVConnectionFactory::UsbMatchKey(Kel::String(u"\\\\?\\usb#vid_0eb8&pid_0002#XY9")), Kel::String(u"\"xy9\""));
    EXPECT_TRUE(TVConnectionFactory::UsbMatchKey(Kel::String(u"a#b#c")).IsEmpty());
    EXPECT_TRUE(TVConnectionFactory::UsbMatchKey(Kel::String(u"\\\\?\\usbvid_0eb8")).IsEmpty());
}

TEST_F(ConnectionFactory, CreateByTransport)
{
    // The text before the first colon picks the transport and the rest is the address handed to
    // its maker. Name() gives back the whole text, prefix included.
    const auto usb = TVConnectionFactory::Create(Kel::String(u"USB:\\\\?\\usb#1"));
    ASSERT_TRUE(usb);
    EXPECT_EQ(usb->ConnectionKind(), TVConnection::kUsbKind);
    EXPECT_EQ(usb->Name(), Kel::String(u"USB:\\\\?\\usb#1"));
    EXPECT_TRUE(usb->Connected());
    const auto scsi = TVConnectionFactory::Create(Kel::String(u"SCSI:1.3"));
    ASSERT_TRUE(scsi);
    EXPECT_EQ(scsi->ConnectionKind(), TVConnection::kScsiKind);

    // None of these has a registered maker, and the last has no colon at all. Create answers each
    // with null and logs nothing.
    for (const char16_t* name : {u"FILE:x", u"FIRE:1", u"NET:a", u"PCI:0", u"SERIAL:1", u"nothing"})
        EXPECT_FALSE(TVConnectionFactory::Create(Kel::String(name))) << Kel::String(name).NarrowText();
    EXPECT_TRUE(m_bootLog.Texts().empty());

    // A unit that fails while being opened gives no connection.
    m_unit.FailNextExecutes(ConnectionError::kUnitInUse, 1, LinkCommands::kTestUnitReady);
    // The failure is armed for the test-unit-ready command, so this passes only if opening a
    // connection sends that command and heeds its result.
    EXPECT_FALSE(TVConnectionFactory::Create(Kel::String(u"USB:\\\\?\\usb#1")));
}

TEST_F(ConnectionFactory, AReceiveWithNothingPendingDeliversNoMessage)
{
    LoopbackConnection connection(m_unit, kUsb, Kel::String(u"x"));
    // The filler 0x55 differs from each value expected below, so the checks show that the receive
    // really wrote those bytes.
    std::vector<uint8_t> buffer(26, 0x55);
    LinkCommand receive;
    receive.bytes[0] = LinkCommands::kReceiveMessage;
    receive.data = buffer.data();
    receive.dataLength = static_cast<uint32_t>(buffer.size());
    ASSERT_TRUE(connection.Execute(receive));
    // Bytes 6 and 7 are where a delivered message would have its length; 0xFFFF there says that no
    // message came. Execute still succeeds, as an empty queue is not an error.
    EXPECT_EQ(buffer[6], 0xFF);
    EXPECT_EQ(buffer[7], 0xFF);
    EXPECT_EQ(buffer[0], 0); // nothing more pending
    EXPECT_EQ(buffer[1], 0);
}

// Kinds 0 and 13 both fit the text number 19818 plus the kind: 13 gives 19831. Kinds 14, 40 and -1
// fall outside the table and share 19833. A text stored with the error takes precedence over the
// one for its kind.
TEST(ConnectionErrorText, ByKindOrStoredText)
{
    EXPECT_EQ(ConnectionError(13, 0).Text(), DriverText(19831));
    EXPECT_EQ(ConnectionError(0, 0).Text(), DriverText(19818));
    EXPECT_EQ(ConnectionError(40, 0).Text(), DriverText(19833));
    EXPECT_EQ(ConnectionError(14, 0).Text(), DriverText(19833));
    EXPECT_EQ(ConnectionError(-1, 0).Text(), DriverText(19833));
    EXPECT_EQ(ConnectionError(13, 0, Kel::String(u"in use by Scope")).Text(), Kel::String(u"in use by Scope"));
    // Guards the comparisons above, which would also hold if a missing resource made both sides
    // empty.
    EXPECT_FALSE(DriverText(19831).IsEmpty());
}

TEST(ConnectionErrorText, TheConnectionKeepsATransportsErrorWhole)
{
    UnitSimulator unit;
    LoopbackConnection connection(unit, kUsb, Kel::String(u"x"));
    // The argument is a temporary, so the connection has to keep a copy of the full derived type.
    // Kind 15 has no text of its own in the base class, so the expected text can only come from
    // the override.
    connection.SetLastError(FakeUsbError());
    EXPECT_EQ(connection.LastError().Kind(), 15);
    EXPECT_EQ(connection.LastErrorText(), Kel::String(u"USB message transfer buffer too small"));
}

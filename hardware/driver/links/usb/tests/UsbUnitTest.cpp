// The USB link end to end: libusb's own paths against simulated units behind umockdev's
// usbdevfs emulation. Runs under umockdev-wrapper.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "hardware/driver/links/TVConnectionFactory.h"
#include "hardware/driver/links/usb/USBConnection.h"
#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/protocol/SMessageControlBlock.h"
#include "hardware/driver/testing/CaughtBootLog.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/UsbdevfsUnit.h"
#include "hardware/unit/SError.h"

namespace {

// An object number and a request and answer selector used by these tests alone; the simulated unit
// gives them meaning through the handler set in SetUp.
constexpr uint16_t kObject = 5;
constexpr uint16_t kAsk = 4003;
constexpr uint16_t kAnswer = 6005;
const Kel::String kUsb(u"USB");

// The testbed and its devices for the whole program: libusb keeps one list of the bus's
// devices for the process, made when it is first used.
struct Bench {
    usbdev::UsbTestbed testbed;
    UnitSimulator first;
    UnitSimulator second;
    UnitSimulator other;
    // Built from the simulators above, so those must stay declared first. A handler set later on
    // first answers what arrives through firstUnit.
    UsbdevfsUnit firstUnit{first};
    UsbdevfsUnit secondUnit{second};
    UsbdevfsUnit otherUnit{other};

    Bench()
    {
        // Serial and last number come back in the device path the tests expect: SIM0001 with 1
        // belongs to the path ending in #SIM0001#1-1.
        testbed.AddDevice(firstUnit.Device(u"Sim Unit", u"SIM0001", 1));
        testbed.AddDevice(secondUnit.Device(u"Sim Unit", u"SIM0002", 2));
        usbdev::UsbTestDevice stranger = otherUnit.Device(u"Not a unit", u"OTHER01", 3);
        // A different product number makes this a device the scan has to pass over, so two names
        // are expected from three devices.
        stranger.product = 0x0002;
        testbed.AddDevice(stranger);
    }
};
// Stays null outside the mock environment; the fixture skips its tests on that.
Bench* g_bench = nullptr;

class BenchEnvironment : public testing::Environment {
public:
    // Runs once, after main has started and before the first test, so the bus is populated before
    // a test can make libusb list it.
    void SetUp() override
    {
        if (usbdev::UsbTestbed::InMockEnvironment())
            g_bench = new Bench;
    }
    void TearDown() override
    {
        delete g_bench;
        g_bench = nullptr;
    }
};
// Registered during static initialisation, because googletest must know its environments before
// RUN_ALL_TESTS. Googletest owns the object and deletes it, so nothing here may.
[[maybe_unused]] testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new BenchEnvironment);

const std::u16string kFirstPath = u"\\\\?\\usb#vid_1209&pid_0001#SIM0001#1-1";
const std::u16string kSecondPath = u"\\\\?\\usb#vid_1209&pid_0001#SIM0002#1-2";

class UsbUnit : public testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so the null bench is
        // not touched further down.
        if (!g_bench)
            GTEST_SKIP() << "needs umockdev's preload library: run under umockdev-wrapper";
        USBConnection::ForgetDisconnectLine();
        // The bench is shared by the whole program, so the handler is set again for each test. It
        // captures nothing, and can stay installed after the fixture is gone.
        g_bench->first.SetHandler(kObject, kAsk, [](UnitSimulator&, const UnitSimulator::Message& request,
                                                    UnitSimulator::Replies& replies) {
            // An answer longer than the exchange's first guess of a reply's size.
            std::vector<uint8_t> payload(40);
            // With the four-byte request from Ask the answer begins 4, 5, 6, 7, which ReadLong(0)
            // gives as 0x04050607. The start thus depends on the request's size having arrived
            // intact.
            for (size_t i = 0; i < payload.size(); ++i)
                payload[i] = static_cast<uint8_t>(i + request.payload.size());
            replies.Reply(kAnswer, payload);
        });
    }

    // Goes round the factory, so no transport maker has to be registered; the connection kind is
    // therefore set by hand.
    std::unique_ptr<USBConnection> OpenFirst()
    {
        auto link = std::make_unique<USBConnection>(Kel::String(std::u16string_view(kFirstPath)));
        link->SetConnectionKind(TVConnection::kUsbKind);
        return link;
    }

    // Sends four bytes of 1 and waits for the answer in the same block, so the request's contents
    // are replaced on success. A failed send returns false without waiting.
    bool Ask(SMessageControlBlock& control, MessageBlock& block, uint16_t localId)
    {
        EXPECT_TRUE(block.ReservePayload(4));
        std::fill(block.Payload(), block.Payload() + 4, 1);
        block.SetTarget(kObject);
        // The unit answers to the sender given here, which is why the reply's target is expected
        // to be localId.
        block.SetSender(localId);
        block.SetSelector(kAsk);
        if (!control.Send(block))
            return false;
        uint32_t pause = 0;
        return control.WaitForReply(block, localId, pause);
    }

    FakeDriverClock m_clock;
    BootLogCatcher m_bootLog;
};

TEST_F(UsbUnit, TheScanListsTheUnitsInIndexOrderByTheirSerialKeys)
{
    // The maker registry is shared by the process, so each registration is paired with an
    // unregister before the next use.
    RegisterTransportMaker(kUsb, UsbTransportMaker());
    TVConnectionFactory factory{ScanOptions{}};
    factory.SetPattern(Kel::String(TVConnectionFactory::kScanPattern));
    EXPECT_EQ(factory.NextDeviceName().ToU16String(), u"USB:" + kFirstPath);
    EXPECT_EQ(factory.NextDeviceName().ToU16String(), u"USB:" + kSecondPath);
    EXPECT_TRUE(factory.NextDeviceName().IsEmpty());
    UnregisterTransportMaker(kUsb);
    // The key is the serial alone, in lower case and within double quotes.
    EXPECT_EQ(TVConnectionFactory::UsbMatchKey(Kel::String(std::u16string_view(kFirstPath))).ToU16String(),
              u"\"sim0001\"");

    // The enumerating connection on its own: a third step is empty and closes the list.
    USBConnection enumerator;
    EXPECT_EQ(enumerator.NextDevice().ToU16String(), kFirstPath);
    EXPECT_EQ(enumerator.NextDevice().ToU16String(), kSecondPath);
    EXPECT_TRUE(usbdev::SystemUsbBus().DeviceListOpen());
    EXPECT_TRUE(enumerator.NextDevice().IsEmpty());
    EXPECT_FALSE(usbdev::SystemUsbBus().DeviceListOpen());

    // A unit picked by its key.
    ScanOptions one;
    // Given in capitals although UsbMatchKey answers lower case: the choice of a unit must not
    // depend on case.
    one.AddSpecificUnit(Kel::String(u"\"SIM0002\""));
    RegisterTransportMaker(kUsb, UsbTransportMaker());
    TVConnectionFactory picking(one);
    picking.SetPattern(Kel::String(TVConnectionFactory::kScanPattern));
    EXPECT_EQ(picking.NextDeviceName().ToU16String(), u"USB:" + kSecondPath);
    UnregisterTransportMaker(kUsb);
}

TEST_F(UsbUnit, OpenReadsTheDescriptorsAndTheUnitsStrings)
{
    RegisterTransportMaker(kUsb, UsbTransportMaker());
    std::unique_ptr<TVConnection> made = TVConnectionFactory::Create(Kel::String(std::u16string_view(u"USB:" + kFirstPath)));
    // The maker is needed for Create alone; the connection made goes on working without it.
    UnregisterTransportMaker(kUsb);
    ASSERT_NE(made, nullptr);
    // A cast to a reference throws std::bad_cast if the factory made another type, and so fails
    // the test.
    auto& link = dynamic_cast<USBConnection&>(*made);
    EXPECT_EQ(link.ConnectionKind(), TVConnection::kUsbKind);
    EXPECT_EQ(link.UsbVersion(), 0x0200);
    EXPECT_EQ(link.ProductName().ToU16String(), u"Sim Unit");
    EXPECT_EQ(link.SerialNumber().ToU16String(), u"SIM0001");
    EXPECT_EQ(link.Description().ToU16String(), u"Sim Unit (Serial No: SIM0001) USB");
    EXPECT_EQ(link.DriverNameText().ToU16String(), u"libusb");
    EXPECT_FALSE(link.DriverVersionText().IsEmpty());

    uint8_t id[2] = {};
    LinkCommand command;
    command.bytes[0] = LinkCommands::kOpenConnection;
    command.data = id;
    // The length goes in as the room in id and comes back as the bytes filled, hence the check for
    // 2 again after Execute.
    command.dataLength = 2;
    EXPECT_TRUE(link.Execute(command));
    EXPECT_EQ(command.dataLength, 2u);
    EXPECT_NE(DeviceBytes::ReadBE16(id), 0xFFFF);
}

TEST_F(UsbUnit, ARequestAndItsReplyGoThroughTheUnit)
{
    auto link = OpenFirst();
    SMessageControlBlock control(*link, nullptr);
    const uint16_t localId = control.AllocateLocalId();
    // Cleared after the local id is allocated, so that exactly one request, the one from Ask, is
    // expected in the log.
    g_bench->first.ClearLog();
    MessageBlock block;
    ASSERT_TRUE(Ask(control, block, localId));
    EXPECT_EQ(block.Selector(), kAnswer);
    EXPECT_EQ(block.Target(), localId);
    EXPECT_EQ(block.Sender(), kObject);
    EXPECT_EQ(block.Length(), 40);
    EXPECT_EQ(block.ReadLong(0), 0x04050607);
    const auto requests = g_bench->first.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].selector, kAsk);
    EXPECT_EQ(requests[0].payload, (std::vector<uint8_t>{1, 1, 1, 1}));
    // Shows that the reply came in through the emulated USB bulk transfers.
    EXPECT_GT(g_bench->testbed.BulkInUrbs(), 0);
}

TEST_F(UsbUnit, AUnitPulledOutMidReadEndsTheExchangeWithACommunicationsError)
{
    auto link = OpenFirst();
    SMessageControlBlock control(*link, nullptr);
    const uint16_t localId = control.AllocateLocalId();
    // Drops what opening the link logged, so the two lines counted below come from the failure.
    m_bootLog.Clear();
    g_bench->firstUnit.Unplug();
    MessageBlock block;
    block.SetTarget(localId);
    // Keeps -1 if Receive returns without throwing.
    int32_t code = -1;
    try {
        control.Receive(block);
    } catch (const SError& error) {
        code = error.Code();
    }
    // Plugged in again before the checks, since an ASSERT that fails leaves the test at once and
    // later tests share this unit.
    g_bench->firstUnit.Replug();
    EXPECT_EQ(code, SError::CommsError);
    EXPECT_EQ(link->LastError().Kind(), ConnectionError::kUnitInUse);
    EXPECT_EQ(link->LastError().Detail(), 0x48F);
    EXPECT_FALSE(link->HandlesOpen());
    const auto texts = m_bootLog.Texts();
    ASSERT_EQ(texts.size(), 2u);
    // rfind with position 0 matches at the very start or not at all, so this checks the prefix and
    // leaves the rest of the text open.
    EXPECT_EQ(texts[0].rfind(u"Disconnecting because ReadFile failed (0x48F): ", 0), 0u);
    EXPECT_EQ(texts[1].rfind(u"*** Communications error: ", 0), 0u);
    EXPECT_NE(texts[1].find(u"0x48F"), std::u16string::npos);
}

} // namespace

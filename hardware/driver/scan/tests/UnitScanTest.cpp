// The start-up scan over loopback transports: what the options let it open, the units it
// keeps, the boxes and lines of every failure, rescans and the index check.
#include "hardware/driver/scan/UnitScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "base/errors/Errors.h"
#include "base/text/MemStreamBuf.h"
#include "hardware/driver/links/ConnectionError.h"
#include "hardware/driver/links/TVConnectionFactory.h"
#include "hardware/driver/protocol/TorvelError.h"
#include "hardware/driver/resources/DriverTexts.h"
#include "hardware/driver/scan/tests/ScanTestSupport.h"
#include "hardware/driver/testing/CaughtBootLog.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/LoopbackConnection.h"
#include "hardware/unit/SError.h"

namespace {

using scan_test::ConnectedUnit;

// Transport names. The factory's full names put them before the device name with a colon, which
// Name() rebuilds for the checks.
const Kel::String kScsi(u"SCSI");
const Kel::String kUsb(u"USB");
// The five spaces matter: ScanOne looks for "KEL     Dravex" exactly as written.
const Kel::String kScsiUnit(u"1.3\\KEL     Dravex");
const Kel::String kOtherScsiUnit(u"1.5\\KEL     Dravex");
// The device path holds "usb" in lower case. The "USB" that ScanOne looks for comes from the
// transport prefix of the full name.
const Kel::String kUsbUnit(u"\\\\?\\usb#vid_0eb8&pid_0002#ABC123#{5d1e}");

// One message box as the scan showed it, with its identifier cut back to the ScanBox number.
struct Box {
    uint16_t number;
    std::u16string text;
    std::u16string caption;
};

class UnitScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Also clears the scanned flag, so the first EnsureUnitsScanned of each test really scans.
        ReleaseUnits();
        // The number sits in the low 16 bits, where the box hook below picks it out again: 3
        // becomes 0x7F000003, and masking with 0xFFFF gives 3.
        m_previousBoxIds = SetScanBoxIds([](uint16_t number) { return uint32_t(0x7F000000u | number); });
        RegisterLoopback({kScsiUnit}, {kUsbUnit});
        m_previousMaker = SetUnitMaker([this](std::unique_ptr<TVConnection> connection, const Kel::String& name,
                                              TSplashWindow*) -> std::unique_ptr<DXGlobal> {
            // Noted before the failure hook runs, so made lists every attempt to build a unit,
            // including those that fail.
            made.push_back(name.ToU16String());
            // Throws from inside the maker, where the set-up of a real unit would raise its
            // errors.
            if (failure)
                failure(name);
            ConnectedUnit::Identity identity;
            identity.name = name;
            return std::make_unique<ConnectedUnit>(std::move(connection), identity);
        });
        // Collects the boxes instead of showing them, so a failing load does not stop the test run
        // to wait for a user.
        m_previousBox = Kel::SetAppMessageBox([this](const Kel::MessageBoxCall& call) {
            boxes.push_back({static_cast<uint16_t>(call.boxId & 0xFFFF), call.text.ToU16String(),
                             call.caption.ToU16String()});
            return 1;
        });
    }
    void TearDown() override
    {
        // The units go first, while the simulator and the hooks they were made with are still in
        // place. The maker and the box hook capture this fixture, so both must be replaced before
        // it is destroyed.
        ReleaseUnits();
        SetScanBoxIds(m_previousBoxIds);
        SetUnitMaker(std::move(m_previousMaker));
        Kel::SetAppMessageBox(std::move(m_previousBox));
        UnregisterTransportMaker(kScsi);
        UnregisterTransportMaker(kUsb);
    }

    // Tests call this again to swap the device lists of both transports; an empty list leaves that
    // transport without devices.
    void RegisterLoopback(std::vector<Kel::String> scsi, std::vector<Kel::String> usb)
    {
        RegisterLoopbackTransport(kScsi, m_unit, TVConnection::kScsiKind, std::move(scsi));
        RegisterLoopbackTransport(kUsb, m_unit, TVConnection::kUsbKind, std::move(usb));
    }

    // Names in list order, which is the order in which the units were added.
    std::vector<std::u16string> UnitNames()
    {
        std::vector<std::u16string> names;
        for (int32_t i = 0; i < mDXGlobals().Count(); ++i)
            names.push_back(mDXGlobals()[i]->GetUnitName().ToU16String());
        return names;
    }

    // Compares whole lines, so the two leading spaces of the scan's log lines have to be given
    // too.
    bool Logged(std::u16string_view line) const
    {
        const std::vector<std::u16string> texts = m_bootLog.Texts();
        return std::find(texts.begin(), texts.end(), line) != texts.end();
    }

    static std::u16string Name(const Kel::String& transport, const Kel::String& device)
    {
        return transport.ToU16String() + u":" + device.ToU16String();
    }

    FakeDriverClock m_clock;
    BootLogCatcher m_bootLog;
    // Constructed before SetUp runs, so each test starts with empty settings and options not yet
    // read.
    scan_test::ScanSettingsScope m_settings;
    UnitSimulator m_unit;
    std::vector<std::u16string> made;
    // Called with the unit's full name when set; whatever it throws counts as that unit's load
    // failure.
    std::function<void(const Kel::String&)> failure;
    std::vector<Box> boxes;

private:
    UnitMaker m_previousMaker;
    ScanBoxIdSource m_previousBoxIds = nullptr;
    Kel::AppMessageBoxFunction m_previousBox;
};

TEST_F(UnitScan, TheSettingsChooseTheLinksAndASwitchOverridesThem)
{
    // USB is skipped by the settings, so the first scan builds the SCSI unit alone.
    m_settings.Settings().strings[kSkipListPath] = u"USB,";
    m_settings.Settings().ints[kSkipScanPath] = 0;
    EnsureUnitsScanned();
    EXPECT_EQ(made, (std::vector<std::u16string>{Name(kScsi, kScsiUnit)}));
    EXPECT_TRUE(Logged(u"  Scan USB skipped"));
    EXPECT_TRUE(UnitsScanned());

    // Clears the list and the scanned flag; without this the next EnsureUnitsScanned would find a
    // unit and do nothing.
    ReleaseUnits();
    made.clear();
    // The switch outranks the stored skip list, so the second scan opens USB as well, after SCSI.
    ApplyScanSwitch(kSwitchUsb);
    EXPECT_TRUE(Logged(u"  Scan USB set"));
    EnsureUnitsScanned();
    EXPECT_EQ(made, (std::vector<std::u16string>{Name(kScsi, kScsiUnit), Name(kUsb, kUsbUnit)}));
    // The maker gives each unit its full name, so equal lists mean that every unit built was also
    // kept, in the same order.
    EXPECT_EQ(UnitNames(), made);
    EXPECT_TRUE(Logged(u"  Trying to open " + Name(kUsb, kUsbUnit)));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(UnitScan, SettingsBitsAreReadOnceWithTheirLines)
{
    m_settings.Settings().strings[kSkipListPath] = u"SCSI,USB,PCI,";
    m_settings.Settings().ints[kSkipScanPath] = 1;
    // The options are read by this first query, with no scan needed; the log lines checked below
    // come from that read.
    EXPECT_TRUE(IsAnalysisMode());
    const ScanOptions& options = GetScanOptions();
    // All four bits are set, which makes 15.
    EXPECT_EQ(options.skipMask, 1u | 2u | 4u | 8u);
    EXPECT_EQ(options.skipList, Kel::String(u"SCSI,USB,PCI,"));
    EXPECT_TRUE(Logged(u"  Skip SCSI set from options"));
    EXPECT_TRUE(Logged(u"  Skip PCI set from options"));
    EXPECT_TRUE(Logged(u"  Analysis mode set from options"));
    // Read once: later changes of the settings do not reach the run.
    m_settings.Settings().ints[kSkipScanPath] = 0;
    ApplyScanSwitch(kSwitchScsi);
    // The SCSI switch takes the mask from 15 to 12, clearing bits 1 and 2 and leaving 4 and 8.
    EXPECT_EQ(GetScanOptions().skipMask, 4u | 8u);
    // 99 is no known switch, so the mask has to stay at 12.
    ApplyScanSwitch(99);
    EXPECT_EQ(GetScanOptions().skipMask, 4u | 8u);
}

TEST_F(UnitScan, AnalysisModeOpensNothing)
{
    // Both transports still have devices registered, so the empty result comes from the analysis
    // mode and not from a lack of units.
    ApplyScanSwitch(kSwitchAnalysis);
    EnsureUnitsScanned();
    EXPECT_TRUE(IsAnalysisMode());
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(mDXGlobals().Count(), 0);
    EXPECT_FALSE(Logged(u"  Trying to open " + Name(kScsi, kScsiUnit)));
}

TEST_F(UnitScan, ARescanRunsOnlyWithoutUnitsAndSkipsTheOpenOnes)
{
    EnsureUnitsScanned();
    ASSERT_EQ(mDXGlobals().Count(), 2);
    // A scan has run and the list holds two units, so this call returns without asking for any
    // device name.
    EnsureUnitsScanned();
    EXPECT_EQ(made.size(), 2u); // a unit is connected: nothing more

    // A scan that found nothing, then a unit on one of the names: the next scan passes it by.
    ReleaseUnits();
    made.clear();
    // A std::runtime_error is none of the named failure kinds. Both units are reported and
    // dropped, which leaves a finished scan with an empty list.
    failure = [](const Kel::String&) { throw std::runtime_error("refused"); };
    EnsureUnitsScanned();
    EXPECT_EQ(mDXGlobals().Count(), 0);
    EXPECT_EQ(made.size(), 2u);
    failure = nullptr;
    made.clear();
    ConnectedUnit::Identity identity;
    identity.name = Kel::String(u"already open");
    // The connection carries the name the scan will meet again, while the unit's own name differs.
    // This shows that AlreadyOpen goes by the connection.
    mDXGlobals().Add(new ConnectedUnit(TVConnectionFactory::Create(Kel::String(Name(kScsi, kScsiUnit))), identity));
    // Called directly, because EnsureUnitsScanned would return at once with a unit in the list.
    ScanUnits(nullptr);
    EXPECT_EQ(made, (std::vector<std::u16string>{Name(kUsb, kUsbUnit)}));
    EXPECT_EQ(UnitNames(), (std::vector<std::u16string>{u"already open", Name(kUsb, kUsbUnit)}));
}

TEST_F(UnitScan, AnUnknownScsiDeviceIsShownAndNotAdded)
{
    // The name contains KEL but neither the Dravex text nor USB, so ScanOne turns it away before
    // the maker is called.
    RegisterLoopback({Kel::String(u"1.4\\KEL     Other")}, {});
    EnsureUnitsScanned();
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(mDXGlobals().Count(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].number, kUnsupportedUnitBox);
    // The text starts at KEL; the "SCSI:1.4\" before it is cut off.
    EXPECT_NE(boxes[0].text.find(u"KEL     Other is not supported"), std::u16string::npos);
    EXPECT_EQ(boxes[0].caption, DriverText(19748).ToU16String());
    EXPECT_TRUE(Logged(u"  Unsupported KEL device: KEL     Other"));
}

TEST_F(UnitScan, EveryLoadFailureIsShownByItsKindAndTheScanGoesOn)
{
    // One kind of failure: what the maker throws, the box expected for it, a part of the box text
    // and the whole log line.
    struct Case {
        std::function<void()> raise;
        uint16_t box;
        std::u16string textPart; // empty: the whole text is checked below
        std::u16string line;
    };
    const Kel::String comms = DriverText(19750);
    // An SError gets the communication box for CommsError and the internal error box, naming the
    // code, for USBDeviceGone. The thrown int has no class at all and can be caught just by the
    // last handler.
    const Case cases[] = {
        {[] { throw TorvelError(Kel::String(u"unit said no"), 0); }, kUnitErrorBox, u"unit said no",
         u"  Load failed: unit said no"},
        {[] { throw ConnectionError(ConnectionError::kIOError, 0, Kel::String(u"link broke")); }, kConnectionErrorBox,
         u"link broke", u"  Load failed: link broke"},
        {[] { throw SError(SError::CommsError); }, kCommsErrorBox, comms.ToU16String(), u"  Load failed: CommsError"},
        {[] { throw SError(SError::USBDeviceGone); }, kInternalErrorBox, u"USBDeviceGone",
         u"  Load failed: USBDeviceGone"},
        {[] { throw 7; }, kUndiagnosedBox, DriverText(19752).ToU16String().substr(0, 20),
         u"  Load failed for undiagnosed reason."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        // Each case needs a fresh scan, so the list, the scanned flag and the records of the
        // previous case are cleared.
        ReleaseUnits();
        boxes.clear();
        made.clear();
        // The first unit fails, the second loads.
        RegisterLoopback({kScsiUnit, kOtherScsiUnit}, {});
        failure = [&c](const Kel::String& name) {
            // Matches the first device by its "1.3"; the one at "1.5" passes and is built
            // normally.
            if (name.View().find(u"1.3") != std::u16string_view::npos)
                c.raise();
        };
        EnsureUnitsScanned();
        // The failed unit leaves no entry behind, and the one after it is still loaded.
        EXPECT_EQ(UnitNames(), (std::vector<std::u16string>{Name(kScsi, kOtherScsiUnit)}));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].number, c.box);
        EXPECT_EQ(boxes[0].caption, DriverText(19749).ToU16String());
        EXPECT_NE(boxes[0].text.find(c.textPart), std::u16string::npos) << Kel::String(boxes[0].text.c_str()).NarrowText();
        EXPECT_TRUE(Logged(c.line));
        if (c.box == kInternalErrorBox) // wrapped at 70
            for (size_t start = 0, end; start < boxes[0].text.size(); start = end + 1) {
                // The last line has no newline, so find returns npos and min turns it into the
                // text's size. The next start then lies past the end, and the loop stops.
                end = std::min(boxes[0].text.find(u'\n', start), boxes[0].text.size());
                EXPECT_LE(end - start, 70u);
            }
    }
}

TEST_F(UnitScan, AnIndexAtTheCountIsRefused)
{
    EnsureUnitsScanned();
    ASSERT_EQ(mDXGlobals().Count(), 2);
    // With two units, 1 is the last valid index and 2 is the first one refused.
    EXPECT_NO_THROW(CheckUnitIndex(1));
    // Caught by hand, because both the code and the message of the exception are checked.
    try {
        CheckUnitIndex(2);
        ADD_FAILURE() << "no exception";
    } catch (const XKel& error) {
        EXPECT_EQ(error.Code(), kInvalidUnitIndex);
        EXPECT_NE(error.Message().View().find(u"Invalid mDXGlobals index"), std::u16string_view::npos);
    }
}

TEST_F(UnitScan, ReportsGoOverEveryUnitInOrder)
{
    EnsureUnitsScanned();
    Kel::OStringStream stream;
    EXPECT_TRUE(WriteUnitReports(stream, false));
    const std::u16string text = stream.str().ToU16String();
    const size_t first = text.find(Name(kScsi, kScsiUnit));
    // One line end closes the first unit's report and the other is the separator from
    // WriteUnitReports, so an empty line stands before the second unit.
    const size_t second = text.find(u"\r\n\r\n" + Name(kUsb, kUsbUnit));
    EXPECT_NE(first, std::u16string::npos);
    EXPECT_NE(second, std::u16string::npos);
    EXPECT_LT(first, second);
    ReleaseUnits();
    ApplyScanSwitch(kSwitchAnalysis);
    Kel::OStringStream none;
    // WriteUnitReports does not scan by itself; with the list released it writes nothing and
    // returns false.
    EXPECT_FALSE(WriteUnitReports(none, false));
}

} // namespace

// The unit object the scan builds, configured over the simulated unit: it keeps the link it
// was made from and writes its whole configuration report.
#include "hardware/driver/scan/ScannedUnit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/errors/Errors.h"
#include "base/text/MemStreamBuf.h"
#include "hardware/driver/report/UnitReports.h"
#include "hardware/driver/testing/CaughtBootLog.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/SimulatedDravex.h"

namespace {

uint32_t TestBoxId(uint16_t number) { return number; }

// A manufacture certificate as the unit's resource reply holds it: the reply's size word
// (the record and 8), then the record.
std::vector<uint8_t> ManufactureReply()
{
    std::vector<uint8_t> record(kManufactureCertificateSize);
    record[1] = kManufactureCertificateSize;
    const uint8_t date[8] = {0, 0, 22, 7, 14, 9, 30, 0};
    std::copy(std::begin(date), std::end(date), record.begin() + 2);
    const std::string maker = "Simulated Works";
    std::copy(maker.begin(), maker.end(), record.begin() + 10);
    std::vector<uint8_t> reply = {0, static_cast<uint8_t>(kManufactureCertificateSize + 8)};
    reply.insert(reply.end(), record.begin(), record.end());
    return reply;
}

TEST(ScannedUnit, ItKeepsItsLinkAndWritesTheWholeReport)
{
    FakeDriverClock clock;
    BootLogCatcher bootLog;
    Kel::AppMessageBoxFunction previous = Kel::SetAppMessageBox([](const Kel::MessageBoxCall&) { return 1; });
    SimulatedDravex::Profile profile = SimulatedDravex::FourInputs();
    profile.oemResources[{static_cast<uint32_t>(kManufactureCertificateType), 1}] = ManufactureReply();
    SimulatedDravex dravex(profile);
    DXGlobalsS::Startup startup;
    startup.updater = &dravex.Updater();
    startup.boxIds = &TestBoxId;
    auto link = std::make_unique<LoopbackConnection>(dravex.unit, Kel::String(u"USB"), Kel::String(u"SIM7"));
    TVConnection* kept = link.get();
    ScannedUnit unit(std::move(link), Kel::String(u"Sim Dravex"), nullptr, startup);
    EXPECT_EQ(unit.GetConnection(), kept);
    unit.ReadIICAccessCount();

    Kel::OStringStream stream;
    unit.WriteConfigurationReport(stream, true);
    const std::u16string text = stream.str().ToU16String();
    EXPECT_EQ(text.find(u"USB:SIM7\r\n4 inputs, 2 outputs\r\n"), 0u) << Kel::String(text.c_str()).NarrowText();
    const auto has = [&text](std::u16string_view part) { return text.find(part) != std::u16string::npos; };
    EXPECT_TRUE(has(u"IIC accesses\r\n"));
    EXPECT_TRUE(has(u"Manufacturer: Simulated Works\r\nManufacture date: "));
    EXPECT_TRUE(has(u"Calibration certificate: none\r\n"));
    EXPECT_TRUE(has(u"Max ADC sampling rate 200000 samples per second, "));
    // A loopback link is no USB link: no connection type line.
    EXPECT_FALSE(has(u"Connection type"));
    Kel::SetAppMessageBox(std::move(previous));
}

} // namespace

// The unit's texts in the configuration report: the part every unit writes, the link line,
// the certificates with their sizes, fields and dates, and the pods and front-ends sections.
#include "hardware/driver/report/UnitReports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "base/text/MemStreamBuf.h"
#include "hardware/driver/resources/DriverTexts.h"
#include "hardware/driver/testing/ProfiledUnitGlobal.h"
#include "hardware/frontends/UnknownFrontEnd.h"
#include "hardware/unit/QuickSetCode.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Test unit whose overrides answer from its public fields. A test changes a field between two
// report calls and gets the other wording from the same object.
class ReportUnit final : public ProfiledUnitGlobal {
public:
    // No override below gives an input count, so the "4 inputs" the tests expect comes from the
    // base classes, built here with a default Profile.
    ReportUnit() : ProfiledUnitGlobal(Profile{}) {}

    Kel::String GetUnitName() const override { return Kel::String(u"Dravex 4"); }
    int32_t GetModelCode() const override { return 1001; }
    int32_t GetMainsFrequency() const override { return mains; }
    int32_t GetOutputCount() const override { return outputs; }
    int32_t GetIICAccessCount() const override { return iicAccesses; }
    // An empty link returns false, and the report then opens with the unit name, followed by the
    // model code in brackets when verbose.
    bool GetLinkDescription(Kel::String& text) const override
    {
        text = link;
        return !link.IsEmpty();
    }
    int32_t GetPodInputCount() const override { return podInputs; }
    int32_t GetExpanderPodInputCount() const override { return expanderInputs; }
    // Answers a single option code with 1. For other codes it returns false and leaves the record
    // untouched.
    bool GetOption(QuickSetCode& record) override
    {
        if (record.code != QuickSetCode::GetDoesFEBlock)
            return false;
        record.value = 1;
        return true;
    }
    // length works both ways: the buffer's capacity on entry, the bytes copied on return. A
    // 90-byte record read into 154 bytes of room sets it to 90, and a longer record is cut to the
    // room. On failure neither length nor buffer is changed.
    HRESULT ReadOEMResource(int32_t type, int32_t id, int32_t* length, uint8_t* buffer) override
    {
        const auto found = resources.find(type);
        if (id != 1 || found == resources.end())
            return E_FAIL;
        const size_t count = std::min(found->second.size(), static_cast<size_t>(*length));
        std::memcpy(buffer, found->second.data(), count);
        *length = static_cast<int32_t>(count);
        return S_OK;
    }
    int32_t GetFoundFrontEndCount() override { return static_cast<int32_t>(frontEnds.size()); }
    FrontEnd* GetFoundFrontEnd(int32_t index) override
    {
        // The range test comes before the cast to size_t, so a negative index gives nullptr
        // instead of a huge subscript. The unit keeps ownership of what it returns.
        return index >= 0 && index < GetFoundFrontEndCount() ? frontEnds[static_cast<size_t>(index)].get() : nullptr;
    }

    // 0 makes the report say "not determined" instead of a frequency.
    int32_t mains = 50;
    int32_t outputs = 2;
    // Printed only in the verbose report.
    int32_t iicAccesses = 0;
    int32_t podInputs = 0;
    int32_t expanderInputs = 0;
    Kel::String link;
    // Keyed by type alone, as ReadOEMResource accepts no id but 1. A type with no entry reads as a
    // failure, not as an empty record.
    std::map<int32_t, Bytes> resources;
    // Owned here, so they are destroyed before the unit's base part, to which they were given a
    // pointer.
    std::vector<std::unique_ptr<FrontEnd>> frontEnds;
};

// Each call writes to a fresh stream, so no text carries over from one report to the next. The
// result is a u16string so that it compares directly with u"" literals.
template <typename Write>
std::u16string Text(Write write)
{
    Kel::OStringStream stream;
    write(stream);
    return stream.str().ToU16String();
}

bool Has(const std::u16string& text, std::u16string_view part) { return text.find(part) != std::u16string::npos; }

// Stores the high byte first: 154 (0x009A) becomes 00 9A. Both at and at + 1 must lie inside the
// record.
void PutWord(Bytes& bytes, size_t at, uint16_t value)
{
    bytes[at] = static_cast<uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<uint8_t>(value);
}

// Copies no terminating NUL. The zeros of a newly made record end the text, so the field must
// still be blank when this runs.
void PutText(Bytes& bytes, size_t at, const char* text) { std::memcpy(bytes.data() + at, text, std::strlen(text)); }

// 3 May 2021, 14:05:09, with the time bit clear (the report sets it).
void PutDate(Bytes& bytes, size_t at)
{
    // From index 2: year within the century, month, day, hour, minute, second. The top bit of the
    // last byte is the time bit.
    const uint8_t date[8] = {0, 0, 21, 5, 3, 14, 5, 9};
    std::copy(std::begin(date), std::end(date), bytes.begin() + static_cast<long>(at));
}

// Builds a record whose size word matches its length, with byte 5 as the failure mark. Date, job
// number, tester and facility are filled in only from 154 bytes up; a shorter record serves to be
// rejected, and its fields stay zero.
Bytes Calibration(size_t size, bool failed)
{
    Bytes bytes(size);
    PutWord(bytes, 0, static_cast<uint16_t>(size));
    if (failed)
        bytes[5] = 1;
    if (size >= 154) {
        PutDate(bytes, 6);
        PutText(bytes, 14, "JOB-7");
        std::fill(bytes.begin() + 34, bytes.begin() + 74, uint8_t('T')); // no NUL: the field's end cuts it
        PutText(bytes, 74, "Lab");
    }
    return bytes;
}

// There is no failure mark in this record, so the date follows the size word directly at 2 and the
// maker's name starts at 10.
Bytes Manufacture()
{
    Bytes bytes(90);
    PutWord(bytes, 0, 90);
    PutDate(bytes, 2);
    PutText(bytes, 10, "Maker Ltd");
    return bytes;
}

TEST(UnitReport, TheUnitPartNamesTheUnitAndItsCounts)
{
    ReportUnit unit;
    unit.outputs = 2;
    unit.iicAccesses = 12;
    EXPECT_EQ(Text([&](Kel::WOStream& s) { unit.WriteConfigurationReport(s, false); }),
              u"Dravex 4\r\n4 inputs, 2 outputs\r\nMains frequency: 50 Hz\r\n");
    // Changes three things at once: one output takes the singular text, mains 0 has its own
    // wording, and a link text replaces the unit name in the first line.
    unit.outputs = 1;
    unit.mains = 0;
    unit.link = Kel::String(u"Dravex on USB 3");
    EXPECT_EQ(Text([&](Kel::WOStream& s) { unit.WriteConfigurationReport(s, true); }),
              u"Dravex on USB 3\r\n4 inputs, 1 output\r\nMains frequency: not determined\r\n12 IIC accesses\r\n");
    unit.link = Kel::String();
    EXPECT_TRUE(Has(Text([&](Kel::WOStream& s) { unit.WriteConfigurationReport(s, true); }), u"Dravex 4 (1001)\r\n"));
}

// The high byte gives the part before the point without a leading zero, and the upper digit of the
// low byte the part after it. The last digit is dropped: 0x1234 reads 12.3.
TEST(UnitReport, UsbVersionWords)
{
    EXPECT_EQ(UsbVersionText(0x0110), Kel::String(u"1.1"));
    EXPECT_EQ(UsbVersionText(0x0200), Kel::String(u"2.0"));
    EXPECT_EQ(UsbVersionText(0x1234), Kel::String(u"12.3"));
}

TEST(UnitReport, CalibrationCertificates)
{
    auto write = [](const Bytes& bytes, bool verbose, bool read = true) {
        return Text([&](Kel::WOStream& s) { WriteCalibrationCertificate(s, verbose, read, bytes); });
    };
    EXPECT_EQ(write(Calibration(150, false), false), u"Calibration certificate: unknown format\r\n");
    EXPECT_EQ(write(Calibration(150, false), true),
              u"Calibration certificate corrupt or wrong version. Size reported was 150, expceted 154\r\n");
    EXPECT_EQ(write({}, false, false), u"Calibration certificate: none\r\n");
    // A size word of 154 over fewer bytes is no whole record.
    Bytes cut = Calibration(154, false);
    // The size word still says 154 but 100 bytes remain, and the message gives 100. The record
    // must pass on both its size word and its real length.
    cut.resize(100);
    EXPECT_TRUE(Has(write(cut, true), u"Size reported was 100, expceted 154"));

    const std::u16string failed = write(Calibration(154, true), false);
    const size_t failedAt = failed.find(u"  Calibration Failed\r\n");
    const size_t dateAt = failed.find(u"  Date: ");
    ASSERT_NE(failedAt, std::u16string::npos);
    ASSERT_NE(dateAt, std::u16string::npos);
    // The failure line has to stand above the date, so the two positions are compared as well as
    // their presence.
    EXPECT_LT(failedAt, dateAt);
    // The 40 letters fill the tester field from 34 to 73. A reader that looked only for a NUL
    // would run on into "Lab" at 74.
    EXPECT_TRUE(Has(failed, u"  Tester: " + std::u16string(40, u'T') + u"\r\n  Facility: Lab\r\n"));
    EXPECT_TRUE(Has(failed, u"  Job number: JOB-7\r\n"));
    EXPECT_TRUE(Has(failed, u"14:05:09\r\n  Tester"));
    EXPECT_FALSE(Has(write(Calibration(154, false), false), u"Failed"));
}

TEST(UnitReport, ManufactureCertificatesAndDates)
{
    const std::u16string text =
        Text([&](Kel::WOStream& s) { WriteManufactureCertificate(s, false, true, Manufacture()); });
    EXPECT_TRUE(Has(text, u"Manufacturer: Maker Ltd\r\nManufacture date: "));
    EXPECT_TRUE(Has(text, u"14:05:09\r\n"));
    // An unread manufacture certificate writes nothing, whereas an unread calibration certificate
    // writes "none".
    EXPECT_EQ(Text([&](Kel::WOStream& s) { WriteManufactureCertificate(s, false, false, Manufacture()); }), u"");
    Bytes wrong = Manufacture();
    // The reverse of the cut calibration record: all 90 bytes are there but the size word says 80,
    // and 80 is the size reported.
    PutWord(wrong, 0, 80);
    EXPECT_EQ(Text([&](Kel::WOStream& s) { WriteManufactureCertificate(s, false, true, wrong); }),
              u"Manufacture information: unknown format\r\n");
    EXPECT_EQ(Text([&](Kel::WOStream& s) { WriteManufactureCertificate(s, true, true, wrong); }),
              u"Manufacture certificate corrupt or wrong version. Size reported was 80, expceted 90\r\n");

    // In turn: month 13, 30 February, hour 24, minute 60, second 60 and month 0. The fifth case
    // ends in 0xBC, which is 0x80 + 60, so the time bit must be masked off before the seconds are
    // checked.
    const uint8_t impossible[][8] = {
        {0, 0, 21, 13, 3, 14, 5, 9}, {0, 0, 21, 2, 30, 14, 5, 9}, {0, 0, 21, 5, 3, 24, 5, 9},
        {0, 0, 21, 5, 3, 14, 60, 9}, {0, 0, 21, 5, 3, 14, 5, 0xBC}, {0, 0, 21, 0, 3, 14, 5, 9},
    };
    for (const auto& date : impossible)
        EXPECT_EQ(CertificateDateText(std::span<const uint8_t, 8>(date)), Kel::String(u"unknown"));
    // 0x89 is 0x80 + 9, the same second with the time bit set. Both forms must give the same text.
    const uint8_t withTime[8] = {0, 0, 21, 5, 3, 14, 5, 0x89};
    const uint8_t withoutTime[8] = {0, 0, 21, 5, 3, 14, 5, 0x09};
    EXPECT_EQ(CertificateDateText(std::span<const uint8_t, 8>(withTime)),
              CertificateDateText(std::span<const uint8_t, 8>(withoutTime)));
}

TEST(UnitReport, TheExtensionReadsTheUnitsResources)
{
    ReportUnit unit;
    // Only this type is stored, so the calibration read fails and the report is expected to say
    // "none" for it.
    unit.resources[kManufactureCertificateType] = Manufacture();
    UnitReportFacts facts;
    facts.usbLink = true;
    facts.usbVersionWord = 0x0200;
    facts.usb2Capable = true;
    facts.communicationRate = 2048;
    facts.rootDescription = Kel::String(u"Firmware 5\r\n");
    // An interval of 5000 ns gives 1,000,000,000 / 5000 = 200000 samples per second in the sampler
    // line.
    facts.minimumSamplingIntervalNs = 5000;
    facts.adcBits = 16;
    facts.analogInputs = 4;
    facts.digitalInputs = 8;
    // writeOutputSampler stays empty. Calling an empty std::function throws, so the report has to
    // get by without it, and the nodes follow the sampler line directly.
    facts.writeNodes = [](Kel::WOStream& s) { s << u"nodes\r\n"; };
    const std::u16string text = Text([&](Kel::WOStream& s) { WriteUnitReportExtension(unit, s, true, facts); });
    EXPECT_TRUE(Has(text, u"Connection type: USB v2.0 (fastest)\r\n"));
    EXPECT_TRUE(Has(text, u"Communication rate: "));
    EXPECT_TRUE(Has(text, u"Firmware 5\r\nManufacturer: Maker Ltd\r\n"));
    EXPECT_TRUE(Has(text, u"Calibration certificate: none\r\n"));
    EXPECT_TRUE(Has(text, u"Max ADC sampling rate 200000 samples per second, 16 bit ADC, 4 analog inputs, "
                          u"8 digital inputs\r\nnodes\r\n"));
    facts.usb2Capable = false;
    EXPECT_TRUE(Has(Text([&](Kel::WOStream& s) { WriteUnitReportExtension(unit, s, false, facts); }),
                    u"Connection type: USB v2.0\r\n"));
    facts.usb2Capable = true;
    // With both flags set, "most compatible" wins over "fastest".
    facts.mostCompatible = true;
    EXPECT_TRUE(Has(Text([&](Kel::WOStream& s) { WriteUnitReportExtension(unit, s, false, facts); }),
                    u"(most compatible)"));
}

TEST(UnitReport, PodsAndFrontEnds)
{
    ReportUnit unit;
    const std::u16string pods = Text([&](Kel::WOStream& s) { unit.WritePodReport(s, false); });
    EXPECT_TRUE(Has(pods, u"No Pods connected to Dravex 4\r\n\r\n"));
    EXPECT_EQ(pods.find(u"The pod configuration file is version"), 0u);

    EXPECT_EQ(Text([&](Kel::WOStream& s) { unit.WriteFrontEndReport(s, false); }),
              u"No front-ends connected to Dravex 4\r\n\r\n");
    struct Case {
        int32_t podInputs, expanderInputs;
        std::u16string line;
    };
    // "extra" appears when the unit has more Pod inputs than the expander provides (3 against 2)
    // and not when the counts are equal. The singular goes by the expander's count alone.
    const Case cases[] = {
        {3, 2, u"Pod expander found providing 2 extra Pod inputs\r\n\r\n"},
        {3, 1, u"Pod expander found providing 1 extra Pod input\r\n\r\n"},
        {2, 2, u"Pod expander found providing 2 Pod inputs\r\n\r\n"},
        {1, 1, u"Pod expander found providing 1 Pod input\r\n\r\n"},
    };
    for (const Case& c : cases) {
        unit.podInputs = c.podInputs;
        unit.expanderInputs = c.expanderInputs;
        EXPECT_EQ(Text([&](Kel::WOStream& s) { unit.WriteFrontEndReport(s, false); }).find(c.line), 0u) << c.podInputs;
    }
    // Without an expander its line disappears, so the front-ends heading can be expected at
    // position 0.
    unit.expanderInputs = 0;
    unit.frontEnds.push_back(std::make_unique<UnknownFrontEnd>(&unit, 0, Kel::String(u"Mystery"), 9));
    const std::u16string frontEnds = Text([&](Kel::WOStream& s) { unit.WriteFrontEndReport(s, false); });
    EXPECT_EQ(frontEnds.find(u"Front-ends connected to Dravex 4\r\n"), 0u);
    EXPECT_TRUE(Has(frontEnds, u"Mystery"));
}

} // namespace

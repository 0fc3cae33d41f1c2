/*
 * Writes the parts of the unit report: USB version, communication rate, certificates, sampling
 * limits, pods and front ends. Part of the wording comes from driver text resources that take one
 * value. Certificates are read into a buffer and their size is compared with the expected record
 * before fields are taken from fixed offsets. A certificate of another size gets a notice in place
 * of its fields, and the report goes on.
 */
#include "hardware/driver/report/UnitReports.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "base/number/NumberText.h"
#include "base/text/FormatStream.h"
#include "base/time/TimeDate.h"
#include "hardware/driver/resources/DriverTexts.h"
#include "hardware/frontends/FrontEnd.h"
#include "hardware/unit/QuickSetCode.h"

namespace {

constexpr UINT kPodFileVersionText = 19711;
constexpr UINT kNoPodsText = 19730;
constexpr UINT kPodsText = 19731;
constexpr UINT kAllExpanderInputText = 19732;
constexpr UINT kAllExpanderInputsText = 19733;
constexpr UINT kExtraExpanderInputText = 19734;
constexpr UINT kExtraExpanderInputsText = 19735;
constexpr UINT kNoFrontEndsText = 19736;
constexpr UINT kFrontEndsText = 19737;
constexpr UINT kUsbText = 19864;
constexpr UINT kUsbMostCompatibleText = 19884;
constexpr UINT kUsbFastestText = 19885;
constexpr UINT kRateText = 19886;
constexpr size_t kResourceRoom = 256;

template <typename Value>
Kel::String WithValue(UINT id, const Value& value)
{
    Kel::OFormatStringStream format(DriverText(id));
    format << value;
    return format.str();
}

// The caller has to make sure that at + 1 lies within the span, as nothing is checked here. The
// bytes 0x01, 0x02 give 0x0102.
uint16_t BigEndianWord(std::span<const uint8_t> bytes, size_t at)
{
    return static_cast<uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

uint32_t BigEndianLong(std::span<const uint8_t> bytes, size_t at)
{
    // Each byte is widened to 32 unsigned bits before the shift, so a top byte of 0x80 or more
    // does not run into a sign bit.
    return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) |
           uint32_t(bytes[at + 3]);
}

// A narrow text of a fixed field: up to its first NUL or the field's end, never beyond.
Kel::String FieldText(std::span<const uint8_t> bytes, size_t at, size_t size)
{
    const auto field = bytes.subspan(at, size);
    const auto end = std::find(field.begin(), field.end(), uint8_t(0));
    const std::string text(field.begin(), end);
    return Kel::String(text.c_str());
}

// The size a certificate reports: its size word, or what was read when that is less than
// the record the word claims (a record must be there whole to be read).
int32_t ReportedSize(std::span<const uint8_t> bytes, int32_t expected)
{
    // A result equal to the expected size means that the whole record was read, which the writers
    // rely on for their fixed offsets. If the word claims the expected size but only 40 bytes
    // came, the result is 40 and the writer takes the wrong-size path.
    if (bytes.size() < 2)
        return static_cast<int32_t>(bytes.size());
    const int32_t word = BigEndianWord(bytes, 0);
    if (word == expected && bytes.size() < static_cast<size_t>(expected))
        return static_cast<int32_t>(bytes.size());
    return word;
}

Kel::String DateAt(std::span<const uint8_t> bytes, size_t at)
{
    // The conversion to a span of fixed size needs exactly eight bytes, so the record must reach
    // at least to at + 8.
    return CertificateDateText(std::span<const uint8_t, 8>(bytes.subspan(at, 8)));
}

void WriteWrongSize(Kel::WOStream& stream, bool verbose, const char16_t* what, int32_t size, int32_t expected,
                    const char16_t* unknown)
{
    // Neither branch ends the line; the callers write the line end.
    if (verbose)
        stream << what << u" certificate corrupt or wrong version. Size reported was " << static_cast<int>(size)
               << u", expceted " << static_cast<int>(expected);
    else
        stream << unknown;
}

void ReadCertificate(DXGlobal& unit, int32_t type, bool& read, std::array<uint8_t, kResourceRoom>& buffer,
                     std::span<const uint8_t>& bytes)
{
    // The length goes in as the room in the buffer and comes back as the resource's length. It is
    // clamped to 0..256 so that the span stays within the buffer, and a failed read gives an empty
    // span.
    int32_t length = static_cast<int32_t>(buffer.size());
    read = unit.ReadOEMResource(type, 1, &length, buffer.data()) == S_OK;
    const size_t held = read ? static_cast<size_t>(std::clamp<int32_t>(length, 0, int32_t(buffer.size()))) : 0;
    bytes = std::span<const uint8_t>(buffer.data(), held);
}

} // namespace

Kel::String UsbVersionText(uint16_t word)
{
    // Each hex digit is one decimal digit: tens, ones, tenths, hundredths. 0x0110 gives 1.1 and
    // 0x0200 gives 2.0. One decimal is printed, so the hundredths merely take part in the
    // rounding.
    const double version = ((word >> 12) & 0xF) * 10 + ((word >> 8) & 0xF) + ((word >> 4) & 0xF) * 0.1 +
                           (word & 0xF) * 0.01;
    char text[32];
    std::snprintf(text, sizeof text, "%0.1f", version);
    return Kel::String(text);
}

Kel::String CertificateDateText(std::span<const uint8_t, 8> record)
{
    // Bytes 0 and 1 of the record are not used. The year byte counts from 2000, so 24 is 2024.
    const int year = 2000 + record[2];
    const int month = record[3];
    const int day = record[4];
    const int hour = record[5];
    const int minute = record[6];
    // The time-of-day bit (bit 7) is always taken as set.
    const int second = record[7] & 0x7F;
    // The month is tested before it is passed to the day check. A date that cannot exist, such as
    // 30 February, gives the text "unknown" and not an error.
    if (month < 1 || month > 12 || !IsValidDayOfMonth(month, day, year) || hour > 23 || minute > 59 || second > 59)
        return Kel::String(u"unknown");
    TimeDate date;
    date.FromDateTime(month, day, year, hour, minute, second);
    return date.FormatDateTime(false, 0, false);
}

void WriteManufactureCertificate(Kel::WOStream& stream, bool verbose, bool read, std::span<const uint8_t> bytes)
{
    // A missing manufacture certificate leaves no trace in the report, whereas a missing
    // calibration certificate is stated as none.
    if (!read)
        return;
    const int32_t size = ReportedSize(bytes, kManufactureCertificateSize);
    if (size == kManufactureCertificateSize) {
        stream << u"Manufacturer: " << FieldText(bytes, 10, 80) << u"\r\n";
        stream << u"Manufacture date: " << DateAt(bytes, 2) << u"\r\n";
        return;
    }
    WriteWrongSize(stream, verbose, u"Manufacture", size, kManufactureCertificateSize,
                   u"Manufacture information: unknown format");
    stream << u"\r\n";
}

void WriteCalibrationCertificate(Kel::WOStream& stream, bool verbose, bool read, std::span<const uint8_t> bytes)
{
    if (!read) {
        stream << u"Calibration certificate: none\r\n";
        return;
    }
    const int32_t size = ReportedSize(bytes, kCalibrationCertificateSize);
    if (size == kCalibrationCertificateSize) {
        stream << u"Calibration certificate: " << u"\r\n";
        // A non-zero word of four bytes marks a failed calibration. The date and the other fields
        // are written all the same.
        if (BigEndianLong(bytes, 2) != 0)
            stream << u"  Calibration Failed" << u"\r\n";
        stream << u"  Date: " << DateAt(bytes, 6) << u"\r\n";
        stream << u"  Tester: " << FieldText(bytes, 34, 40) << u"\r\n";
        stream << u"  Facility: " << FieldText(bytes, 74, 80) << u"\r\n";
        // No line end here: the one after the branches closes this line as well as the wrong-size
        // notice.
        stream << u"  Job number: " << FieldText(bytes, 14, 20);
    } else {
        WriteWrongSize(stream, verbose, u"Calibration", size, kCalibrationCertificateSize,
                       u"Calibration certificate: unknown format");
    }
    stream << u"\r\n";
}

void WriteUnitReportExtension(DXGlobal& unit, Kel::WOStream& stream, bool verbose, const UnitReportFacts& facts)
{
    if (facts.usbLink) {
        // The choice between most compatible and fastest counts only on a unit capable of USB 2;
        // otherwise the plain text is used whatever mostCompatible says.
        const UINT id = !facts.usb2Capable ? kUsbText : facts.mostCompatible ? kUsbMostCompatibleText : kUsbFastestText;
        stream << WithValue(id, UsbVersionText(facts.usbVersionWord));
    }
    if (facts.communicationRate > 0)
        stream << WithValue(kRateText, FormatByteSize(facts.communicationRate));
    stream << facts.rootDescription;

    std::array<uint8_t, kResourceRoom> buffer{};
    bool read = false;
    std::span<const uint8_t> bytes;
    ReadCertificate(unit, kManufactureCertificateType, read, buffer, bytes);
    WriteManufactureCertificate(stream, verbose, read, bytes);
    // Both certificates share one buffer, and the span points into it. The first one has to be
    // written out before this read replaces its bytes.
    ReadCertificate(unit, kCalibrationCertificateType, read, buffer, bytes);
    WriteCalibrationCertificate(stream, verbose, read, bytes);

    if (verbose) {
        // An interval of 10000 ns gives 1 / 0.00001 = 100000 samples per second. An interval of
        // zero or less is reported as rate 0, which avoids the division.
        const double rate =
            facts.minimumSamplingIntervalNs > 0 ? 1.0 / (facts.minimumSamplingIntervalNs * 1e-9) : 0.0;
        stream << u"Max ADC sampling rate " << rate << u" samples per second, " << static_cast<int>(facts.adcBits)
               << u" bit ADC, " << static_cast<int>(facts.analogInputs) << u" analog inputs, "
               << static_cast<int>(facts.digitalInputs) << u" digital inputs" << u"\r\n";
    }
    // Both writers are optional, and one that is not set leaves its part out.
    if (facts.writeOutputSampler)
        facts.writeOutputSampler(stream);
    if (facts.writeNodes)
        facts.writeNodes(stream);
}

void DXGlobal::WritePodReport(Kel::WOStream& stream, bool verbose)
{
    stream << WithValue(kPodFileVersionText, GetPodConfigurationVersion()) << u"\r\n";
    bool anyPresent = false;
    // A first pass looks for a present pod, because the heading depends on it. Once one is found,
    // IsPodPresent is no longer called.
    for (int32_t i = 0; i < GetPodCount(); ++i)
        anyPresent = anyPresent || IsPodPresent(i);
    if (!anyPresent) {
        stream << WithValue(kNoPodsText, GetUnitName()) << u"\r\n\r\n";
        return;
    }
    stream << WithValue(kPodsText, GetUnitName()) << u"\r\n";
    // This covers absent pods too, as long as one is present; WritePodDescription gets the index
    // and has to deal with them.
    for (int32_t i = 0; i < GetPodCount(); ++i)
        WritePodDescription(i, stream, verbose);
    stream << u"\r\n";
}

void DXGlobal::WriteFrontEndReport(Kel::WOStream& stream, bool verbose)
{
    (void)verbose;
    const int32_t expanderInputs = GetExpanderPodInputCount();
    QuickSetCode blocks(QuickSetCode::GetDoesFEBlock, 0, 0);
    // The order of the tests matters: GetOption fills in blocks.value, so the value is looked at
    // after the call has succeeded.
    if (expanderInputs > 0 && GetOption(blocks) && blocks.value == 1) {
        // When the expander inputs are at least as many as the pod inputs, they are reported as
        // all inputs, otherwise as extra ones. A single input has a text of its own, which takes
        // no number.
        if (expanderInputs >= GetPodInputCount())
            stream << (expanderInputs == 1 ? DriverText(kAllExpanderInputText)
                                           : WithValue(kAllExpanderInputsText, static_cast<int>(expanderInputs)));
        else
            stream << (expanderInputs == 1 ? DriverText(kExtraExpanderInputText)
                                           : WithValue(kExtraExpanderInputsText, static_cast<int>(expanderInputs)));
        stream << u"\r\n\r\n";
    }
    const int32_t count = GetFoundFrontEndCount();
    if (count == 0) {
        stream << WithValue(kNoFrontEndsText, GetUnitName()) << u"\r\n\r\n";
        return;
    }
    stream << WithValue(kFrontEndsText, GetUnitName()) << u"\r\n";
    // An index without a front end is passed over. The descriptions are asked for in their short
    // form, whatever the caller's verbose says.
    for (int32_t i = 0; i < count; ++i)
        if (FrontEnd* frontEnd = GetFoundFrontEnd(i))
            frontEnd->WriteDescription(stream, false);
    stream << u"\r\n";
}

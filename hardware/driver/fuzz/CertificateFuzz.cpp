// Arbitrary "NVmf" and "NVcc" resources in the configuration report: the first byte picks
// whether the resource could be read and the verbose form, the rest is the resource, held in
// a buffer of exactly its size so that a read past it is caught. Every text line stays
// within its field's length.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/text/MemStreamBuf.h"
#include "hardware/driver/report/UnitReports.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The text after a label on its line; the whole line's length is checked against the field.
void RequireLineWithin(const std::u16string& text, std::u16string_view label, size_t field)
{
    for (size_t at = text.find(label); at != std::u16string::npos; at = text.find(label, at + 1)) {
        const size_t start = at + label.size();
        const size_t end = std::min(text.find(u'\r', start), text.size());
        Require(end - start <= field);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool read = (data[0] & 1) != 0;
    const bool verbose = (data[0] & 2) != 0;
    const std::vector<uint8_t> resource(data + 1, data + size);
    const std::span<const uint8_t> bytes(resource.data(), resource.size());

    Kel::OStringStream manufacture;
    WriteManufactureCertificate(manufacture, verbose, read, bytes);
    const std::u16string made = manufacture.str().ToU16String();
    RequireLineWithin(made, u"Manufacturer: ", 80);

    Kel::OStringStream calibration;
    WriteCalibrationCertificate(calibration, verbose, read, bytes);
    const std::u16string calibrated = calibration.str().ToU16String();
    RequireLineWithin(calibrated, u"  Tester: ", 40);
    RequireLineWithin(calibrated, u"  Facility: ", 80);
    RequireLineWithin(calibrated, u"  Job number: ", 20);
    Require(!calibrated.empty());
    return 0;
}

/*
 * Splits the profile's device entry at its commas, opens that printer and keeps a screen context
 * when this fails. The conversion from 0.01 mm then works from the capabilities of whichever
 * device was kept.
 */
#include "controls/fonts/ReferenceDC.h"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/Profile.h"
#include "platform/ui/print/Printer.h"

namespace Kel {
namespace {

constexpr DWORD kDeviceLength = 256;  // 255 characters and the terminator

std::vector<std::u16string> CommaParts(const std::u16string& text, size_t count)
{
    std::vector<std::u16string> parts;
    size_t start = 0;
    while (parts.size() < count) {
        size_t comma = text.find(u',', start);
        parts.push_back(text.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start));
        if (comma == std::u16string::npos)
            break;
        start = comma + 1;
    }
    // A text with too few commas is padded with empty parts, so the constructor can index all
    // three: "pdf FILE" gives the name and two empty strings.
    parts.resize(count);
    return parts;
}

}  // namespace

ReferenceDC::ReferenceDC()
{
    char16_t device[kDeviceLength] = {};
    GetProfileStringW(u"windows", u"device", u"", device, kDeviceLength);
    std::u16string named(device);
    if (!named.empty()) {
        std::vector<std::u16string> parts = CommaParts(named, 3);
        m_dc = CreatePrinterDC(parts[1], parts[0], parts[2]);
        m_printer = m_dc != nullptr;
    }
    // No default printer, or one that is not there: the screen.
    if (!m_dc)
        m_dc = std::make_unique<TScreenDC>();
}

ReferenceDC::~ReferenceDC() = default;

TPoint ReferenceDC::HiMetricToDevice(const TPoint& p) const
{
    int64_t hSize = int64_t(GetDeviceCaps(HORZSIZE)) * 100;
    int64_t vSize = int64_t(GetDeviceCaps(VERTSIZE)) * 100;
    // A device without a physical size would divide by zero below.
    if (hSize == 0 || vSize == 0)
        return {};
    // The products are taken in 64 bits, since a long distance times the resolution can exceed an
    // int.
    return TPoint(int(int64_t(p.x) * GetDeviceCaps(HORZRES) / hSize), int(int64_t(p.y) * GetDeviceCaps(VERTRES) / vSize));
}

}  // namespace Kel

#pragma once
// The reference device by which the host lays out and scales metafiles and printouts: the
// user's default printer when the profile names one that exists, else the screen.
#include <memory>

#include "platform/ui/Dc.h"

namespace Kel {

class ReferenceDC {
public:
    // Reads the default printer from the profile (section "windows", key "device":
    // "device,driver,port").
    ReferenceDC();
    ~ReferenceDC();
    ReferenceDC(const ReferenceDC&) = delete;
    ReferenceDC& operator=(const ReferenceDC&) = delete;

    TDC& GetDC() const { return *m_dc; }
    operator TDC&() const { return *m_dc; }
    int GetDeviceCaps(int index) const { return m_dc->GetDeviceCaps(index); }
    bool IsPrinter() const { return m_printer; }
    // 0.01 mm to device pixels.
    TPoint HiMetricToDevice(const TPoint& point) const;

private:
    std::unique_ptr<TDC> m_dc;
    bool m_printer = false;
};

}  // namespace Kel

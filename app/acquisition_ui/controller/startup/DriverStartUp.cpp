// The start-up scan over the driver: its scan options, its unit list and its SCSI layer.
#include <string>

#include "app/acquisition_ui/controller/startup/UnitStartUp.h"
#include "base/bootlog/BootLog.h"
#include "hardware/driver/links/ScanOptions.h"
#include "hardware/driver/links/scsi/SCSIAccessLayer.h"
#include "hardware/driver/scan/UnitScan.h"

namespace Kymar {

namespace {

class DriverScan final : public StartUpDriver {
public:
    bool AnalysisModeAsked() override
    {
        ReadScanOptions();
        return IsAnalysisMode();
    }
    void ScanForUnits(TWindow*, TSplashWindow* splash) override { EnsureUnitsScanned(splash); }
    int32_t UnitCount() override { return mDXGlobals().Count(); }
    int32_t ScsiAdapterCount() override
    {
        SCSIAccessLayer& layer = SCSIAccessLayer::Instance();
        return layer.Initialize() ? layer.AdapterCount() : 0;
    }
    // A bus reset needs administrator rights here; the program asks the layer to look at its
    // hosts afresh instead, once for the adapters together.
    void ResetScsiAdapter(int32_t index) override
    {
        const std::string number = std::to_string(index);
        BootLogLine(u"Resetting SCSI host adapter " + std::u16string(number.begin(), number.end()));
        SCSIAccessLayer& layer = SCSIAccessLayer::Instance();
        if (index + 1 >= layer.AdapterCount())
            layer.Rescan();
    }
};

} // namespace

StartUpDriver& DriverStartUp()
{
    static DriverScan driver;
    return driver;
}

} // namespace Kymar

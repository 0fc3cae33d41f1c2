#include <utility>

#include "app/acquisition_ui/proxy/DravexClass.h"
#include "app/acquisition_ui/proxy/DriverUnitTable.h"
#include "app/acquisition_ui/proxy/UnitTable.h"
#include "app/shell/AppSeams.h"
#include "app/shell/ProgramParts.h"
#include "app/shell/program/DocumentParts.h"
#include "framework/interfaces/ObjectFactory.h"
#include "hardware/driver/descriptor/TVHardwareDescriptor.h"
#include "hardware/driver/scan/UnitScan.h"

namespace Kymar {

namespace {

// The units' face to the application object and its configuration report.
class ScannedUnits final : public UnitsAccess {
public:
    bool IsAnyUnitSampling() override { return ::IsAnyUnitSampling(); }
    bool WriteUnitsReport(Kel::WOStream& stream, bool full) override { return WriteUnitReports(stream, full); }
    void WriteFrontEndsReport(Kel::WOStream& stream, bool full) override { WriteFrontEndReports(stream, full); }
    void WritePodsReport(Kel::WOStream& stream, bool full) override { WritePodReports(stream, full); }
};

} // namespace

void InstallUnitParts()
{
    static ScannedUnits units;
    SetUnitsAccess(&units);
    ProgramParts& parts = GetProgramParts();
    // The class object of the units takes them from the driver's list; the start-up scan
    // (InstallStartupParts) fills it.
    static DriverUnitTable table;
    SetUnitTable(&table);
    parts.unitCount = [] { return static_cast<int>(mDXGlobals().Count()); };
    parts.releaseUnits = [] {
        ReleaseDravexClass();
        ReleaseUnits();
    };
    parts.registerClassObjects = [others = std::move(parts.registerClassObjects)](IObjectFactory* factory,
                                                                                  IQuonApplication* application) {
        if (others)
            others(factory, application);
        if (factory)
            factory->RegisterClassObject(HardwareDescriptorClass());
        // Documents made before the scan find the class object of the units, without units.
        CreateDravexClassOnce(true);
    };
}

} // namespace Kymar

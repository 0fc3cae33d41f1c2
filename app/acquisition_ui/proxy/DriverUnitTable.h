#pragma once
// The unit class object's table over the driver's list of the units the scan found, with the
// driver's descriptors of them.
#include "app/acquisition_ui/proxy/UnitTable.h"

class DriverUnitTable final : public UnitTable {
public:
    // Scans only when no scan was made: the start-up scan reports its own failures once.
    void EnsureScanned() override;
    int32_t Count() const override;
    DXGlobal& Unit(int32_t index) override;
    void MarkHasController(DXGlobal&) override {}
    void ReleaseUnits() override;
    Kel::String SerialNumber(const DXGlobal& unit) const override;
    Kel::String TransportName(const DXGlobal& unit) const override;
    OptionTiming Timing(const DXGlobal&) const override { return {}; }
    Kel::COMPtr<IUnknown> NewDescriptor(DXGlobal& unit) override;
    HRESULT WriteDescriptor(IUnknown* descriptor, IBinOutStream* stream) override;
    Kel::COMPtr<IUnknown> ReadDescriptor(IBinInStream* stream) override;
    int32_t FindUnitForDescriptor(IUnknown* descriptor) override;
};

/*
 * Answers unit queries from the driver's global unit list, and turns units into descriptors that
 * can be saved and matched to a unit again. EnsureScanned has to run before the list is used,
 * since Count and Unit only read what a scan left there. An index is a position in that list and
 * holds only as long as the list stays unchanged.
 */
#include "app/acquisition_ui/proxy/DriverUnitTable.h"

#include "hardware/driver/descriptor/TVHardwareDescriptor.h"
#include "hardware/driver/links/TVConnection.h"
#include "hardware/driver/scan/UnitScan.h"
#include "hardware/unit/DXGlobal.h"

void DriverUnitTable::EnsureScanned()
{
    if (!UnitsScanned())
        EnsureUnitsScanned(nullptr);
}

int32_t DriverUnitTable::Count() const { return static_cast<int32_t>(mDXGlobals().Count()); }

DXGlobal& DriverUnitTable::Unit(int32_t index)
{
    CheckUnitIndex(index);
    return *mDXGlobals()[index];
}

// The leading :: picks the driver's free function; without it the method would call itself without
// end.
void DriverUnitTable::ReleaseUnits() { ::ReleaseUnits(); }

Kel::String DriverUnitTable::SerialNumber(const DXGlobal& unit) const
{
    const TVConnection* connection = unit.GetConnection();
    return connection ? connection->SerialNumber() : Kel::String();
}

Kel::String DriverUnitTable::TransportName(const DXGlobal& unit) const
{
    const TVConnection* connection = unit.GetConnection();
    return connection ? connection->TransportName() : Kel::String();
}

Kel::COMPtr<IUnknown> DriverUnitTable::NewDescriptor(DXGlobal& unit)
{
    Kel::COMPtr<IDravexHardwareDescriptor> made(unit.CreateDescriptor());
    return Kel::COMPtr<IUnknown>(made.get());
}

HRESULT DriverUnitTable::WriteDescriptor(IUnknown* descriptor, IBinOutStream* stream)
{
    Kel::COMPtr<IPersistObject> persistent = Kel::Query<IPersistObject>(descriptor);
    if (!persistent || !stream)
        return E_FAIL;
    return stream->WriteObject(persistent);
}

Kel::COMPtr<IUnknown> DriverUnitTable::ReadDescriptor(IBinInStream* stream)
{
    Kel::COMPtr<IDravexHardwareDescriptor> read;
    // An object of another kind, or none at all, counts as a failed read and gives null.
    if (!stream || FAILED(stream->ReadObjectAndQuery(&IDravexHardwareDescriptor::iid, read.ClearForOutputVoid())) ||
        !read)
        return nullptr;
    return Kel::COMPtr<IUnknown>(read.get());
}

int32_t DriverUnitTable::FindUnitForDescriptor(IUnknown* descriptor)
{
    Kel::COMPtr<IDravexHardwareDescriptor> face = Kel::Query<IDravexHardwareDescriptor>(descriptor);
    // A descriptor implemented by another class casts to null and gives -1, as the driver's search
    // needs its own type.
    const auto* ours = dynamic_cast<const TVHardwareDescriptor*>(face.get());
    if (!ours)
        return -1;
    const DXGlobal* unit = ::FindUnitForDescriptor(*ours);
    for (int32_t i = 0; i < Count(); ++i)
        if (mDXGlobals()[i] == unit)
            return i;
    return -1;
}

/*
 * Holds the process-wide choices the unit class object works with: the installed unit table, the
 * state of the hardware's holder and the unit chooser. GetUnitTable falls back to a static table
 * without units, so callers need no null check. The table is kept as a plain pointer and has to
 * outlive its installation. Setting a table or chooser hands back the previous one, which lets a
 * caller restore it later.
 */
#include "app/acquisition_ui/proxy/UnitTable.h"

#include "base/errors/Errors.h"

namespace {

class NoUnits final : public UnitTable {
public:
    void EnsureScanned() override {}
    int32_t Count() const override { return 0; }
    // With a count of 0 no index is valid, so each call throws.
    DXGlobal& Unit(int32_t) override { throw XKel(Kel::String(u"Invalid mDXGlobals index"), ToHResult(0x80048210)); }
    void MarkHasController(DXGlobal&) override {}
    void ReleaseUnits() override {}
    Kel::String SerialNumber(const DXGlobal&) const override { return Kel::String(); }
    Kel::String TransportName(const DXGlobal&) const override { return Kel::String(); }
    OptionTiming Timing(const DXGlobal&) const override { return {}; }
    Kel::COMPtr<IUnknown> NewDescriptor(DXGlobal&) override { return nullptr; }
    HRESULT WriteDescriptor(IUnknown*, IBinOutStream*) override { return E_FAIL; }
    Kel::COMPtr<IUnknown> ReadDescriptor(IBinInStream*) override { return nullptr; }
    int32_t FindUnitForDescriptor(IUnknown*) override { return -1; }
};

NoUnits& Empty()
{
    static NoUnits table;
    return table;
}

UnitTable* s_table = nullptr;
Kel::String s_owner;
bool s_heldElsewhere = false;
UnitChooser s_chooser = nullptr;

} // namespace

Kel::String UnitTable::HardwareOwner() const { return s_owner; }

// A known name is enough by itself, so a table that overrides only HardwareOwner answers correctly
// here too. The flag covers a holder without a name: an empty owner with the flag set still gives
// true.
bool UnitTable::HardwareHeldElsewhere() const { return s_heldElsewhere || !HardwareOwner().IsEmpty(); }

void SetHardwareOwnerState(const Kel::String& owner, bool heldElsewhere)
{
    s_owner = owner;
    s_heldElsewhere = heldElsewhere;
}

UnitTable& GetUnitTable() { return s_table ? *s_table : Empty(); }

UnitTable* SetUnitTable(UnitTable* table)
{
    UnitTable* previous = s_table;
    s_table = table;
    return previous;
}

UnitChooser SetUnitChooser(UnitChooser chooser)
{
    UnitChooser previous = s_chooser;
    s_chooser = chooser;
    return previous;
}

UnitChooser GetUnitChooser() { return s_chooser; }

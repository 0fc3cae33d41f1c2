#pragma once
// Unit names: the value of a unit (the units library's UnitInfo), its comparisons, and
// UnitEntry, the counted object that carries one through IUnitName and persists it.
#include "app/data/units/UnitsInterfaces.h"
#include "framework/client/messages/DocumentMessages.h"
#include "platform/com/ComObject.h"

// The value of a unit name read through its getters; without one, flags 0, prefix index 1
// and an empty name.
UnitInfo UnitInfoOf(IUnitName* unit);
// The name; with withPrefix the prefix character of its index first (none for 1 and 8).
Kel::String UnitInfoName(const UnitInfo& unit, bool withPrefix);
bool IsUnitNameEmpty(IUnitName* unit);

// The equality of the library: a unit without a name equals exactly the units without a
// name; otherwise prefix indexes (1 counted as 8), names (case counts) and flags agree.
bool IsSameUnit(const UnitInfo& a, const UnitInfo& b);
// The order of the library: names without regard to ASCII case, then prefix index, then
// flags (signed).
bool UnitSortsBefore(const UnitInfo& a, const UnitInfo& b);

// "V" at prefix index 8, and the unit without a name; the unit pickers start from them.
const UnitInfo& VoltUnit();
const UnitInfo& EmptyUnit();

class UnitEntry final : public ComObject<IUnitName, IPersistObject> {
public:
    static constexpr uint16_t kClassNumber = 19;

    explicit UnitEntry(const UnitInfo& unit = UnitInfo()) : m_unit(unit) {}

    // A new unit name with one reference.
    static IUnitName* Create(const UnitInfo& unit);
    // The persistent class id: the host's class family << 16 | 19.
    static TQuonId ClassId();

    const UnitInfo& Info() const { return m_unit; }

    HRESULT GetPrefixIndex(LONG* index) override;
    HRESULT GetName(VARIANT_BOOL withPrefix, IAutoKelString** name) override;
    HRESULT GetFlags(LONG* flags) override;
    HRESULT SetPrefixIndex(LONG index) override;
    HRESULT SetName(IAutoKelString* name) override;
    HRESULT SetFlags(LONG flags) override;
    HRESULT Clone(IUnitName** copy) override;

    // The prefix index, the name and the flags; E_FAIL when the stream fails, keeping what
    // was read.
    HRESULT Read(IBinInStream* stream) override;
    HRESULT Write(IBinOutStream* stream) override;
    HRESULT GetObjId(TQuonId* id) override;

private:
    ~UnitEntry() override = default;

    UnitInfo m_unit;
};

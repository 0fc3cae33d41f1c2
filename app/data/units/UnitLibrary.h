#pragma once
// The unit library: the sorted list of unit names that the unit pickers offer, its
// enumerator, and the program-wide list of user units met in the files read.
#include <memory>
#include <vector>

#include "app/data/units/UnitNames.h"
#include "base/containers/SmartPtr.h"

class UnitLibrary final : public ComObject<IUnitLibrary> {
public:
    using Entries = std::vector<Kel::COMPtr<IUnitName>>;

    UnitLibrary() = default;
    // Holds the same unit-name objects, in the same order.
    explicit UnitLibrary(const Entries& entries);

    HRESULT GetCount(LONG reserved, LONG* count) override;
    // The enumerator reads the library's list as it stands at each call.
    HRESULT Enum(LONG reserved, IEnumIUnitName** names) override;
    HRESULT Find(LONG reserved, IUnitName* name, LONG* index) override;
    HRESULT GetAt(LONG reserved, LONG index, IUnitName** name) override;
    // Adds the object itself; index is where it was appended, before the list was sorted.
    HRESULT Add(LONG reserved, IUnitName* name, LONG* index) override;
    HRESULT Remove(LONG reserved, IUnitName* name) override;
    HRESULT Clear(LONG reserved) override;
    HRESULT Clone(IUnitLibrary** copy) override;

private:
    ~UnitLibrary() override = default;

    // The first entry equal to the unit, or -1.
    LONG IndexOf(const UnitInfo& unit) const;

    std::shared_ptr<Entries> m_entries = std::make_shared<Entries>();
};

// The application's library: the volt unit, the unit without a name and the common units,
// sorted; one reference for the caller.
IUnitLibrary* CreateUnitLibrary();

// The user units met in the units conversions read so far, in the order met; it only grows.
const std::vector<UnitInfo>& UserUnits();
// Appends the unit unless its name is empty or an equal unit is listed.
void AddUserUnit(const UnitInfo& unit);
// Adds a new unit name for each user unit, in list order; duplicates are refused quietly.
void AddUserUnitsToLibrary(IUnitLibrary* library);

/*
 * Keeps a list of unit names sorted and free of equal units as names are added, and gathers the
 * units found in stored conversions. Lookups, additions and removals compare units by content
 * through IsSameUnit, not by object. A new library is filled with the built-in units and sorted
 * once; later additions sort it again. User units collect in one program-wide list, separate from
 * any library, and reach a library only when AddUserUnitsToLibrary is called, so units read after
 * that call need another one.
 */
#include "app/data/units/UnitLibrary.h"

#include <algorithm>
#include <new>

#include "app/data/units/UnitsTexts.h"
#include "platform/com/Enumerator.h"

namespace {

using EnumUnitNames = Enumerator<IEnumIUnitName, Kel::COMPtr<IUnitName>, InterfaceCopy<IUnitName>>;

constexpr LONG kNotFound = -1;

// These names come from the text resources, while those in kBuiltInNames are fixed strings.
constexpr UINT kBuiltInTexts[] = {
    UnitsTextIds::kMillimetresOfMercury, UnitsTextIds::kGrams,          UnitsTextIds::kHertz,
    UnitsTextIds::kMetres,               UnitsTextIds::kDegreesCelsius, UnitsTextIds::kDegreesFahrenheit,
    UnitsTextIds::kOhms,                 UnitsTextIds::kPercent,
};
constexpr const char16_t* kBuiltInNames[] = {u"L", u"N", u"L/min", u"%CO2", u"%O2", u"L/s"};

void SortUnitNames(UnitLibrary::Entries& entries)
{
    // A stable sort keeps entries that rank equally in their earlier order, so repeated sorting
    // does not shuffle them.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Kel::COMPtr<IUnitName>& a, const Kel::COMPtr<IUnitName>& b) {
                         return UnitSortsBefore(UnitInfoOf(a.get()), UnitInfoOf(b.get()));
                     });
}

std::vector<UnitInfo>& UserUnitList()
{
    // Created on first use, so it is ready whichever caller comes first.
    static std::vector<UnitInfo> units;
    return units;
}

} // namespace

UnitLibrary::UnitLibrary(const Entries& entries) : m_entries(std::make_shared<Entries>(entries)) {}

LONG UnitLibrary::IndexOf(const UnitInfo& unit) const
{
    for (size_t i = 0; i < m_entries->size(); ++i)
        if (IsSameUnit(unit, UnitInfoOf((*m_entries)[i].get())))
            return static_cast<LONG>(i);
    return kNotFound;
}

HRESULT UnitLibrary::GetCount(LONG, LONG* count)
{
    if (!count)
        return E_INVALIDARG;
    *count = static_cast<LONG>(m_entries->size());
    return S_OK;
}

// Hands over the shared list itself, not a copy, which is why later changes show in an open
// enumerator.
HRESULT UnitLibrary::Enum(LONG, IEnumIUnitName** names)
{
    if (!names)
        return E_INVALIDARG;
    *names = EnumUnitNames::Create(m_entries);
    return *names ? S_OK : E_OUTOFMEMORY;
}

HRESULT UnitLibrary::Find(LONG, IUnitName* name, LONG* index)
{
    // Set before the checks, so a caller that passed an index reads -1 after any failure.
    if (index)
        *index = kNotFound;
    if (!name || !index)
        return E_INVALIDARG;
    *index = IndexOf(UnitInfoOf(name));
    return *index == kNotFound ? E_HANDLE : S_OK;
}

HRESULT UnitLibrary::GetAt(LONG, LONG index, IUnitName** name)
{
    if (!name)
        return E_INVALIDARG;
    *name = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= m_entries->size())
        return E_HANDLE;
    return (*m_entries)[static_cast<size_t>(index)].CopyTo(name);
}

HRESULT UnitLibrary::Add(LONG, IUnitName* name, LONG* index)
{
    if (index)
        *index = kNotFound;
    if (!name)
        return E_INVALIDARG;
    if (IndexOf(UnitInfoOf(name)) != kNotFound)
        return E_HANDLE;
    m_entries->emplace_back(name);
    if (index)
        *index = static_cast<LONG>(m_entries->size() - 1);
    // Sorting may move the new entry: added to three names it reports index 3 yet may end up
    // first. Find gives its final place.
    SortUnitNames(*m_entries);
    return S_OK;
}

HRESULT UnitLibrary::Remove(LONG, IUnitName* name)
{
    if (!name)
        return E_INVALIDARG;
    const LONG found = IndexOf(UnitInfoOf(name));
    if (found == kNotFound)
        return E_HANDLE;
    // Erasing keeps the others in order, so no sort is needed.
    m_entries->erase(m_entries->begin() + found);
    return S_OK;
}

HRESULT UnitLibrary::Clear(LONG)
{
    // Emptied in place; a new list in m_entries would leave open enumerators on the old one.
    m_entries->clear();
    return S_OK;
}

// The copy has its own list but the same name objects, so adding or removing in one library leaves
// the other's list alone.
HRESULT UnitLibrary::Clone(IUnitLibrary** copy)
{
    if (!copy)
        return E_INVALIDARG;
    *copy = new (std::nothrow) UnitLibrary(*m_entries);
    return *copy ? S_OK : E_OUTOFMEMORY;
}

IUnitLibrary* CreateUnitLibrary()
{
    UnitLibrary::Entries entries;
    // Goes straight into the vector without the duplicate test of Add, so the built-in tables must
    // not repeat a unit.
    auto add = [&entries](const UnitInfo& unit) {
        Kel::COMPtr<IUnitName> name;
        name.Attach(UnitEntry::Create(unit));
        entries.push_back(std::move(name));
    };
    add(VoltUnit());
    add(EmptyUnit());
    for (UINT id : kBuiltInTexts)
        add(UnitInfo{0, VoltUnit().prefixIndex, UnitsText(id)});
    for (const char16_t* name : kBuiltInNames)
        add(UnitInfo{0, VoltUnit().prefixIndex, Kel::String(name)});
    SortUnitNames(entries);
    return new UnitLibrary(entries);
}

const std::vector<UnitInfo>& UserUnits() { return UserUnitList(); }

void AddUserUnit(const UnitInfo& unit)
{
    if (unit.name.IsEmpty())
        return;
    std::vector<UnitInfo>& units = UserUnitList();
    const bool listed =
        std::any_of(units.begin(), units.end(), [&unit](const UnitInfo& held) { return IsSameUnit(held, unit); });
    if (!listed)
        units.push_back(unit);
}

void AddUserUnitsToLibrary(IUnitLibrary* library)
{
    if (!library)
        return;
    // Each call creates new name objects, so two libraries filled this way do not share them.
    // Add's result is ignored, which makes repeated calls harmless: units already present are
    // refused.
    for (const UnitInfo& unit : UserUnitList()) {
        Kel::COMPtr<IUnitName> name;
        name.Attach(UnitEntry::Create(unit));
        library->Add(0, name.get(), nullptr);
    }
}

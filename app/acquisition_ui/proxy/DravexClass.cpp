/*
 * Builds one counted hardware object per unit in the shared unit table and hands out proxies bound
 * to those objects. The constructor scans the table and fixes the unit count, and the index-based
 * calls then check against that count. Callers reach the units by index, by descriptor or through
 * the chooser, while a placeholder stands in where there are none. The free functions at the end
 * keep a single process-wide instance and register it with the object factory, so
 * CreateDravexClass has to run before the instance getters return anything.
 */
#include "app/acquisition_ui/proxy/DravexClass.h"

#include <cstdio>
#include <exception>
#include <string>

#include "app/acquisition_ui/proxy/ProxyDXGlobal.h"
#include "app/acquisition_ui/proxy/ProxyTexts.h"
#include "app/acquisition_ui/proxy/ProxyTorvel.h"
#include "app/acquisition_ui/proxy/UnitTable.h"
#include "base/bootlog/BootLog.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/messages/MessageClassIds.h"
#include "hardware/driver/links/ConnectionError.h"
#include "hardware/unit/DXGlobal.h"

namespace {

// Owns one reference, taken in CreateDravexClass and given back in ReleaseDravexClass.
DravexClass* s_instance = nullptr;
int32_t s_serverLocks = 0;

// Replaces %1 to %count by the matching arguments. A mark holds a single digit, so count must not
// exceed 9. With "%1 (%2)" and the arguments A and B, the first pass gives "%1 (B)" and the second
// "A (B)".
Kel::String Substitute(const Kel::String& format, const Kel::String* arguments, int count)
{
    std::u16string text(format.View());
    for (int i = count; i >= 1; --i) {
        const std::u16string mark = u"%" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        for (size_t at = text.find(mark); at != std::u16string::npos; at = text.find(mark, at)) {
            const std::u16string_view value = arguments[i - 1].View();
            text.replace(at, mark.size(), value);
            // Continues behind the inserted value; a value containing its own mark would otherwise
            // be replaced without end.
            at += value.size();
        }
    }
    return Kel::String(std::u16string_view(text));
}

Kel::String Milliseconds(double value)
{
    char text[64];
    // %g keeps six significant digits and drops trailing zeros: 0.75 stays "0.75", while 1234567
    // becomes "1.23457e+06".
    std::snprintf(text, sizeof text, "%g", value);
    std::u16string wide;
    for (const char* at = text; *at; ++at)
        wide.push_back(static_cast<char16_t>(*at));
    return Kel::String(std::u16string_view(wide));
}

HRESULT NewProxy(DravexHardware& hardware, REFIID riid, void** object)
{
    // The smart pointer holds the proxy during QueryInterface, so a refused riid destroys the
    // proxy instead of leaking it.
    Kel::COMPtr<ProxyTorvel> proxy(new ProxyTorvel(&hardware));
    return proxy->QueryInterface(riid, object);
}

} // namespace

TQuonId DravexClassId() { return Quon::MakeQuonId(KymarIds::GetDravexMsgFamilyId(), 0); }

DravexClass::DravexClass(bool noScan) : m_placeholder(new DravexHardware(nullptr))
{
    m_units.reserve(kUnitCapacity);
    if (noScan)
        return;
    // Set before the scan, so the destructor calls ReleaseUnits even when the scan throws.
    m_tookUnits = true;
    UnitTable& table = GetUnitTable();
    // A failed scan still leaves a usable object with no units. Only a ConnectionError leaves its
    // kind for ConnectionErrorCode; other exceptions leave that code at 0.
    try {
        table.EnsureScanned();
        m_unitCount = table.Count();
    } catch (const ConnectionError& error) {
        m_connectionError = error.Kind();
        m_unitCount = 0;
    } catch (...) {
        m_unitCount = 0;
    }
    for (int32_t i = 0; i < m_unitCount; ++i) {
        DXGlobal& unit = table.Unit(i);
        table.MarkHasController(unit);
        // The unit object owns the controller and deletes it. Appending in table order keeps an
        // index here equal to the table's index.
        m_units.emplace_back(new DravexHardware(new DataAcquisitionController(unit)));
    }
}

DravexClass::~DravexClass()
{
    UnitTable& table = GetUnitTable();
    for (const auto& unit : m_units) {
        DataAcquisitionController* controller = unit->Controller();
        // A unit without a controller has no global of its own, so the shared proxy global is
        // logged for it.
        const DXGlobal& global = controller ? controller->Global() : ProxyDXGlobal::Instance();
        const UnitTable::OptionTiming timing = table.Timing(global);
        // Microseconds become milliseconds, and a zero count skips the division. A total of 3000
        // over 4 options gives 750 microseconds, logged as 0.75ms.
        const double average = timing.count ? timing.totalMicroseconds / static_cast<double>(timing.count) / 1000 : 0;
        BootLogLine(std::u16string(u"Dravex: ") + std::u16string(global.GetUnitName().View()));
        BootLogLine(u"\tMaximum option time: " + std::u16string(Milliseconds(timing.longestMicroseconds / 1000).View()) +
                    u"ms");
        BootLogLine(u"\tAverage option time: " + std::u16string(Milliseconds(average).View()) + u"ms");
        BootLogLine(u"\tNumber options: " + std::u16string(Milliseconds(static_cast<double>(timing.count)).View()));
    }
    // Comes after the logging, which reads the units, and before ReleaseUnits, because the
    // controllers refer to globals that belong to the table.
    m_units.clear();
    // Only an object that took the table's units gives them back.
    if (m_tookUnits)
        table.ReleaseUnits();
    m_placeholder.Reset();
}

HRESULT DravexClass::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // Both base interfaces lead to IUnknown, so IUnknown is always answered through IDravexClass.
    // COM compares that pointer to tell whether two interfaces belong to the same object.
    if (riid == IUnknown::iid || riid == IClassFactory::iid || riid == IDravexClass::iid)
        *object = static_cast<IDravexClass*>(this);
    else if (riid == IQuonClassObject::iid)
        *object = static_cast<IQuonClassObject*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG DravexClass::Release()
{
    // The count is copied to a local because the member no longer exists after the delete.
    const ULONG left = static_cast<ULONG>(--m_refCount);
    if (left == 0)
        delete this;
    return left;
}

DravexHardware* DravexClass::Unit(int32_t index) const
{
    return index >= 0 && index < static_cast<int32_t>(m_units.size()) ? m_units[static_cast<size_t>(index)].get()
                                                                         : nullptr;
}

int32_t DravexClass::ServerLocks() { return s_serverLocks; }

HRESULT DravexClass::CreateInstance(IUnknown* outer, REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    // New proxies bind to the first unit, or to the placeholder if there are no units, so creation
    // works without hardware.
    DravexHardware& hardware = m_units.empty() ? *m_placeholder : *m_units.front();
    // Any failure of NewProxy reaches the caller as E_NOINTERFACE.
    return SUCCEEDED(NewProxy(hardware, riid, object)) ? S_OK : E_NOINTERFACE;
}

HRESULT DravexClass::LockServer(BOOL lock)
{
    // The count is shared by the module, not kept per object, so it survives a change of the
    // process's instance.
    s_serverLocks += lock ? 1 : -1;
    return S_OK;
}

HRESULT DravexClass::CreateUnitProxy(int32_t index, IDravex** proxy)
{
    if (!proxy)
        return E_POINTER;
    *proxy = nullptr;
    if (!IndexValid(index) || !Unit(index))
        return E_FAIL;
    return NewProxy(*Unit(index), IDravex::iid, reinterpret_cast<void**>(proxy));
}

HRESULT DravexClass::ChooseUnitProxy(IDravex** proxy)
{
    if (!proxy)
        return E_POINTER;
    *proxy = nullptr;
    // Unlike CreateInstance, this does not fall back to the placeholder.
    if (m_unitCount == 0)
        return E_FAIL;
    // A scan failure is ignored here, since the choice depends on the count taken at construction.
    try {
        GetUnitTable().EnsureScanned();
    } catch (...) {
    }
    int32_t index = 0;
    if (m_unitCount >= 2) {
        // The last unit is the preset, so with three units index 2 stands when no chooser is
        // installed. A single unit is taken without asking.
        index = m_unitCount - 1;
        if (UnitChooser chooser = GetUnitChooser())
            chooser(nullptr, Kel::String(), m_unitCount, index);
        // A negative index ends the choice without a proxy. One at or past the count is refused by
        // CreateUnitProxy.
        if (index < 0)
            return E_FAIL;
    }
    const HRESULT result = CreateUnitProxy(index, proxy);
    return FAILED(result) ? result : S_OK;
}

HRESULT DravexClass::GetUnitCount(int32_t* count)
{
    if (!count)
        return E_POINTER;
    *count = m_unitCount;
    return S_OK;
}

HRESULT DravexClass::GetUnitName(int32_t index, BSTR* name)
{
    if (!name)
        return E_POINTER;
    *name = nullptr;
    if (!IndexValid(index) || !Unit(index) || !Unit(index)->Controller())
        return E_FAIL;
    // The text is copied into a std::u16string below because SysAllocString needs a terminating
    // null. The caller frees the resulting string with SysFreeString.
    const Kel::String text = Unit(index)->Controller()->Global().GetUnitName();
    *name = SysAllocString(std::u16string(text.View()).c_str());
    return S_OK;
}

HRESULT DravexClass::GetUnitDescription(int32_t index, IAutoKelString** description)
{
    if (!description)
        return E_POINTER;
    *description = nullptr;
    if (!IndexValid(index) || !Unit(index) || !Unit(index)->Controller())
        return E_FAIL;
    const DXGlobal& unit = Unit(index)->Controller()->Global();
    const UnitTable& table = GetUnitTable();
    // The order is fixed by the text resource: %1 is the name, %2 the serial number and %3 the
    // transport.
    const Kel::String arguments[] = {unit.GetUnitName(), table.SerialNumber(unit), table.TransportName(unit)};
    return Kel::HandOutText(Substitute(ProxyText(kDescriptionText), arguments, 3), description);
}

HRESULT DravexClass::Reserved8(int32_t* value)
{
    if (value)
        *value = 0;
    return E_NOTIMPL;
}

HRESULT DravexClass::GetHardware(IUnknown* descriptor, IDravexHardware** hardware)
{
    if (!hardware)
        return E_POINTER;
    *hardware = nullptr;
    DravexHardware* found = nullptr;
    // Without units the descriptor is not looked at and the placeholder is the answer.
    if (m_units.empty()) {
        found = m_placeholder.get();
    } else {
        const int32_t index = GetUnitTable().FindUnitForDescriptor(descriptor);
        if (index >= 0 && index < GetUnitTable().Count()) {
            // The match is by the address of the unit's global, so it does not depend on m_units
            // and the table sharing an order.
            DXGlobal* unit = &GetUnitTable().Unit(index);
            for (const auto& candidate : m_units)
                if (candidate->Controller() && &candidate->Controller()->Global() == unit)
                    found = candidate.get();
        }
    }
    if (!found)
        return E_FAIL;
    // This reference belongs to the caller, who must release it.
    found->AddRef();
    *hardware = found;
    return S_OK;
}

HRESULT DravexClass::GetTotalSampleRate(double* rate)
{
    if (!rate)
        return E_POINTER;
    *rate = 0;
    for (const auto& unit : m_units) {
        if (!unit->IsSampling())
            continue;
        // Starts at 0 because the call's result is not checked; a call that fails without writing
        // adds nothing to the sum.
        double one = 0;
        unit->GetTotalSampleRate(&one);
        *rate += one;
    }
    return S_OK;
}

HRESULT DravexClass::IsAnyUnitSampling(VARIANT_BOOL* sampling)
{
    if (!sampling)
        return E_POINTER;
    *sampling = VARIANT_FALSE;
    for (const auto& unit : m_units)
        if (unit->IsSampling())
            *sampling = VARIANT_TRUE;
    return S_OK;
}

// Each out pointer is optional, and the call succeeds even if all are null.
HRESULT DravexClass::GetHardwareState(int32_t, int32_t* flags, int32_t* count, IAutoKelString** owner)
{
    const Kel::String holder = GetUnitTable().HardwareOwner();
    if (flags)
        *flags = GetUnitTable().HardwareHeldElsewhere() ? kHeldElsewhere : 0;
    if (count)
        *count = m_unitCount;
    if (owner) {
        *owner = nullptr;
        // The holder is named only when this object has no units; otherwise owner stays null.
        if (m_unitCount == 0 && !holder.IsEmpty())
            Kel::HandOutText(holder, owner);
    }
    return S_OK;
}

HRESULT DravexClass::GetClassId(TQuonId* id)
{
    if (!id)
        return E_POINTER;
    *id = DravexClassId();
    return S_OK;
}

HRESULT DravexClass::GetCategory(const GUID** category)
{
    // There is no category, which is reported as success with a null pointer.
    if (!category)
        return E_POINTER;
    *category = nullptr;
    return S_OK;
}

HRESULT DravexClass::GetClassName(BSTR* name)
{
    if (!name)
        return E_POINTER;
    *name = SysAllocString(kClassName);
    return S_OK;
}

// ---- the process's instance

void CreateDravexClass(bool noScan)
{
    auto* made = new DravexClass(noScan);
    // Taken before registration, so a reference that the factory takes and drops cannot delete the
    // object.
    made->AddRef();
    // Must precede the assignment below, because it clears s_instance and would otherwise release
    // the new object.
    ReleaseDravexClass();
    s_instance = made;
    if (IObjectFactory* factory = GetObjectFactory())
        factory->RegisterClassObject(static_cast<IQuonClassObject*>(made));
}

void CreateDravexClassOnce(bool noScan)
{
    if (!s_instance)
        CreateDravexClass(noScan);
}

IDravexClass* GetDravexClassInstance() { return s_instance; }

DravexClass* GetDravexClassObject() { return s_instance; }

void ReleaseDravexClass()
{
    DravexClass* old = s_instance;
    // Cleared before unregistering, so the getters no longer return the object while it is being
    // withdrawn. It lives on if others still hold references.
    s_instance = nullptr;
    if (!old)
        return;
    if (IObjectFactory* factory = GetObjectFactory())
        factory->UnregisterClassObject(static_cast<IQuonClassObject*>(old));
    old->Release();
}

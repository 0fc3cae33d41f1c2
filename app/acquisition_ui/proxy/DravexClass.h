#pragma once
// DravexClass: the process's class object of the acquisition units. It keeps one unit object
// per unit the scan found, each with its acquisition controller, and a placeholder unit for
// documents without one, and makes the proxies of the units.
#include <cstdint>
#include <vector>

#include "app/acquisition_ui/proxy/DravexHardware.h"
#include "app/acquisition_ui/proxy/DravexInterfaces.h"
#include "base/containers/SmartPtr.h"
#include "framework/interfaces/ObjectFactory.h"

class DravexClass final : public IDravexClass, public IQuonClassObject, public Kel::CComObjectRoot {
public:
    static constexpr const char16_t* kClassName = u"DravexClass";
    static constexpr UINT kDescriptionText = 19882;
    // GetHardwareState's flag while another program holds the hardware.
    static constexpr int32_t kHeldElsewhere = static_cast<int32_t>(0x80000000u);
    static constexpr size_t kUnitCapacity = 8;

    // Without noScan the unit table is scanned and every unit in it gets its controller.
    explicit DravexClass(bool noScan);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return Kel::CComObjectRoot::AddRef(); }
    ULONG Release() override;

    // IClassFactory
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    HRESULT LockServer(BOOL lock) override;
    // IDravexClass
    HRESULT CreateUnitProxy(int32_t index, IDravex** proxy) override;
    HRESULT ChooseUnitProxy(IDravex** proxy) override;
    HRESULT GetUnitCount(int32_t* count) override;
    HRESULT GetUnitName(int32_t index, BSTR* name) override;
    HRESULT GetUnitDescription(int32_t index, IAutoKelString** description) override;
    HRESULT Reserved8(int32_t* value) override;
    HRESULT GetHardware(IUnknown* descriptor, IDravexHardware** hardware) override;
    HRESULT GetTotalSampleRate(double* rate) override;
    HRESULT IsAnyUnitSampling(VARIANT_BOOL* sampling) override;
    HRESULT GetHardwareState(int32_t reserved, int32_t* flags, int32_t* count, IAutoKelString** owner) override;
    // IQuonClassObject
    HRESULT GetClassId(TQuonId* id) override;
    HRESULT GetCategory(const GUID** category) override;
    HRESULT GetClassName(BSTR* name) override;

    int32_t ConnectionErrorCode() const { return m_connectionError; }
    DravexHardware& Placeholder() const { return *m_placeholder; }
    // Null past the units.
    DravexHardware* Unit(int32_t index) const;

    // The module's lock count of LockServer.
    static int32_t ServerLocks();

private:
    ~DravexClass();
    bool IndexValid(int32_t index) const { return index >= 0 && index < m_unitCount; }

    std::vector<Kel::COMPtr<DravexHardware>> m_units;
    Kel::COMPtr<DravexHardware> m_placeholder;
    int32_t m_unitCount = 0;
    int32_t m_connectionError = 0;
    bool m_tookUnits = false;
};

// The class id: the Dravex family's dynamic id, number 0.
TQuonId DravexClassId();
// A new class object becomes the process's and is registered with the framework's factory.
void CreateDravexClass(bool noScan);
// The same, only while there is none.
void CreateDravexClassOnce(bool noScan);
// The process's class object (no reference), or null.
IDravexClass* GetDravexClassInstance();
DravexClass* GetDravexClassObject();
// Unregisters and releases the process's class object.
void ReleaseDravexClass();

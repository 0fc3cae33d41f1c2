/*
 * Implements the parts of the calculation and settings class objects that don't depend on the
 * calculation type: identity, names, ids and, for the settings class, its lifetime. Both draw on
 * one shared CalcDescriptor, whose id fields are filled in through CachedClassId on the first
 * successful request. The descriptor is held by reference, so it must outlive both class objects.
 * The getters refuse a null output pointer with E_POINTER.
 */
#include "calc/framework/CalcClass.h"

#include "calc/framework/CalcProtocol.h"
#include "calc/framework/SimpleUnknown.h"
#include "platform/com/Bstr.h"

HRESULT ShareCalcText(const Kel::String& text, IAutoKelString** out)
{
    if (!out)
        return E_POINTER;
    *out = text.Interface();
    (*out)->AddRef();
    return S_OK;
}

HRESULT CalcTextAsBstr(const Kel::String& text, BSTR* out)
{
    if (!out)
        return E_POINTER;
    *out = SysAllocString(text.c_str());
    // The new string belongs to the caller, who frees it with SysFreeString.
    return *out ? S_OK : E_OUTOFMEMORY;
}

TQuonId CachedClassId(const GUID* family, uint32_t number, TQuonId& cache)
{
    if (cache != 0)
        return cache;
    // A failure returns 0 without touching the cache, so a request made before the framework is
    // ready can succeed later.
    IDynamicIdFactory* ids = GetDynamicIdFactory();
    if (!ids)
        return 0;
    unsigned short dynamicId = 0;
    const GUID none{};
    if (FAILED(ids->GetDynamicId(family ? family : &none, &dynamicId)))
        return 0;
    // Only the low 16 bits of the number are used: 0x10001 would give the same id as 1.
    cache = Quon::MakeQuonId(dynamicId, static_cast<uint16_t>(number));
    return cache;
}

// ---- CalcClassBase ----

CalcClassBase::CalcClassBase(CalcDescriptor& descriptor)
    : m_descriptor(descriptor), m_name(descriptor.name), m_description(descriptor.description)
{
}

HRESULT CalcClassBase::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // All three interfaces get the same pointer, which keeps the object's COM identity consistent.
    if (riid == IUnknown::iid || riid == IQuonClassObject::iid || riid == ICalculationClass::iid) {
        *object = static_cast<ICalculationClass*>(this);
        // This is a virtual call, so a counted subclass records the reference although the base
        // class ignores it.
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT CalcClassBase::GetClassId(TQuonId* id)
{
    if (!id)
        return E_POINTER;
    *id = CalcClassId(m_descriptor);
    return S_OK;
}

HRESULT CalcClassBase::GetCategory(const GUID** category)
{
    if (!category)
        return E_POINTER;
    *category = &kCalculationClassCategory;
    return S_OK;
}

HRESULT CalcClassBase::GetClassName(BSTR* name) { return CalcTextAsBstr(m_name, name); }
HRESULT CalcClassBase::GetName(IAutoKelString** name) { return ShareCalcText(m_name, name); }
HRESULT CalcClassBase::GetDescription(IAutoKelString** description) { return ShareCalcText(m_description, description); }

HRESULT CalcClassBase::GetFlags(int32_t* flags)
{
    if (!flags)
        return E_POINTER;
    *flags = m_descriptor.flags;
    return S_OK;
}

// ---- CalcSettingClassBase ----

CalcSettingClassBase::CalcSettingClassBase(CalcDescriptor& descriptor)
    : m_descriptor(descriptor), m_className(descriptor.name)
{
    // A descriptor named "Thing" gives the class name "ThingSettings".
    m_className += u"Settings";
}

HRESULT CalcSettingClassBase::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IUnknown::iid || riid == IPersistClassObject::iid || riid == IQuonClassObject::iid ||
        riid == IGenericClassObject::iid) {
        *object = static_cast<IPersistClassObject*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CalcSettingClassBase::AddRef() { return ++m_refs; }

ULONG CalcSettingClassBase::Release()
{
    const ULONG left = --m_refs;
    if (left == 0) {
        // The count is moved off zero before the delete, so a paired AddRef and Release during
        // destruction doesn't delete the object again.
        m_refs = kCalcDyingCount;
        delete this;
    }
    // The local copy is returned because the member may be gone by now.
    return left;
}

HRESULT CalcSettingClassBase::GetClassId(TQuonId* id)
{
    if (!id)
        return E_POINTER;
    *id = CalcSettingsClassId(m_descriptor);
    return S_OK;
}

HRESULT CalcSettingClassBase::GetCategory(const GUID** category)
{
    if (!category)
        return E_POINTER;
    *category = &kCalcSettingsCategory;
    return S_OK;
}

HRESULT CalcSettingClassBase::GetClassName(BSTR* name) { return CalcTextAsBstr(m_className, name); }

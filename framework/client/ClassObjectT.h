#pragma once
// A global class object with a fixed id, category and name; the derived class adds the
// creation slots of its interface.
#include <type_traits>

#include "framework/client/QuonClassObject.h"
#include "platform/com/Bstr.h"

template <typename Interface>
class ClassObjectT : public QuonClassObject, public Interface {
public:
    ClassObjectT(TQuonId id, const GUID* category, const char16_t* name) : m_id(id), m_category(category), m_name(name) {}

    IQuonClassObject* GetInterface() override { return this; }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid == IUnknown::iid || AnswersInterface(riid)) {
            *object = static_cast<Interface*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Global objects: they live as long as their file.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    HRESULT GetClassId(TQuonId* id) override
    {
        if (!id)
            return E_POINTER;
        *id = m_id;
        return S_OK;
    }
    HRESULT GetCategory(const GUID** category) override
    {
        if (!category)
            return E_POINTER;
        *category = m_category;
        return S_OK;
    }
    HRESULT GetClassName(BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        *name = SysAllocString(m_name);
        return S_OK;
    }

protected:
    // The interface and every base of it up to IQuonClassObject.
    virtual bool AnswersInterface(REFIID riid) const
    {
        if (riid == Interface::iid || riid == IQuonClassObject::iid)
            return true;
        if constexpr (std::is_base_of_v<IPersistClassObject, Interface>)
            if (riid == IPersistClassObject::iid)
                return true;
        if constexpr (std::is_base_of_v<IGenericClassObject, Interface>)
            if (riid == IGenericClassObject::iid)
                return true;
        return false;
    }

private:
    TQuonId m_id;
    const GUID* m_category;
    const char16_t* m_name;
};

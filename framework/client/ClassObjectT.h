#pragma once
// Global class objects with a fixed id, category and name; the derived class adds the
// creation slots of its interface.
#include <type_traits>

#include "framework/client/QuonClassObject.h"
#include "platform/com/Bstr.h"

// The id, category and name slots of a class object over Base (its interface, or the COM
// object that carries it); the derived class gives the values.
template <typename Base>
class ClassObjectFacts : public Base {
public:
    HRESULT GetClassId(TQuonId* id) override
    {
        if (!id)
            return E_POINTER;
        *id = ClassIdValue();
        return S_OK;
    }
    HRESULT GetCategory(const GUID** category) override
    {
        if (!category)
            return E_POINTER;
        *category = CategoryValue();
        return S_OK;
    }
    HRESULT GetClassName(BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        *name = SysAllocString(NameValue());
        return S_OK;
    }

protected:
    using Base::Base;

    virtual TQuonId ClassIdValue() const = 0;
    virtual const GUID* CategoryValue() const = 0;
    virtual const char16_t* NameValue() const = 0;
};

// A class object with a fixed id, category and name that is never counted, for objects
// that outlive every user of them.
template <typename Interface>
class StaticClassObject : public ClassObjectFacts<Interface> {
public:
    StaticClassObject(TQuonId id, const GUID* category, const char16_t* name)
        : m_id(id), m_category(category), m_name(name)
    {
    }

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
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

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

    TQuonId ClassIdValue() const override { return m_id; }
    const GUID* CategoryValue() const override { return m_category; }
    const char16_t* NameValue() const override { return m_name; }

private:
    TQuonId m_id;
    const GUID* m_category;
    const char16_t* m_name;
};

// A global class object of a file: it lives as long as the file and is registered with
// the rest of the file's list.
template <typename Interface>
class ClassObjectT : public QuonClassObject, public StaticClassObject<Interface> {
public:
    using StaticClassObject<Interface>::StaticClassObject;

    IQuonClassObject* GetInterface() override { return this; }
};

#pragma once
// Templates of the global class objects of persistent classes. T supplies a default
// constructor, QueryInterface and `static TQuonId StaticClassId()`; the class id is asked
// for when the framework first wants it, as dynamic ids exist only once it runs.
#include <new>
#include <typeinfo>

#include "base/string/KelString.h"
#include "framework/client/QuonClassObject.h"
#include "framework/interfaces/MessageInterfaces.h"
#include "platform/com/Bstr.h"

namespace KelMsg {
// "class " and the qualified name of the type as the run-time type information gives it.
Kel::String RuntimeClassName(const char* mangledName);
} // namespace KelMsg

template <typename I>
class QuonClassObjectBase : public QuonClassObject, public I {
public:
    using ClassIdFunction = TQuonId (*)();

    QuonClassObjectBase(ClassIdFunction classId, const Kel::String& name, const GUID* category = nullptr)
        : m_category(category), m_name(name), m_classId(classId)
    {
    }

    IQuonClassObject* GetInterface() override { return this; }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid == IUnknown::iid || riid == IQuonClassObject::iid || Answers(riid)) {
            *object = static_cast<I*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Global objects.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    HRESULT GetClassId(TQuonId* id) override
    {
        if (!id)
            return E_POINTER;
        *id = m_classId();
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
        *name = SysAllocString(m_name.c_str());
        return S_OK;
    }

protected:
    virtual bool Answers(REFIID riid) const = 0;

private:
    const GUID* m_category;
    Kel::String m_name;
    ClassIdFunction m_classId;
};

namespace KelMsg {

// A new T (count 0) asked for riid; it lives only if the query took a reference.
template <typename T, typename... Args>
HRESULT NewInstance(REFIID riid, void** object, Args... args)
{
    T* made = new (std::nothrow) T(args...);
    if (!made)
        return E_OUTOFMEMORY;
    made->AddRef();
    HRESULT hr = made->QueryInterface(riid, object);
    made->Release();
    return hr;
}

// No aggregation: E_FAIL with an outer object.
template <typename T, typename... Args>
HRESULT NewUnaggregated(IUnknown* outer, REFIID riid, void** object, Args... args)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return E_FAIL;
    return NewInstance<T>(riid, object, args...);
}

// For class objects that make no plain instances.
inline HRESULT NoInstance(void** object)
{
    if (object)
        *object = nullptr;
    return E_NOTIMPL;
}

// A new T handed out with one reference, then read from the stream; it stays in out
// even when reading fails.
template <typename T>
HRESULT NewFromStream(IBinInStream* stream, IPersistObject** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    T* made = new (std::nothrow) T();
    if (!made)
        return E_OUTOFMEMORY;
    made->AddRef();
    HRESULT hr = made->QueryInterface(IPersistObject::iid, reinterpret_cast<void**>(object));
    made->Release();
    if (FAILED(hr))
        return hr;
    return (*object)->Read(stream);
}

} // namespace KelMsg

template <typename T>
class QuonClass : public QuonClassObjectBase<IGenericClassObject> {
public:
    QuonClass() : QuonClassObjectBase(&T::StaticClassId, KelMsg::RuntimeClassName(typeid(T).name())) {}

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        return KelMsg::NewUnaggregated<T>(outer, riid, object);
    }

protected:
    bool Answers(REFIID riid) const override { return riid == IGenericClassObject::iid; }
};

template <typename T>
class QuonPersistClass : public QuonClassObjectBase<IPersistClassObject> {
public:
    QuonPersistClass() : QuonClassObjectBase(&T::StaticClassId, KelMsg::RuntimeClassName(typeid(T).name())) {}

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        return KelMsg::NewUnaggregated<T>(outer, riid, object);
    }
    HRESULT CreateFromStream(TQuonId, IBinInStream* stream, IPersistObject** object) override
    {
        return KelMsg::NewFromStream<T>(stream, object);
    }

protected:
    bool Answers(REFIID riid) const override
    {
        return riid == IGenericClassObject::iid || riid == IPersistClassObject::iid;
    }
};

// Answers IMessageClass and IPersistClassObject, not IGenericClassObject. T also has a
// constructor from (id, flags).
template <typename T>
class QuonMessageClass : public QuonClassObjectBase<IMessageClass> {
public:
    QuonMessageClass() : QuonClassObjectBase(&T::StaticClassId, KelMsg::RuntimeClassName(typeid(T).name())) {}

    HRESULT CreateInstance(IUnknown*, REFIID, void** object) override { return KelMsg::NoInstance(object); }
    HRESULT CreateFromStream(TQuonId, IBinInStream* stream, IPersistObject** object) override
    {
        return KelMsg::NewFromStream<T>(stream, object);
    }
    HRESULT CreateMessage(TQuonId id, ULONG flags, IMessage** message) override
    {
        if (!message)
            return E_POINTER;
        *message = nullptr;
        T* made = new (std::nothrow) T(id, flags);
        if (!made)
            return E_OUTOFMEMORY;
        made->AddRef();
        HRESULT hr = made->QueryInterface(IMessage::iid, reinterpret_cast<void**>(message));
        made->Release();
        return hr;
    }

protected:
    bool Answers(REFIID riid) const override { return riid == IMessageClass::iid || riid == IPersistClassObject::iid; }
};

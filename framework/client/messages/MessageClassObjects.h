#pragma once
// Templates of the global class objects of persistent classes. T supplies a default
// constructor, QueryInterface and `static TQuonId StaticClassId()`; the class id is asked
// for when the framework first wants it, as dynamic ids exist only once it runs.
#include <new>
#include <typeinfo>

#include "base/string/KelString.h"
#include "framework/client/ClassObjectT.h"
#include "framework/interfaces/MessageInterfaces.h"
#include "platform/com/Bstr.h"

namespace KelMsg {
// "class " and the qualified name of the type as the run-time type information gives it.
Kel::String RuntimeClassName(const char* mangledName);
} // namespace KelMsg

// The class id is asked of a function, and the name is a string made at start-up; the
// derived class says which interfaces besides IQuonClassObject it answers.
template <typename I>
class QuonClassObjectBase : public ClassObjectT<I> {
public:
    using ClassIdFunction = TQuonId (*)();

    QuonClassObjectBase(ClassIdFunction classId, const Kel::String& name, const GUID* category = nullptr)
        : ClassObjectT<I>(0, category, nullptr), m_name(name), m_classId(classId)
    {
    }

protected:
    virtual bool Answers(REFIID riid) const = 0;

    bool AnswersInterface(REFIID riid) const final { return riid == IQuonClassObject::iid || Answers(riid); }
    TQuonId ClassIdValue() const override { return m_classId(); }
    const char16_t* NameValue() const override { return m_name.c_str(); }

private:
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

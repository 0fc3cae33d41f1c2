/*
 * Supplies the class objects that make registrar keys, single-number values and registrars, either
 * from arguments or from a stream. Keys share one class object, which reads the kind number from
 * the stream to pick the type, while each number type has a class object and class id of its own.
 * In the stream paths the object is created first and then reads its own fields. The class objects
 * are globals of this translation unit, which LinkRegistrarClasses ties into the program and
 * SRKeyFactory hands out for keys.
 */
#include "base/containers/SmartPtr.h"
#include "base/errors/Errors.h"
#include "framework/client/ClassObjectT.h"
#include "framework/quon/registrar/RegistrarKeys.h"
#include "framework/quon/registrar/SettingsRegistrar.h"

namespace Quon::registrar {

namespace {

// Serves the five key kinds under one class id, the one KeyObject::GetObjId reports for each of
// them. It therefore needs the kind from elsewhere: from the stream, or from which Create method
// is called.
class SRKeyFactoryClass final : public ClassObjectT<ISRKeyClass> {
public:
    SRKeyFactoryClass() : ClassObjectT(kSRKeyFactoryClassId, nullptr, u"Quon Settings Registrar Key") {}

    // The arguments name no key kind, so there is nothing to choose a type by; the out pointer is
    // still cleared.
    HRESULT CreateInstance(IUnknown*, REFIID, void** object) override
    {
        if (object)
            *object = nullptr;
        return E_NOTIMPL;
    }
    // Consumes the first two words that KeyObject::Write puts out, version and kind, so that the
    // key's own Read starts at the reserved word. A kind outside 1 to 5 gives E_FAIL with *key
    // null.
    HRESULT CreateFromStream(TQuonId, IBinInStream* stream, IPersistObject** key) override
    {
        if (!key)
            return E_POINTER;
        *key = nullptr;
        if (!stream)
            return E_POINTER;
        // Starting kind at 0 matters: no case matches it, so a kind that is never filled in ends
        // in E_FAIL.
        ULONG version = 0, kind = 0;
        stream->ReadWord32(&version);
        stream->ReadWord32(&kind);
        IPersistObject* made = nullptr;
        switch (static_cast<LONG>(kind)) {
        case 1:
            made = Make<PersistIdKey, IPersistObject>();
            break;
        case 2:
            // A new object carries no reference yet; AddRef supplies the one the caller receives.
            // Make does the same through QueryInterface.
            made = static_cast<IPersistObject*>(new RegistrarString);
            made->AddRef();
            break;
        case 3:
            made = Make<PersistIdAndUint32Key, IPersistObject>();
            break;
        case 4:
            made = Make<PersistIdPersistIdAndUint32Key, IPersistObject>();
            break;
        case 5:
            made = Make<PersistIdAndStringKey, IPersistObject>();
            break;
        default:
            return E_FAIL;
        }
        made->Read(stream);
        *key = made;
        return S_OK;
    }
    // Returns the key with one reference, owned by the caller. A null category is stored as 0.
    HRESULT CreateStringKey(IAutoKelString* text, const GUID* category, ISettingsRegistrarKey_String** key) override
    {
        if (!key)
            return E_POINTER;
        auto* made = new RegistrarString;
        made->m_text = Kel::String(text);
        made->m_category = CategoryOf(category);
        *key = static_cast<ISettingsRegistrarKey_String*>(made);
        made->AddRef();
        return S_OK;
    }
    HRESULT CreatePersistIDKey(TQuonId id, const GUID* category, ISettingsRegistrarKey_PersistID** key) override
    {
        return Create<PersistIdKey>(key, category, id);
    }
    HRESULT CreatePersistIDAndUint32Key(TQuonId id, ULONG value, const GUID* category,
                                        ISettingsRegistrarKey_PersistIDAndUint32** key) override
    {
        // The 0 fills the place of the second id, so that value lands in m_value and not in m_id2.
        return Create<PersistIdAndUint32Key>(key, category, id, 0, value);
    }
    HRESULT CreatePersistIDPersistIDAndUint32Key(TQuonId id1, TQuonId id2, ULONG value, const GUID* category,
                                                 ISettingsRegistrarKey_PersistIDPersistIDAndUint32** key) override
    {
        return Create<PersistIdPersistIdAndUint32Key>(key, category, id1, id2, value);
    }
    HRESULT CreatePersistIDAndStringKey(TQuonId id, IAutoKelString* text, const GUID* category,
                                        ISettingsRegistrarKey_PersistIDAndString** key) override
    {
        // Both zeros stand for fields this kind does not use, the second id and the number.
        return Create<PersistIdAndStringKey>(key, category, id, 0, 0, text);
    }

private:
    // Fills the fields shared by the key kinds; those a kind does not use stay at 0 or empty.
    // KeyState comparison looks at several of them whatever the kind, so stray values there would
    // make equal keys differ.
    template <typename Key, typename Interface>
    HRESULT Create(Interface** key, const GUID* category, TQuonId id1, TQuonId id2 = 0, ULONG value = 0,
                   IAutoKelString* text = nullptr)
    {
        if (!key)
            return E_POINTER;
        auto* made = new Key;
        made->m_category = CategoryOf(category);
        made->m_id1 = id1;
        made->m_id2 = id2;
        made->m_value = value;
        if (text)
            made->m_text = Kel::String(text);
        *key = made;
        made->AddRef();
        return S_OK;
    }
};

// One instantiation per number type. The class id alone tells the types apart in a stream, since
// SimpleData writes nothing but its number.
template <typename Data, TQuonId ClassId>
class SimpleDataClass final : public ClassObjectT<IPersistClassObject> {
public:
    explicit SimpleDataClass(const char16_t* name) : ClassObjectT(ClassId, nullptr, name) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return Kel::GuardedCall([&] {
            // The local pointer holds the object during the query. On success the caller's
            // reference keeps it alive; on failure it is freed when made goes out of scope.
            const Kel::COMPtr<Data> made(new Data);
            return made->QueryInterface(riid, object);
        });
    }
    HRESULT CreateFromStream(TQuonId, IBinInStream* stream, IPersistObject** object) override
    {
        if (!object)
            return E_POINTER;
        *object = Make<Data, IPersistObject>();
        return (*object)->Read(stream);
    }
};

// Leaves construction to CreateSettingsRegistrar. From a stream it asks for the IPersistObject
// face without an outer object and then lets the registrar read itself.
class SettingsRegistrarClass final : public ClassObjectT<IPersistClassObject> {
public:
    SettingsRegistrarClass() : ClassObjectT(kSettingsRegistrarClassId, nullptr, u"Quon Settings Registrar") {}
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        return CreateSettingsRegistrar(outer, riid, object);
    }
    HRESULT CreateFromStream(TQuonId, IBinInStream* stream, IPersistObject** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        HRESULT hr = CreateSettingsRegistrar(nullptr, IPersistObject::iid, reinterpret_cast<void**>(object));
        if (FAILED(hr))
            return hr;
        return (*object)->Read(stream);
    }
};

// Each global has its own class id, and that id must stay fixed because GetObjId gives it out for
// stored objects.
SRKeyFactoryClass gKeyFactory;
SimpleDataClass<Uint32Data, kUint32DataClassId> gUint32Class(u"Quon Settings Registrar uint32");
SimpleDataClass<Int32Data, kInt32DataClassId> gInt32Class(u"Quon Settings Registrar int32");
SimpleDataClass<DoubleData, kDoubleDataClassId> gDoubleClass(u"Quon Settings Registrar double");
SettingsRegistrarClass gRegistrarClass;

} // namespace

// Empty on purpose: a call to it makes the linker take this object file from a library, and the
// globals above come with it. Removing the call or the function could drop them unnoticed.
void LinkRegistrarClasses() {}

} // namespace Quon::registrar

namespace Quon {

// Returns the global itself without adding a reference.
ISRKeyClass* SRKeyFactory() { return &registrar::gKeyFactory; }

} // namespace Quon

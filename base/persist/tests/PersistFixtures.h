/*
 * Gives stream code real objects to write and read without the rest of the framework. A Framework
 * numbers two GUID families, registers one class object for the program and one under the
 * extension name "Spectrum", and passes pointers to both registries on through Services(). When a
 * stream meets a record, ReadObject looks up the class object by type id, and its CreateFromStream
 * builds a Sample that reads its own fields. The registries and class objects ignore reference
 * counting, so the Framework has to outlive the streams that use it.
 */
#pragma once
// Persistent sample objects, their class objects and a small stand-in for the framework's
// registries (family ids, class objects by id and extension) for the stream tests and the
// stream fuzzer.
#include <map>
#include <memory>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/PersistCodes.h"
#include "base/persist/StreamBuffers.h"
#include "base/string/KelString.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComObject.h"

namespace persist_test {

inline constexpr GUID kSampleFamily = MakeGuid("6F1A2B3C-0001-4000-8000-00000000A001");
inline constexpr GUID kOtherFamily = MakeGuid("6F1A2B3C-0002-4000-8000-00000000A002");

// A record: a version word, a value, a type identifier and a shared child (or null).
class Sample final : public SingleThreadComObject<IPersistObject> {
public:
    // The highest record version Read accepts; a larger version word ends the read with
    // kPersistNewerVersion.
    static constexpr uint32_t kVersion = 1;

    // A new object starts with one reference, which Make and CreateFromStream pass on to their
    // caller instead of adding another.
    Sample(TQuonId type, uint32_t value = 0) : value(value), m_type(type) {}

    uint32_t value;
    // An identifier held as data, apart from m_type, so that a record also contains a family
    // reference in its body.
    TQuonId tag = 0;
    Kel::COMPtr<IPersistObject> child;
    HRESULT writeResult = S_OK;
    // Fails with writeResult after writing part of the record.
    bool failHalfway = false;

    HRESULT GetObjId(TQuonId* id) override
    {
        *id = m_type;
        return S_OK;
    }
    // The order of the writes is the record format, and Read has to take the fields back in the
    // same order.
    HRESULT Write(IBinOutStream* out) override
    {
        out->WriteWord32(kVersion);
        out->WriteWord32(value);
        // Leaves the record with version and value but neither tag nor child. The result is still
        // writeResult, so a test that wants a failure sets both members.
        if (failHalfway)
            return writeResult;
        out->WriteQuonId(tag);
        // Written as shared: a child reached from two records is stored once, and both parents get
        // the same object back.
        HRESULT hr = out->WriteSharedObject(child);
        if (FAILED(hr))
            return hr;
        return writeResult;
    }
    HRESULT Read(IBinInStream* in) override
    {
        ULONG version = 0;
        in->ReadWord32(&version);
        // Checked before the other fields, since the layout behind a newer version is unknown.
        // With kVersion at 1, versions 0 and 1 go on and 2 is refused.
        if (version > kVersion)
            return Kel::kPersistNewerVersion;
        ULONG v = 0;
        in->ReadWord32(&v);
        value = v;
        HRESULT hr = in->ReadQuonId(&tag);
        if (FAILED(hr))
            return hr;
        // Attach takes over the reference the read returned, and does so before hr is examined, so
        // an object delivered together with a failure would still be released.
        IPersistObject* read = nullptr;
        hr = in->ReadSharedObjectAndQuery(&IPersistObject::iid, reinterpret_cast<void**>(&read));
        child.Attach(read);
        // The results of the two word reads were not looked at; the state of the stream brings up
        // a failure in them.
        return FAILED(hr) ? hr : in->StreamState();
    }

private:
    // Private, so the object ends through Release and cannot be deleted directly or placed on the
    // stack.
    ~Sample() override = default;
    TQuonId m_type;
};

// Never counted: it outlives every stream of a test.
class SampleClass final : public IPersistClassObject {
public:
    explicit SampleClass(TQuonId id) : m_id(id) {}
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // The pointer goes out without AddRef, because the count of this class is a constant.
        if (riid == IUnknown::iid || riid == IQuonClassObject::iid || riid == IGenericClassObject::iid ||
            riid == IPersistClassObject::iid) {
            *object = static_cast<IPersistClassObject*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetClassId(TQuonId* id) override
    {
        *id = m_id;
        return S_OK;
    }
    HRESULT GetCategory(const GUID** category) override
    {
        *category = nullptr;
        return S_OK;
    }
    HRESULT GetClassName(BSTR* name) override
    {
        *name = SysAllocString(u"Sample");
        return S_OK;
    }
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override
    {
        // QueryInterface adds the caller's reference, then Release gives up the one from creation.
        // If the interface is refused, that same Release destroys the object.
        auto* s = new Sample(m_id);
        HRESULT hr = s->QueryInterface(riid, ppv);
        s->Release();
        return hr;
    }
    HRESULT CreateFromStream(TQuonId typeId, IBinInStream* stream, IPersistObject** object) override
    {
        // The type comes from the record, not from m_id. On success the reference from creation
        // goes to the caller; on failure Release destroys the partly read object and the child it
        // may hold.
        auto* s = new Sample(typeId);
        HRESULT hr = s->Read(stream);
        if (FAILED(hr)) {
            s->Release();
            *object = nullptr;
            return hr;
        }
        *object = s;
        return hr;
    }

private:
    TQuonId m_id;
};

// Family ids as the framework hands them out: in order of first request, 0 for GUID_NULL.
class FamilyIds final : public IDynamicIdFactory {
public:
    // GUID_NULL takes index 0, which leaves 1 for the first real family.
    FamilyIds()
    {
        unsigned short null = 0;
        GetDynamicId(&GUID_NULL, &null);
    }
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IDynamicIdFactory::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetDynamicId(const GUID* guid, unsigned short* id) override
    {
        // An id is the index of its GUID, so asking twice gives the same number. Entries must not
        // be removed or reordered while ids are in use.
        for (size_t i = 0; i < m_guids.size(); ++i) {
            if (*m_guids[i] == *guid) {
                *id = static_cast<unsigned short>(i);
                return S_OK;
            }
        }
        m_guids.push_back(std::make_unique<GUID>(*guid));
        *id = static_cast<unsigned short>(m_guids.size() - 1);
        return S_OK;
    }
    // The GUID stays owned by this object. An id not handed out yet gives null and E_FAIL.
    HRESULT GetGuid(unsigned short id, const GUID** guid) override
    {
        *guid = id < m_guids.size() ? m_guids[id].get() : nullptr;
        return *guid ? S_OK : E_FAIL;
    }
    HRESULT ConvertQuonIDToString(TQuonId, BSTR* text) override
    {
        *text = nullptr;
        return E_NOTIMPL;
    }

private:
    // Separate allocations keep the pointers given out by GetGuid valid when the vector grows.
    std::vector<std::unique_ptr<GUID>> m_guids;
};

// Class objects by id, each with the extension that registered it (0, "Default", for the
// program); a stream's record is read by the class object of its type.
class ClassRegistry final : public IObjectFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IObjectFactory::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    HRESULT ReadObject(TQuonId typeId, IBinInStream* stream, IPersistObject** object) override
    {
        *object = nullptr;
        // An unregistered type ends here with kPersistNoClass before a byte of the record body is
        // read, which leaves the skipping to the stream.
        auto it = m_classes.find(typeId);
        IPersistClassObject* persist = nullptr;
        if (it == m_classes.end() ||
            FAILED(it->second.object->QueryInterface(IPersistClassObject::iid, reinterpret_cast<void**>(&persist))))
            return Kel::kPersistNoClass;
        HRESULT hr = persist->CreateFromStream(typeId, stream, object);
        persist->Release();
        return FAILED(hr) ? hr : stream->StreamState();
    }
    // Stores the bare pointer without a reference, so the class object must live until it is
    // unregistered or revoked. A second object with the same id is refused and the first stays.
    HRESULT RegisterClassObject(IQuonClassObject* classObject) override
    {
        TQuonId id = 0;
        classObject->GetClassId(&id);
        if (m_classes.contains(id))
            return E_FAIL;
        // The extension that is current at this moment is recorded, so an extension's classes must
        // be registered between BeginExtension and EndExtension.
        m_classes[id] = {classObject, m_extension};
        return S_OK;
    }
    HRESULT UnregisterClassObject(IQuonClassObject* classObject) override
    {
        TQuonId id = 0;
        classObject->GetClassId(&id);
        return m_classes.erase(id) ? S_OK : E_FAIL;
    }
    HRESULT RevokeAllClassObjects() override
    {
        // The names stay, so extension indexes obtained earlier still resolve.
        m_classes.clear();
        return S_OK;
    }
    HRESULT BeginExtension(IAutoKelString* name) override
    {
        // The index is the place of the new name in m_names: "Default" holds 0, so the first
        // extension gets 1.
        m_names.emplace_back(name);
        m_extension = static_cast<ULONG>(m_names.size() - 1);
        return S_OK;
    }
    HRESULT EndExtension() override
    {
        m_extension = 0;
        return S_OK;
    }
    HRESULT GetClassExtension(TQuonId classId, ULONG* index) override
    {
        auto it = m_classes.find(classId);
        if (it == m_classes.end())
            return E_FAIL;
        *index = it->second.extension;
        return S_OK;
    }
    // The name comes back with a reference of its own, which the caller releases.
    HRESULT GetExtensionName(ULONG index, IAutoKelString** name) override
    {
        *name = nullptr;
        if (index >= m_names.size())
            return E_FAIL;
        *name = m_names[index].Interface();
        (*name)->AddRef();
        return S_OK;
    }

    // What the streams never ask for.
    HRESULT CreateObject(IUnknown*, TQuonId, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT GetClassObject(TQuonId, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT RegisterClassObjects(IEnumClassObjects*) override { return E_NOTIMPL; }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT EnumCategory(const GUID*, IEnumClassObjects**) override { return E_NOTIMPL; }
    HRESULT ExcludeClass(TQuonId) override { return E_NOTIMPL; }
    HRESULT RevokeExtensionClassObjects(ULONG) override { return E_NOTIMPL; }

private:
    struct Entry {
        IQuonClassObject* object = nullptr;
        ULONG extension = 0;
    };
    std::map<TQuonId, Entry> m_classes;
    std::vector<Kel::String> m_names{Kel::String(u"Default")};
    ULONG m_extension = 0;
};

// A framework with two sample classes: one in the program, one in an extension module.
struct Framework {
    FamilyIds ids;
    ClassRegistry factory;
    TQuonId sampleType = 0;   // registered by the program ("Default")
    TQuonId moduleType = 0;   // registered by the extension "Spectrum"
    TQuonId missingType = 0;  // known family, no class object
    std::unique_ptr<SampleClass> sampleClass;
    std::unique_ptr<SampleClass> moduleClass;

    // The families come first because the type ids are built from their numbers: sample gets 1 and
    // other gets 2. So sampleType is number 1 of family 1, while moduleType and missingType are
    // numbers 2 and 3 of family 2.
    Framework()
    {
        unsigned short sample = 0, other = 0;
        ids.GetDynamicId(&kSampleFamily, &sample);
        ids.GetDynamicId(&kOtherFamily, &other);
        sampleType = Quon::MakeQuonId(sample, 1);
        moduleType = Quon::MakeQuonId(other, 2);
        missingType = Quon::MakeQuonId(other, 3);
        sampleClass = std::make_unique<SampleClass>(sampleType);
        moduleClass = std::make_unique<SampleClass>(moduleType);
        factory.RegisterClassObject(sampleClass.get());
        Kel::String module(u"Spectrum");
        factory.BeginExtension(module.Interface());
        factory.RegisterClassObject(moduleClass.get());
        factory.EndExtension();
    }
    // Runs before the members are destroyed, so the registry has dropped its bare pointers when
    // the class objects, declared after it, are freed.
    ~Framework() { factory.RevokeAllClassObjects(); }

    Kel::PersistServices Services() { return {&factory, &ids}; }
    Kel::COMPtr<Sample> Make(TQuonId type, uint32_t value)
    {
        Kel::COMPtr<Sample> s;
        s.Attach(new Sample(type, value));
        return s;
    }
};

} // namespace persist_test

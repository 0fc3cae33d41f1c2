#pragma once
// Persistent sample objects, their class objects and a framework registry for the
// stream tests and the stream fuzzer.
#include <memory>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/PersistCodes.h"
#include "base/persist/StreamBuffers.h"
#include "framework/client/ClassObjectT.h"
#include "framework/quon/server/DynamicIdFactory.h"
#include "framework/quon/server/ObjectFactory.h"
#include "platform/com/ComObject.h"

namespace persist_test {

inline constexpr GUID kSampleFamily = MakeGuid("6F1A2B3C-0001-4000-8000-00000000A001");
inline constexpr GUID kOtherFamily = MakeGuid("6F1A2B3C-0002-4000-8000-00000000A002");

// A record: a version word, a value, a type identifier and a shared child (or null).
class Sample final : public SingleThreadComObject<IPersistObject> {
public:
    static constexpr uint32_t kVersion = 1;

    Sample(TQuonId type, uint32_t value = 0) : value(value), type_(type) {}

    uint32_t value;
    TQuonId tag = 0;
    Kel::COMPtr<IPersistObject> child;
    HRESULT writeResult = S_OK;
    // Fails with writeResult after writing part of the record.
    bool failHalfway = false;

    HRESULT GetObjId(TQuonId* id) override
    {
        *id = type_;
        return S_OK;
    }
    HRESULT Write(IBinOutStream* out) override
    {
        out->WriteWord32(kVersion);
        out->WriteWord32(value);
        if (failHalfway)
            return writeResult;
        out->WriteQuonId(tag);
        HRESULT hr = out->WriteSharedObject(child);
        if (FAILED(hr))
            return hr;
        return writeResult;
    }
    HRESULT Read(IBinInStream* in) override
    {
        ULONG version = 0;
        in->ReadWord32(&version);
        if (version > kVersion)
            return Kel::kPersistNewerVersion;
        ULONG v = 0;
        in->ReadWord32(&v);
        value = v;
        HRESULT hr = in->ReadQuonId(&tag);
        if (FAILED(hr))
            return hr;
        IPersistObject* read = nullptr;
        hr = in->ReadSharedObjectAndQuery(&IPersistObject::iid, reinterpret_cast<void**>(&read));
        child.Attach(read);
        return FAILED(hr) ? hr : in->StreamState();
    }

private:
    ~Sample() override = default;
    TQuonId type_;
};

class SampleClass final : public StaticClassObject<IPersistClassObject> {
public:
    explicit SampleClass(TQuonId id) : StaticClassObject(id, nullptr, u"Sample") {}
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override
    {
        auto* s = new Sample(ClassIdValue());
        HRESULT hr = s->QueryInterface(riid, ppv);
        s->Release();
        return hr;
    }
    HRESULT CreateFromStream(TQuonId typeId, IBinInStream* stream, IPersistObject** object) override
    {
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
};

// A framework with two sample classes: one in the program, one in an extension module.
struct Framework {
    Quon::DynamicIdFactoryImpl ids;
    Quon::ObjectFactory factory;
    TQuonId sampleType = 0;   // registered by the program ("Default")
    TQuonId moduleType = 0;   // registered by the extension "Spectrum"
    TQuonId missingType = 0;  // known family, no class object
    std::unique_ptr<SampleClass> sampleClass;
    std::unique_ptr<SampleClass> moduleClass;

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

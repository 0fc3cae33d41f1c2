#pragma once
// The class objects of a channel calculation: the calculation class (listed under the
// calculation category; lists, describes, edits and creates calculations) and its settings
// class (under the settings category; makes settings empty or from a stream).
//
//   CalcDescriptor gDescriptor{u"Thing", u"Thing Channel Calculation", 0, &kThingFamily, 0, 1};
//   CalcClass<ThingCalc> gThingClass(gDescriptor);
//
// T derives ChannelCalcBase, is constructed with (class object, context, channel), and names
// its settings class T::Settings (an IPersistObject made with one reference) and a static
// T::EditSettings with the arguments of ICalculationClass::EditSettings after the class object.
#include <atomic>
#include <cstdint>

#include "app/data/interfaces/ICalculation.h"
#include "base/errors/Errors.h"
#include "base/string/KelString.h"
#include "calc/framework/SimpleUnknown.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/QuonClassObject.h"

// One per calculation type, shared by its two class objects; the ids are computed on first
// request and kept.
struct CalcDescriptor {
    const char16_t* name = nullptr;
    const char16_t* description = nullptr;
    int32_t flags = 0;
    const GUID* classGuid = nullptr;
    uint32_t calcNumber = 0;
    uint32_t settingsNumber = 1;
    TQuonId calcId = 0;
    TQuonId settingsId = 0;
};

// (dynamic id of family) << 16 | number, asked of the framework only while cache is 0;
// 0 while the framework cannot answer.
TQuonId CachedClassId(const GUID* family, uint32_t number, TQuonId& cache);

inline TQuonId CalcClassId(CalcDescriptor& descriptor)
{
    return CachedClassId(descriptor.classGuid, descriptor.calcNumber, descriptor.calcId);
}
inline TQuonId CalcSettingsClassId(CalcDescriptor& descriptor)
{
    return CachedClassId(descriptor.classGuid, descriptor.settingsNumber, descriptor.settingsId);
}

// A text handed out shared (one reference for the caller), or as a new BSTR.
HRESULT ShareCalcText(const Kel::String& text, IAutoKelString** out);
HRESULT CalcTextAsBstr(const Kel::String& text, BSTR* out);

// The calculation class: a static object, never counted.
class CalcClassBase : public ICalculationClass, public QuonClassObject {
public:
    explicit CalcClassBase(CalcDescriptor& descriptor);
    ~CalcClassBase() override = default;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetClassId(TQuonId* id) override;
    HRESULT GetCategory(const GUID** category) override;
    HRESULT GetClassName(BSTR* name) override;
    HRESULT GetName(IAutoKelString** name) override;
    HRESULT GetDescription(IAutoKelString** description) override;
    HRESULT GetFlags(int32_t* flags) override;

    IQuonClassObject* GetInterface() override { return this; }
    CalcDescriptor& Descriptor() const { return m_descriptor; }

private:
    CalcDescriptor& m_descriptor;
    Kel::String m_name;
    Kel::String m_description;
};

// The settings class: counted; the calculation class holds one reference.
class CalcSettingClassBase : public IPersistClassObject, public QuonClassObject {
public:
    explicit CalcSettingClassBase(CalcDescriptor& descriptor);
    ~CalcSettingClassBase() override = default;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetClassId(TQuonId* id) override;
    HRESULT GetCategory(const GUID** category) override;
    HRESULT GetClassName(BSTR* name) override;

    IQuonClassObject* GetInterface() override { return this; }
    const Kel::String& ClassName() const { return m_className; }

private:
    ULONG m_refs = 1;
    CalcDescriptor& m_descriptor;
    Kel::String m_className;
};

template <typename T>
class CalcClass : public CalcClassBase {
public:
    class SettingsClass final : public CalcSettingClassBase {
    public:
        using CalcSettingClassBase::CalcSettingClassBase;

        // The outer object is not used: settings are never aggregated.
        HRESULT CreateInstance(IUnknown*, REFIID riid, void** object) override
        {
            if (!object)
                return E_POINTER;
            *object = nullptr;
            return Kel::GuardedCall([&] {
                IPersistObject* made = new typename T::Settings();
                const HRESULT hr = made->QueryInterface(riid, object);
                made->Release();
                return hr;
            });
        }
        // The settings object comes back with the read's result, also when the read failed.
        HRESULT CreateFromStream(TQuonId, IBinInStream* stream, IPersistObject** object) override
        {
            if (!object)
                return E_POINTER;
            *object = nullptr;
            if (!stream)
                return E_POINTER;
            return Kel::GuardedCall([&] {
                IPersistObject* made = new typename T::Settings();
                *object = made;
                return Kel::GuardedCall([&] { return made->Read(stream); });
            });
        }
    };

    explicit CalcClass(CalcDescriptor& descriptor) : CalcClassBase(descriptor), m_settings(new SettingsClass(descriptor))
    {
    }
    ~CalcClass() override { m_settings->Release(); }

    HRESULT EditSettings(IUnknown* application, IUnknown* recording, IUnknown* context, int32_t channel,
                         IPersistObject* current, IPersistObject** edited) override
    {
        return Kel::GuardedCall(
            [&] { return T::EditSettings(*this, application, recording, context, channel, current, edited); });
    }

    // The calculation answers ICalculation through the host it aggregates; the caller holds
    // the only reference.
    HRESULT CreateCalculation(int32_t channel, IUnknown* context, ICalculation** calculation) override
    {
        if (!calculation)
            return E_POINTER;
        *calculation = nullptr;
        if (!context)
            return E_FAIL;
        return Kel::GuardedCall([&] {
            T* made = new T(*this, context, channel);
            const HRESULT hr = made->QueryInterface(ICalculation::iid, reinterpret_cast<void**>(calculation));
            made->Release();
            return hr;
        });
    }

    SettingsClass& Settings() const { return *m_settings; }

private:
    SettingsClass* m_settings;
};

// A calculation class a module makes at run time, after its registration walk: counted, and
// it registers its settings class itself.
template <typename T>
class CalcClassRefCounted : public CalcClass<T> {
public:
    explicit CalcClassRefCounted(CalcDescriptor& descriptor) : CalcClass<T>(descriptor)
    {
        if (IObjectFactory* factory = GetObjectFactory())
            factory->RegisterClassObject(&this->Settings());
    }

    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0) {
            m_refs = kCalcDyingCount;
            delete this;
        }
        return left;
    }

private:
    std::atomic<ULONG> m_refs{1};
};

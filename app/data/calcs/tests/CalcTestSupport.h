#pragma once
// What the calculation tests share: the framework's services with this program's class
// objects registered, a settings object, and a calculation class of the category.
#include <string>
#include <vector>

#include "app/data/interfaces/ICalculation.h"
#include "base/string/KelString.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/QuonClassObject.h"
#include "framework/interfaces/AutoKelString.h"
#include "framework/quon/fwmessages/FrameworkMessages.h"
#include "framework/quon/server/testing/FrameworkServices.h"
#include "platform/com/ComObject.h"

namespace Kymar::calc_test {

// The framework's services for this program, as the application would have them: the
// standard messages and the program's own class objects.
class TestFramework final : public quon_test::FrameworkServices {
public:
    static TestFramework& Get()
    {
        static TestFramework* framework = new TestFramework();
        return *framework;
    }

private:
    TestFramework()
    {
        UseFrameworkObject(this);
        Quon::RegisterFrameworkMessageClasses(&objects);
        RegisterModuleClassObjects(&objects);
    }
};

// Settings of a calculation: one number.
class FakeSettings final : public ComObject<IPersistObject> {
public:
    explicit FakeSettings(int value) : value(value) {}
    HRESULT Read(IBinInStream*) override { return E_NOTIMPL; }
    HRESULT Write(IBinOutStream*) override { return E_NOTIMPL; }
    HRESULT GetObjId(TQuonId* id) override
    {
        *id = 0;
        return S_OK;
    }
    int value;
};

// A class object of the category; it answers ICalculationClass only when it is one. Its
// settings dialog answers edit with edited settings.
class FakeClass final : public ComObject<ComInterface<ICalculationClass, IQuonClassObject>> {
    using Base = ComObject<ComInterface<ICalculationClass, IQuonClassObject>>;

public:
    FakeClass(TQuonId id, bool calculation, std::u16string name = u"")
        : m_id(id), m_calculation(calculation), m_name(std::move(name))
    {
    }
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid == ICalculationClass::iid && !m_calculation) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return Base::QueryInterface(riid, object);
    }
    HRESULT GetClassId(TQuonId* id) override
    {
        *id = m_id;
        return S_OK;
    }
    HRESULT GetCategory(const GUID** category) override
    {
        *category = &kCalculationClassCategory;
        return S_OK;
    }
    HRESULT GetClassName(BSTR* name) override
    {
        *name = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetName(IAutoKelString** name) override
    {
        Kel::String text(m_name.c_str());
        *name = text.Interface();
        (*name)->AddRef();
        return S_OK;
    }
    HRESULT GetDescription(IAutoKelString**) override { return E_NOTIMPL; }
    HRESULT GetFlags(int32_t*) override { return E_NOTIMPL; }
    HRESULT EditSettings(IUnknown* application, IUnknown* recording, IUnknown* context, int32_t channel,
                         IPersistObject* current, IPersistObject** edited) override
    {
        edits.push_back({application != nullptr, recording, context, channel, current});
        *edited = nullptr;
        if (edit != S_OK || !result)
            return edit;
        result->AddRef();
        *edited = result.get();
        return S_OK;
    }
    HRESULT CreateCalculation(int32_t, IUnknown*, ICalculation**) override { return E_NOTIMPL; }

    struct Edit {
        bool withApplication;
        IUnknown* recording;
        IUnknown* context;
        int32_t channel;
        IPersistObject* current;
    };
    std::vector<Edit> edits;
    // What the dialog answers: S_OK with result, or the user cancelled (S_FALSE).
    HRESULT edit = S_FALSE;
    Kel::COMPtr<IPersistObject> result;

private:
    TQuonId m_id;
    bool m_calculation;
    std::u16string m_name;
};

} // namespace Kymar::calc_test

#pragma once
// The framework of a calculation test program: the framework's own services with a count
// of the dynamic ids asked per GUID, the fake enumeration host's class object under the
// host's id, and the program's class objects registered through the module walk.
#include <utility>
#include <vector>

#include "calc/testing/FakeEnumHost.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/QuonClassObject.h"
#include "framework/quon/server/testing/FrameworkServices.h"

namespace calc_test {

class CountingIdFactory final : public IDynamicIdFactory {
public:
    explicit CountingIdFactory(IDynamicIdFactory& ids) : m_ids(ids) {}

    HRESULT QueryInterface(REFIID riid, void** object) override { return m_ids.QueryInterface(riid, object); }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetDynamicId(const GUID* guid, unsigned short* id) override
    {
        if (guid)
            ++Entry(*guid);
        return m_ids.GetDynamicId(guid, id);
    }
    HRESULT GetGuid(unsigned short id, const GUID** guid) override { return m_ids.GetGuid(id, guid); }
    HRESULT ConvertQuonIDToString(TQuonId id, BSTR* text) override { return m_ids.ConvertQuonIDToString(id, text); }

    // How often the id of guid was asked.
    int Asks(const GUID& guid)
    {
        for (const auto& [known, count] : m_asks)
            if (known == guid)
                return count;
        return 0;
    }

private:
    int& Entry(const GUID& guid)
    {
        for (auto& [known, count] : m_asks)
            if (known == guid)
                return count;
        return m_asks.emplace_back(guid, 0).second;
    }

    IDynamicIdFactory& m_ids;
    std::vector<std::pair<GUID, int>> m_asks;
};

class CalcTestFramework final : public quon_test::FrameworkServices {
public:
    static CalcTestFramework& Get()
    {
        static CalcTestFramework* framework = new CalcTestFramework();
        return *framework;
    }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (object && riid == IDynamicIdFactory::iid) {
            *object = static_cast<IDynamicIdFactory*>(&counting);
            return S_OK;
        }
        return FrameworkServices::QueryInterface(riid, object);
    }

    CountingIdFactory counting{ids};
    FakeEnumHostClass hostClass;

private:
    CalcTestFramework()
    {
        UseFrameworkObject(this);
        objects.RegisterClassObject(&hostClass);
        RegisterModuleClassObjects(&objects);
    }
};

} // namespace calc_test

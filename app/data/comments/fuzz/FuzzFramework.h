#pragma once
// The framework the fuzz targets that read comment records stand in: comment kinds are
// QuonIds, and the legacy event kind is asked of the framework's dynamic ids.
#include "framework/client/QuonAccess.h"
#include "framework/quon/server/DynamicIdFactory.h"
#include "framework/quon/server/ObjectFactory.h"

namespace comment_fuzz {

class FuzzFramework final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IDynamicIdFactory::iid)
            *object = static_cast<IDynamicIdFactory*>(&ids);
        else if (riid == IObjectFactory::iid)
            *object = static_cast<IObjectFactory*>(&factory);
        else if (riid == IUnknown::iid)
            *object = this;
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    Quon::DynamicIdFactoryImpl ids{this};
    Quon::ObjectFactory factory{this};
};

inline void InstallFuzzFramework()
{
    static FuzzFramework* framework = new FuzzFramework();
    UseFrameworkObject(framework);
}

} // namespace comment_fuzz

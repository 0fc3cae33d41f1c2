// The Arithmetic module's one export: the host calls it right after loading the module, and
// it registers every class object of the module with the application's object factory.
#include "framework/appinterfaces/Application.h"
#include "framework/appinterfaces/Extensions.h"
#include "framework/client/QuonAccess.h"
#include "modules/arithmetic/ArithCalc.h"

namespace {

// The application's framework services, as this module's own framework access reaches them.
class ApplicationFramework final : public IUnknown {
public:
    ApplicationFramework(IObjectFactory* factory, IDynamicIdFactory* ids) : m_factory(factory), m_ids(ids) {}

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid == IUnknown::iid) {
            *object = static_cast<IUnknown*>(this);
            return S_OK;
        }
        if (riid == IObjectFactory::iid) {
            *object = m_factory;
            m_factory->AddRef();
            return S_OK;
        }
        if (riid == IDynamicIdFactory::iid && m_ids) {
            *object = m_ids;
            m_ids->AddRef();
            return S_OK;
        }
        return m_factory->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

private:
    IObjectFactory* m_factory;
    IDynamicIdFactory* m_ids;
};

} // namespace

KYMAR_MODULE_EXPORT HRESULT DllRegisterClassObjects2(IQuonApplication* application)
{
    IObjectFactory* factory = nullptr;
    if (!application || FAILED(application->GetObjectFactory(&factory)) || !factory)
        return S_OK;
    IDynamicIdFactory* ids = nullptr;
    if (FAILED(application->GetDynamicIdFactory(&ids)) || !ids)
        if (FAILED(factory->QueryInterface(IDynamicIdFactory::iid, reinterpret_cast<void**>(&ids))))
            ids = nullptr;
    // Lives with the module: the framework access of this module asks it from now on.
    static ApplicationFramework framework(factory, ids);
    UseFrameworkObject(&framework);
    CompositeCalc::StartArithmeticModule(factory);
    return S_OK;
}

#include "framework/client/QuonAccess.h"
#include "framework/client/commands/Commands.h"
#include "framework/client/commands/tests/TestSupport.h"
#include "framework/quon/server/DynamicIdFactory.h"
#include "framework/quon/server/EventMap.h"
#include "framework/quon/server/ObjectFactory.h"

namespace testsupport {
namespace {

// The framework object of the tests: it lives until the process ends.
class TestFramework final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IID_IUnknown)
            *object = static_cast<IUnknown*>(this);
        else if (riid == IDynamicIdFactory::iid)
            *object = static_cast<IDynamicIdFactory*>(&m_ids);
        else if (riid == IObjectFactory::iid)
            *object = static_cast<IObjectFactory*>(&m_objects);
        else if (riid == IQuonEventMap::iid)
            *object = static_cast<IQuonEventMap*>(&m_events);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    IObjectFactory* Objects() { return &m_objects; }

private:
    Quon::DynamicIdFactoryImpl m_ids{this};
    Quon::ObjectFactory m_objects{this};
    Quon::EventMap m_events{this};
};

} // namespace

void UseTestFramework()
{
    static bool ready = [] {
        static TestFramework* framework = new TestFramework;
        UseFrameworkObject(framework);
        return SUCCEEDED(Quon::RegisterCommandClassObjects(framework->Objects()));
    }();
    (void)ready;
}

} // namespace testsupport

// A small in-process server: one global class object that counts its requests.
#include "platform/comrt/InprocServer.h"
#include "platform/comrt/tests/TestCounter.h"

namespace {

// The one instance is a static object, so AddRef and Release keep no count and answer 1; a
// client's last Release destroys nothing.
class Counter final : public ITestCounter {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IUnknown::iid || riid == ITestCounter::iid) {
            *object = static_cast<ITestCounter*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    ULONG Calls() override { return calls; }
    ULONG calls = 0;
};

Counter theCounter;

} // namespace

KYMAR_SERVER_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object)
{
    if (clsid != kTestServerClsid)
        return CLASS_E_CLASSNOTAVAILABLE;
    // Counted before the interface is asked for, so an unsupported riid counts too, but a wrong
    // clsid does not.
    ++theCounter.calls;
    return theCounter.QueryInterface(riid, object);
}

// S_FALSE refuses unloading.
KYMAR_SERVER_EXPORT HRESULT DllCanUnloadNow() { return S_FALSE; }

#pragma once
// The framework's own services behind one unknown, for test programs and fuzz targets that
// need a framework object without loading libquon.so: the real message processor, event map,
// object factory and dynamic ids. It lives as long as the program; its count is not kept.
#include "base/persist/PersistServices.h"
#include "framework/quon/server/DynamicIdFactory.h"
#include "framework/quon/server/EventMap.h"
#include "framework/quon/server/MessageProcessor.h"
#include "framework/quon/server/ObjectFactory.h"

namespace quon_test {

class FrameworkServices : public IUnknown {
public:
    Quon::MsgProcessor processor{this};
    Quon::EventMap events{this};
    Quon::ObjectFactory objects{this};
    Quon::DynamicIdFactoryImpl ids{this};

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid == IUnknown::iid)
            *object = static_cast<IUnknown*>(this);
        else if (riid == IMessageProcessor::iid)
            *object = static_cast<IMessageProcessor*>(&processor);
        else if (riid == IQuonEventMap::iid)
            *object = static_cast<IQuonEventMap*>(&events);
        else if (riid == IObjectFactory::iid)
            *object = static_cast<IObjectFactory*>(&objects);
        else if (riid == IDynamicIdFactory::iid)
            *object = static_cast<IDynamicIdFactory*>(&ids);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    // What the binary streams need to make and name objects.
    Kel::PersistServices Services() { return {&objects, &ids}; }

protected:
    FrameworkServices() = default;
    ~FrameworkServices() = default;
};

} // namespace quon_test

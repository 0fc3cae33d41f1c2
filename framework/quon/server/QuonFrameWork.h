#pragma once
// The framework object: one object per process that answers for every framework service
// at once, with the application-wide settings registrar aggregated into it.
#include <mutex>

#include "base/containers/SmartPtr.h"
#include "framework/interfaces/QuonLib.h"
#include "framework/quon/server/DynamicIdFactory.h"
#include "framework/quon/server/EventMap.h"
#include "framework/quon/server/MessageProcessor.h"
#include "framework/quon/server/ObjectFactory.h"
#include "framework/quon/server/ObjectServices.h"

namespace Quon {

class QuonFrameWork final : public IQuonFrameWork {
public:
    // The object starts with no reference; E_OUTOFMEMORY when it cannot be built.
    static HRESULT Create(QuonFrameWork** framework);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Initialize() override;
    HRESULT Cleanup() override;

    ObjectServices& Services() { return m_services; }

private:
    QuonFrameWork();
    ~QuonFrameWork();

    DynamicIdFactoryImpl m_dynamicIds;
    EventMap m_eventMap;
    ObjectServices m_services;
    ObjectFactory m_objectFactory;
    MsgProcessor m_messages;
    std::mutex m_countLock;
    ULONG m_count = 0;
    Kel::COMPtr<IUnknown> m_registrar; // the registrar's inner unknown
};

// The path of the framework file, as the loader mapped it.
Kel::String FrameworkFilePath();

} // namespace Quon

#pragma once
// The event map the adjusters' subjects and observers live in, handed to the access path once.
#include "framework/client/QuonAccess.h"
#include "framework/quon/server/EventMap.h"

namespace adjuster_test {

class EventFramework final : public IUnknown {
public:
    Quon::EventMap events{this};
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IUnknown::iid)
            *ppv = static_cast<IUnknown*>(this);
        else if (riid == IQuonEventMap::iid)
            *ppv = static_cast<IQuonEventMap*>(&events);
        else
            return *ppv = nullptr, E_NOINTERFACE;
        return S_OK;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    static void Install()
    {
        static EventFramework* framework = [] {
            auto* made = new EventFramework;
            UseFrameworkObject(made);
            return made;
        }();
        (void)framework;
    }
};

} // namespace adjuster_test

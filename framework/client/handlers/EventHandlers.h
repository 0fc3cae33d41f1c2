#pragma once
// The carriers of the event-table engine: the COM base of framework-aware classes, and
// for classes that are not COM objects (windows, views) a proxy that takes the framework's
// calls and forwards them into the object's tables while the object lives.
#include "framework/client/handlers/EventTable.h"
#include "framework/client/handlers/MessageHandler.h"
#include "framework/interfaces/CommandInterfaces.h"

template <int Version>
class QuonEventHandlerT;

// The IUnknown is supplied by the final class.
template <>
class QuonEventHandlerT<1> : public IQuonCommandHandler,
                             public IObserver,
                             public QuonEventHandlerBase,
                             public QuonMessageHandler {
public:
    QuonEventHandlerT() = default;
    ~QuonEventHandlerT() override;

    HRESULT DoCommand(TQuonId commandId) override { return QuonEventHandlerBase::DoCommand(commandId); }
    HRESULT EnableCommand(TQuonId commandId, IQuonCommandEnabler* enabler) override
    {
        return QuonEventHandlerBase::EnableCommand(commandId, enabler);
    }
    HRESULT RegisterEvents(ISubject* registrar) override
    {
        return QuonEventHandlerBase::RegisterEvents(static_cast<IObserver*>(this), registrar);
    }
    HRESULT Notify(ISubject* subject, TQuonId eventId, ULONG cookie, void* data) override
    {
        return QuonEventHandlerBase::Notify(subject, eventId, cookie, data);
    }
    // The own table first, then the children; a no-echo message from this node's own
    // sender goes nowhere here.
    HRESULT DispatchKelMessage(IMessage* message) override;
};

using QuonEventHandler = QuonEventHandlerT<1>;

class QuonCppEventHandler;

// Forwards to the object it serves; with the object gone it answers as a dead observer.
class QuonProxyEventHandlerBase : public IQuonCommandHandler, public IObserver, public QuonMessageHandler {
public:
    QuonProxyEventHandlerBase() = default;
    ~QuonProxyEventHandlerBase() override;

    HRESULT DoCommand(TQuonId commandId) override;
    HRESULT EnableCommand(TQuonId commandId, IQuonCommandEnabler* enabler) override;
    HRESULT RegisterEvents(ISubject* registrar) override;
    HRESULT Notify(ISubject* subject, TQuonId eventId, ULONG cookie, void* data) override;
    HRESULT DispatchKelMessage(IMessage* message) override;

    QuonCppEventHandler* Served() const { return m_served; }
    void SetServed(QuonCppEventHandler* served) { m_served = served; }

private:
    QuonCppEventHandler* m_served = nullptr; // not counted
};

class QuonProxyEventHandler final : public QuonProxyEventHandlerBase {
public:
    QuonProxyEventHandler() = default;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

private:
    ~QuonProxyEventHandler() override = default;
    int32_t m_refCount = 0;
};

// The engine for objects that are not COM objects; the framework reaches them through
// their proxy.
class QuonCppEventHandler : public QuonEventHandlerBase, public QuonMessageSender {
public:
    QuonCppEventHandler();
    ~QuonCppEventHandler() override;
    QuonCppEventHandler(const QuonCppEventHandler&) = delete;
    QuonCppEventHandler& operator=(const QuonCppEventHandler&) = delete;

    void AttachProxy(QuonProxyEventHandler* proxy);
    QuonProxyEventHandler* Proxy() const { return m_proxy; }
    // The proxy's faces, for registering the object with subjects and handler trees.
    IObserver* ObserverFace() const { return m_proxy; }
    IMessageHandler* HandlerFace() const { return m_proxy; }

private:
    friend class QuonProxyEventHandlerBase;
    void ForgetProxy() { m_proxy = nullptr; }

    QuonProxyEventHandler* m_proxy = nullptr; // one reference, on its IObserver face
};

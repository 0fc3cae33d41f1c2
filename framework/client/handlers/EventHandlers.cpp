/*
 * Carries commands, observer events and messages into event tables, directly for a COM object or
 * through a reference-counted proxy for a plain C++ object. The proxy and the object it serves
 * point at each other, but only the object's pointer holds a reference, and whichever goes first
 * clears the other's pointer. A message must pass the acceptance check, then goes to the object's
 * table, and reaches the child handlers only if the table did not consume it.
 */
#include "framework/client/handlers/EventHandlers.h"

#include <new>

#include "framework/client/QuonAccess.h"

namespace {

// Set while an object destroys itself, so that references taken and dropped during
// destruction never bring the count to zero again.
constexpr int32_t kDestroyingCount = -0x3FFFFFFF;

void DetachFromEventMap(IObserver* observer)
{
    if (IQuonEventMap* map = GetEventMap())
        map->DetachObserver(observer);
}

} // namespace

// ---- QuonEventHandlerT<1> ----

QuonEventHandlerT<1>::~QuonEventHandlerT() { DetachFromEventMap(static_cast<IObserver*>(this)); }

HRESULT QuonEventHandlerT<1>::DispatchKelMessage(IMessage* message)
{
    if (!AcceptsMessage(message))
        return Quon::kMessageNotConsumed;
    if (DispatchToEventTable(message) == Quon::kMessageConsumed)
        return Quon::kMessageConsumed;
    return DispatchToChildren(message);
}

// ---- QuonProxyEventHandlerBase ----

QuonProxyEventHandlerBase::~QuonProxyEventHandlerBase()
{
    DetachFromEventMap(static_cast<IObserver*>(this));
    // Reached with a live object when the proxy dies first. Without ForgetProxy the object would
    // keep a dangling m_proxy and release it again in its destructor.
    if (QuonCppEventHandler* served = m_served) {
        m_served = nullptr;
        served->ForgetProxy();
    }
}

HRESULT QuonProxyEventHandlerBase::DoCommand(TQuonId commandId)
{
    return m_served ? m_served->DoCommand(commandId) : S_OK;
}

HRESULT QuonProxyEventHandlerBase::EnableCommand(TQuonId commandId, IQuonCommandEnabler* enabler)
{
    return m_served ? m_served->EnableCommand(commandId, enabler) : S_OK;
}

HRESULT QuonProxyEventHandlerBase::RegisterEvents(ISubject* registrar)
{
    if (!m_served)
        return S_FALSE;
    // The proxy registers itself as the observer, because the served object has no IObserver face;
    // events come back through Notify below.
    m_served->QuonEventHandlerBase::RegisterEvents(static_cast<IObserver*>(this), registrar);
    return S_OK;
}

HRESULT QuonProxyEventHandlerBase::Notify(ISubject* subject, TQuonId eventId, ULONG cookie, void* data)
{
    if (!m_served)
        return S_OK;
    return m_served->QuonEventHandlerBase::Notify(subject, eventId, cookie, data);
}

HRESULT QuonProxyEventHandlerBase::DispatchKelMessage(IMessage* message)
{
    if (!AcceptsMessage(message))
        return Quon::kMessageNotConsumed;
    // An echo skips the children as well as the table.
    if (m_served && IsEchoOf(message, *m_served))
        return Quon::kMessageNotConsumed;
    if (m_served && m_served->DispatchToEventTable(message) == Quon::kMessageConsumed)
        return Quon::kMessageConsumed;
    return DispatchToChildren(message);
}

// ---- QuonProxyEventHandler ----

HRESULT QuonProxyEventHandler::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // Several bases bring in IUnknown, and COM identity needs the same pointer for every IUnknown
    // query, so one face is fixed here.
    if (riid == IUnknown::iid || riid == IObserver::iid)
        *object = static_cast<IObserver*>(this);
    else if (riid == IMessageHandler::iid || riid == ISimpleMessageHandler::iid)
        *object = static_cast<IMessageHandler*>(this);
    else if (riid == IQuonCommandHandler::iid)
        *object = static_cast<IQuonCommandHandler*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG QuonProxyEventHandler::AddRef() { return static_cast<ULONG>(++m_refCount); }

ULONG QuonProxyEventHandler::Release()
{
    const int32_t left = --m_refCount;
    if (left == 0) {
        // An AddRef and Release pair during destruction moves the count to -0x3FFFFFFE and back,
        // so this branch is not entered twice.
        m_refCount = kDestroyingCount;
        delete this;
    }
    return static_cast<ULONG>(left);
}

// ---- QuonCppEventHandler ----

QuonCppEventHandler::QuonCppEventHandler() { AttachProxy(new QuonProxyEventHandler); }

QuonCppEventHandler::~QuonCppEventHandler()
{
    if (QuonProxyEventHandler* proxy = m_proxy) {
        m_proxy = nullptr;
        // Unlink before releasing: a proxy still referenced elsewhere then stops forwarding to
        // this object, and one that dies now makes no ForgetProxy call.
        proxy->SetServed(nullptr);
        static_cast<IObserver*>(proxy)->Release();
    }
}

void QuonCppEventHandler::AttachProxy(QuonProxyEventHandler* proxy)
{
    if (QuonProxyEventHandler* old = m_proxy) {
        m_proxy = nullptr;
        old->SetServed(nullptr);
        static_cast<IObserver*>(old)->Release();
    }
    if (!proxy) {
        SetHandler(nullptr, false);
        return;
    }
    // The count starts at 0; this is the reference m_proxy owns, given back by the destructor or
    // the next AttachProxy.
    static_cast<IObserver*>(proxy)->AddRef();
    m_proxy = proxy;
    proxy->SetServed(this);
    IMessageHandler* target = nullptr;
    proxy->GetDefaultHandler(&target);
    SetHandler(target, true);
    if (target)
        target->Release();
}

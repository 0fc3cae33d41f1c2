#pragma once
// COM classes over the handler bases for the tests: a plain tree node and an event-handling
// node whose table logs every message of the test family.
#include <string>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "framework/client/handlers/EventHandlers.h"
#include "framework/client/handlers/tests/TestFramework.h"

namespace handlers_test {

using Log = std::vector<std::string>;

inline constexpr DynId kTestFamily = 0x9001;
inline TQuonId TestMessageId() { return Quon::MakeQuonId(kTestFamily, 5); }

template <typename T, typename... Args>
Kel::COMPtr<T> Make(Args&&... args)
{
    Kel::COMPtr<T> p;
    p.Attach(new T(std::forward<Args>(args)...));
    return p;
}

inline Kel::COMPtr<TestMessage> MakeMessage(TQuonId id, ULONG flags) { return Make<TestMessage>(id, flags); }

// The IUnknown of a handler class: counted, answering the handler faces.
template <typename Base>
class Counted : public Base {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IUnknown::iid || riid == IMessageHandler::iid || riid == ISimpleMessageHandler::iid)
            *ppv = static_cast<IMessageHandler*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override
    {
        const int left = --refs;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }
    int refs = 1;
};

class PlainNode final : public Counted<QuonMessageHandler> {
public:
    PlainNode(std::string name, Log& log, HRESULT result = 0) : name_(std::move(name)), log_(log), result_(result) {}
    // A leaf that only logs; with children it is the plain node.
    HRESULT DispatchKelMessage(IMessage* message) override
    {
        if (ChildCount() > 0)
            return QuonMessageHandler::DispatchKelMessage(message);
        log_.push_back(name_);
        return result_;
    }

private:
    std::string name_;
    Log& log_;
    HRESULT result_;
};

class Node final : public Counted<QuonEventHandler> {
    QUON_DECLARE_EVENT_TABLE()
public:
    Node(std::string name, Log& log, bool consumes = false) : name_(std::move(name)), log_(log), consumes_(consumes)
    {
    }

    long OnMessage(IMessage*)
    {
        log_.push_back(name_);
        return consumes_ ? 0 : 1;
    }

private:
    std::string name_;
    Log& log_;
    bool consumes_;
};

} // namespace handlers_test

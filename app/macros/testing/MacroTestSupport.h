#pragma once
// What the macro tests share: the framework's own services behind the client's access path,
// a plain message with an id and flags that clones itself, a container of such steps, a
// target handler that logs the steps it gets and can act on each, and an observer of the
// player's events.
#include <functional>
#include <string>
#include <vector>

#include "app/macros/interfaces/MacroInterfaces.h"
#include "base/containers/SmartPtr.h"
#include "framework/client/QuonAccess.h"
#include "framework/quon/fwmessages/FrameworkMessages.h"
#include "framework/quon/fwmessages/MessageContainer.h"
#include "framework/quon/server/testing/FrameworkServices.h"
#include "platform/com/ComObject.h"

namespace macros_test {

inline quon_test::FrameworkServices& UseTestFramework()
{
    struct Framework final : quon_test::FrameworkServices {};
    // Built on the first call and never deleted, so later calls share one framework and its state
    // carries over from test to test.
    static Framework* framework = [] {
        auto* made = new Framework;
        UseFrameworkObject(made);
        Quon::RegisterFrameworkMessageClasses(&made->objects);
        return made;
    }();
    return *framework;
}

// Keeps just an id, flags and a sender. Reading, writing, the object id and the message data
// answer E_NOTIMPL, so a test that comes to depend on them sees a failure code.
class StepMessage final : public SingleThreadComObject<ComInterface<IMessage, IPersistObject>, IModifyMessage> {
public:
    StepMessage(TQuonId id, ULONG flags) : m_id(id), m_flags(flags) {}

    HRESULT Read(IBinInStream*) override { return E_NOTIMPL; }
    HRESULT Write(IBinOutStream*) override { return E_NOTIMPL; }
    HRESULT GetObjId(TQuonId*) override { return E_NOTIMPL; }
    HRESULT GetId(TQuonId* id) override { return *id = m_id, S_OK; }
    HRESULT GetFlags(ULONG* flags) override { return *flags = m_flags, S_OK; }
    // The copy takes the id and the flags as they are now but not the sender, which starts as
    // null. The new object's first reference goes to the caller.
    HRESULT Clone(IMessage** copy) override
    {
        *copy = new StepMessage(m_id, m_flags);
        return S_OK;
    }
    HRESULT GetMsgData(void**) override { return E_NOTIMPL; }
    HRESULT SetSender(IMessageHandler* sender) override { return m_sender = sender, S_OK; }
    HRESULT HasEchoed(IMessageHandler*, BOOL* echoed) override { return *echoed = 0, S_OK; }
    HRESULT SetId(TQuonId id) override { return m_id = id, S_OK; }
    // Adds bits and cannot clear them: flags 1 followed by SetFlags(2) gives 3, and SetFlags(0)
    // changes nothing.
    HRESULT SetFlags(ULONG bits) override { return m_flags |= bits, S_OK; }

    ULONG Flags() const { return m_flags; }

private:
    TQuonId m_id;
    ULONG m_flags;
    // A plain pointer that holds no reference and is not read here.
    IMessageHandler* m_sender = nullptr;
};

// Steps numbered from 1: id 0x80990000 | n.
inline constexpr TQuonId StepId(uint16_t n) { return 0x80990000u | n; }

// Adds the steps in the order given. Repeated numbers are kept as separate messages with equal
// ids.
inline Kel::COMPtr<IMessageContainer> Container(const std::vector<std::pair<uint16_t, ULONG>>& steps)
{
    Kel::COMPtr<IMessageContainer> container;
    // The container starts without a reference.
    container = Kel::COMPtr<IMessageContainer>(new Quon::MessageContainer());
    for (const auto& [n, flags] : steps) {
        Kel::COMPtr<IMessage> step;
        step.Attach(new StepMessage(StepId(n), flags));
        container->AddMessage(step.get());
    }
    return container;
}

// Steps with all flags clear; Steps({}) gives an empty container, ready to record into.
inline Kel::COMPtr<IMessageContainer> Steps(std::initializer_list<uint16_t> numbers)
{
    std::vector<std::pair<uint16_t, ULONG>> steps;
    for (uint16_t n : numbers)
        steps.emplace_back(n, 0);
    return Container(steps);
}

class StepLog final : public SingleThreadComObject<ComInterface<IMessageHandler, ISimpleMessageHandler>> {
public:
    std::vector<uint16_t> steps;
    // Runs as step n is carried out.
    std::function<void(uint16_t n)> onStep;

    HRESULT DispatchKelMessage(IMessage* message) override
    {
        TQuonId id = 0;
        message->GetId(&id);
        const auto n = uint16_t(id & 0xFFFF);
        // Logged before the callback runs, so the callback already finds its own step at the end
        // of the list.
        steps.push_back(n);
        if (onStep)
            onStep(n);
        // The answer is 1 for each message, with or without a callback.
        return 1;
    }
    HRESULT AddChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT DetachChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT SetParent(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT GetDefaultHandler(IMessageHandler**) override { return E_NOTIMPL; }
};

// Hears the player's events 28 and 29, with the target each names.
class PlayEvents final : public SingleThreadComObject<IObserver> {
public:
    struct Heard {
        uint16_t event;
        IMessageHandler* target;
    };
    std::vector<Heard> heard;
    std::function<void(uint16_t)> onEvent;

    HRESULT RegisterEvents(ISubject* subject) override
    {
        // Both events are asked for separately, under ids built from the family and the event
        // number.
        for (uint16_t n : {Kymar::kMacroStartedEvent, Kymar::kMacroStoppedEvent})
            subject->RegisterEvent(this, QuonIdOf(Kymar::kMacroPlayEventFamily, n), 0);
        return S_OK;
    }
    HRESULT Notify(ISubject*, TQuonId id, ULONG, void* data) override
    {
        const auto* record = static_cast<const Kymar::MacroPlayEventData*>(data);
        // An event without data is still logged, with a null target. The target is stored without
        // a reference, so it is fit for comparing but may outlive the object it names.
        heard.push_back({uint16_t(id & 0xFFFF), record ? record->target : nullptr});
        if (onEvent)
            onEvent(uint16_t(id & 0xFFFF));
        return S_OK;
    }
    std::vector<uint16_t> Events() const
    {
        std::vector<uint16_t> events;
        for (const Heard& h : heard)
            events.push_back(h.event);
        return events;
    }
};

} // namespace macros_test

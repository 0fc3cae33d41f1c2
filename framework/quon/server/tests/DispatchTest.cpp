/*
 * Checks message dispatch through hooks, event broadcast to observers, and the live-object list
 * with its enumerators. Handlers append their names to a log owned by the test, so one comparison
 * proves both who was called and in what order. Observers record what they receive in the same
 * spirit. The helpers are counted heap objects that start with one reference belonging to the
 * test, which each test gives back itself.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/quon/server/MessageProcessor.h"
#include "framework/quon/server/ObjectServices.h"
#include "platform/com/ComObject.h"

namespace {

// A heap object that dies with its last reference, so that use after release shows.
template <typename Interface>
using Counted = SingleThreadComObject<Interface>;

// Logs its name, runs an optional action, then returns a preset result. The log is held by
// reference and must outlive every dispatch.
class Handler : public Counted<IMessageHandler> {
public:
    Handler(std::string name, std::vector<std::string>& log, HRESULT result)
        : name_(std::move(name)), log_(log), result_(result)
    {
    }
    std::function<void()> onDispatch;

    HRESULT DispatchKelMessage(IMessage*) override
    {
        log_.push_back(name_);
        // Runs after the name is logged, so hooks changed by the action cannot alter this
        // handler's own entry.
        if (onDispatch)
            onDispatch();
        return result_;
    }
    HRESULT AddChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT DetachChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT SetParent(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT GetDefaultHandler(IMessageHandler**) override { return E_NOTIMPL; }

private:
    std::string name_;
    std::vector<std::string>& log_;
    HRESULT result_;
};

// One row of the dispatch table: the hooks' results in order of installation, whether a target is
// passed, and the result and call order expected.
struct DispatchCase {
    const char* label;
    std::vector<HRESULT> hooks;
    bool withTarget;
    HRESULT expected;
    std::vector<std::string> calls;
};

TEST(MessageProcessor, OffersHooksInOrderThenTheTarget)
{
    // Only a result of 1 consumes the message. S_OK, E_FAIL and 2 all let it pass, so even a
    // failing hook does not stop the walk. With {S_OK, 1, S_OK}, hook1 ends it: hook2 and the
    // target stay silent and 1 is returned. When no hook consumes, the target's 7 comes back, or 0
    // without a target.
    const DispatchCase cases[] = {
        {"nothing", {}, false, 0, {}},
        {"target only", {}, true, 7, {"target"}},
        {"hooks pass", {S_OK, E_FAIL, 2}, true, 7, {"hook0", "hook1", "hook2", "target"}},
        {"second consumes", {S_OK, 1, S_OK}, true, 1, {"hook0", "hook1"}},
        {"hooks pass, no target", {S_OK}, false, 0, {"hook0"}},
    };
    for (const DispatchCase& c : cases) {
        std::vector<std::string> log;
        Quon::MsgProcessor processor;
        for (size_t i = 0; i < c.hooks.size(); ++i) {
            auto* hook = new Handler("hook" + std::to_string(i), log, c.hooks[i]);
            ASSERT_EQ(processor.InstallMsgHook(hook), S_OK);
            // The processor keeps its own reference, so the hook stays alive until the processor
            // goes at the end of the round.
            hook->Release();
        }
        // Made even for rows that pass no target, which keeps the release below unconditional. Its
        // result, 7, differs from every hook result in the table.
        auto* target = new Handler("target", log, 7);
        EXPECT_EQ(processor.ProcessAndDispatch(nullptr, c.withTarget ? target : nullptr), c.expected) << c.label;
        EXPECT_EQ(log, c.calls) << c.label;
        target->Release();
    }
}

TEST(MessageProcessor, RefusesDoubleInstallAndUnknownRemoval)
{
    std::vector<std::string> log;
    Quon::MsgProcessor processor;
    auto* hook = new Handler("hook", log, S_OK);
    EXPECT_EQ(processor.InstallMsgHook(hook), S_OK);
    // A second install is refused, so a single removal is enough to leave the processor without
    // the hook; the empty log below confirms it.
    EXPECT_EQ(processor.InstallMsgHook(hook), E_FAIL);
    EXPECT_EQ(processor.InstallMsgHook(nullptr), E_POINTER);
    EXPECT_EQ(processor.UnInstallMsgHook(hook), S_OK);
    EXPECT_EQ(processor.UnInstallMsgHook(hook), E_FAIL);
    processor.ProcessAndDispatch(nullptr, nullptr);
    EXPECT_TRUE(log.empty());
    hook->Release();
}

TEST(MessageProcessor, HookChangesDuringDispatchTakeEffectNextTime)
{
    std::vector<std::string> log;
    Quon::MsgProcessor processor;
    auto* first = new Handler("first", log, S_OK);
    auto* second = new Handler("second", log, S_OK);
    auto* late = new Handler("late", log, S_OK);
    processor.InstallMsgHook(first);
    processor.InstallMsgHook(second);
    // The processor holds the only reference to the second hook once the first drops it.
    second->Release();
    // In the first round the first hook swaps second for late, yet second is still called: the
    // round keeps to the hooks it started with and must hold references to them, as the removal
    // gave up the last lasting one. In the next round the removal fails, so late is not installed
    // twice, and the log reads first, late.
    first->onDispatch = [&] {
        if (processor.UnInstallMsgHook(second) == S_OK)
            processor.InstallMsgHook(late);
    };
    processor.ProcessAndDispatch(nullptr, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
    log.clear();
    processor.ProcessAndDispatch(nullptr, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "late"}));
    first->Release();
    late->Release();
}

class RecordingObserver : public Counted<IObserver> {
public:
    std::vector<std::pair<TQuonId, ULONG>> seen;
    HRESULT RegisterEvents(ISubject*) override { return S_OK; }
    // Keeps the id and cookie of each event and ignores the payload, which lets the test broadcast
    // null.
    HRESULT Notify(ISubject*, TQuonId event_id, ULONG cookie, void*) override
    {
        seen.emplace_back(event_id, cookie);
        return S_OK;
    }
};

class Announced : public Counted<IObjInfo> {
public:
    HRESULT GetObjectClassName(BSTR* name) override
    {
        *name = SysAllocString(u"Announced");
        return S_OK;
    }
};

TEST(BroadcastSubject, NotifiesEveryObserverWithTheBroadcastCookie)
{
    Quon::BroadCastSubject subject;
    auto* observer = new RecordingObserver;
    EXPECT_EQ(subject.AttachObserver(observer), S_OK);
    EXPECT_EQ(subject.AttachObserver(observer), E_FAIL);
    // Registering for event 5 filters nothing: event 0x1234 below still arrives, and once only,
    // because the duplicate attachment was refused.
    EXPECT_EQ(subject.RegisterEvent(observer, 5, 0), S_OK);
    subject.NotifyObservers(0x1234, nullptr);
    ASSERT_EQ(observer->seen.size(), 1u);
    EXPECT_EQ(observer->seen[0], std::make_pair(TQuonId{0x1234}, ULONG{0xFFFFFFFF}));
    EXPECT_EQ(subject.DetachObserver(observer), S_OK);
    EXPECT_EQ(subject.DetachObserver(observer), E_FAIL);
    // After the detachment the count of seen events stays at 1. The test's own reference keeps the
    // observer readable.
    subject.NotifyObservers(0x1234, nullptr);
    EXPECT_EQ(observer->seen.size(), 1u);
    observer->Release();
}

TEST(ObjectServices, KeepsAndEnumeratesTheLiveObjects)
{
    Quon::ObjectServices services;
    ISubject* debug = nullptr;
    ASSERT_EQ(services.GetDebugEventSubject(&debug), S_OK);
    Announced* objects[3] = {new Announced, new Announced, new Announced};
    // The payload travels as void* and is cast back to IObjInfo*, so it must be exactly that
    // pointer when announced, and the same one again at destruction for the list to find it.
    for (Announced* o : objects)
        debug->NotifyObservers(Quon::kEventObjectConstructed, static_cast<IObjInfo*>(o));
    // The reserved events leave the list as it is, so the count stays at 3.
    debug->NotifyObservers(Quon::kEventObjectReserved1, static_cast<IObjInfo*>(objects[0]));
    EXPECT_EQ(services.LiveCount(), 3u);

    IEnumObjects* walk = nullptr;
    ASSERT_EQ(services.EnummerateObjects(&walk), S_OK);
    IObjInfo* got[4] = {};
    ULONG fetched = 0;
    EXPECT_EQ(walk->Next(1, got, &fetched), S_OK);
    EXPECT_EQ(got[0], objects[0]);
    // Next hands out a counted reference, which the caller has to release.
    got[0]->Release();
    IEnumObjects* copy = nullptr;
    // The copy starts from the walk's present position, 1, and moves independently from then on.
    ASSERT_EQ(walk->Clone(&copy), S_OK);
    EXPECT_EQ(walk->Reset(), E_NOTIMPL);

    // The middle object dies: enumerators never hand it out afterwards.
    debug->NotifyObservers(Quon::kEventObjectDestroyed, static_cast<IObjInfo*>(objects[1]));
    objects[1]->Release();
    // The list is now objects 0 and 2, and the walk stands at position 1. It yields objects[2] and
    // runs out, so one of the four requested arrives, with S_FALSE.
    EXPECT_EQ(walk->Next(4, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(got[0], objects[2]);
    got[0]->Release();
    // From position 1 of a two-object list, skipping 5 runs past the end, and the following Next
    // finds nothing.
    EXPECT_EQ(copy->Skip(5), S_FALSE);
    EXPECT_EQ(copy->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    // Destruction is announced before the last release because the list holds bare pointers; the
    // other order would leave it pointing to dead objects.
    debug->NotifyObservers(Quon::kEventObjectDestroyed, static_cast<IObjInfo*>(objects[0]));
    debug->NotifyObservers(Quon::kEventObjectDestroyed, static_cast<IObjInfo*>(objects[2]));
    EXPECT_EQ(services.LiveCount(), 0u);
    objects[0]->Release();
    objects[2]->Release();
    walk->Release();
    copy->Release();
    debug->Release();
}

} // namespace

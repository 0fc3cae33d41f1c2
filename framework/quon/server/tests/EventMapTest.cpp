/*
 * Exercises the event map with observers that write each call into one shared log, so that order
 * and cookies can be compared as text. RegisterObserver and UnregisterObserver only queue a
 * change. The map applies the queue when an outermost Notify starts or ends, and on registration
 * calls RegisterEvents, where the observer names its events through RegisterEvent. RegisterEvent
 * and DetachObserver act at once, even in the middle of a notification.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/quon/server/EventMap.h"

namespace {

constexpr TQuonId kEventA = 0x00050001;
constexpr TQuonId kEventB = 0x00050002;

// The map only compares subject pointers; a subject that is never called will do.
struct FakeSubject : ISubject {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
    // The fakes are not reference counted: they are fixture members, and their lifetime does not
    // depend on AddRef or Release.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT NotifyObservers(TQuonId, void*) override { return E_NOTIMPL; }
    HRESULT AttachObserver(IObserver*) override { return E_NOTIMPL; }
    HRESULT DetachObserver(IObserver*) override { return E_NOTIMPL; }
    HRESULT RegisterEvent(IObserver*, TQuonId, ULONG) override { return E_NOTIMPL; }
};

// One list for all observers of a test, so it also records the order between them.
struct Log {
    std::vector<std::string> calls;
};

// Logs "name.register" when asked for its events and "name:cookie" when notified. It holds
// references to the log and the map, so both must outlive it.
class Observer : public IObserver {
public:
    Observer(std::string name, Log& log, Quon::EventMap& map) : name_(std::move(name)), log_(log), map_(map) {}

    // Events the observer asks for when the map lets it register.
    std::vector<std::pair<TQuonId, ULONG>> wants;
    // Optional action run inside Notify, used to change the map while it is delivering.
    std::function<void(TQuonId)> onNotify;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT RegisterEvents(ISubject* registrar) override
    {
        log_.calls.push_back(name_ + ".register");
        // Uses the registrar passed in, so one observer can be registered with several subjects.
        for (auto [event, cookie] : wants)
            map_.RegisterEvent(registrar, this, event, cookie);
        return S_OK;
    }
    HRESULT Notify(ISubject*, TQuonId event_id, ULONG cookie, void*) override
    {
        // Logged before the callback runs, so entries from nested notifications follow this one,
        // and a throwing callback does not lose it.
        log_.calls.push_back(name_ + ":" + std::to_string(cookie));
        if (onNotify)
            onNotify(event_id);
        return S_OK;
    }

private:
    std::string name_;
    Log& log_;
    Quon::EventMap& map_;
};

using Calls = std::vector<std::string>;

class EventMapTest : public ::testing::Test {
protected:
    Quon::EventMap map;
    FakeSubject subject;
    // A second subject. Notifying it applies queued changes without delivering anything to the
    // observers of the first.
    FakeSubject other;
    Log log;
};

TEST_F(EventMapTest, RegistrationIsAppliedBeforeTheNextNotification)
{
    Observer a("a", log, map);
    a.wants = {{kEventA, 7}};
    EXPECT_EQ(map.RegisterObserver(&subject, &a), S_OK);
    EXPECT_TRUE(log.calls.empty());
    // The registration is still queued here. The Notify below applies it first and then delivers,
    // which gives "a.register" before "a:7".
    EXPECT_FALSE(map.IsRegistered(&subject, &a));
    map.Notify(&subject, kEventA, nullptr);
    EXPECT_EQ(log.calls, (Calls{"a.register", "a:7"}));
    // Registering again changes nothing.
    map.RegisterObserver(&subject, &a);
    log.calls.clear();
    // An empty log shows two things: the repeated registration did not ask for events again, and
    // events of one subject do not reach observers of another.
    map.Notify(&other, kEventA, nullptr);
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(EventMapTest, SecondRegisterEventKeepsTheFirstCookie)
{
    Observer a("a", log, map);
    EXPECT_EQ(map.RegisterEvent(&subject, &a, kEventA, 1), S_OK);
    // The duplicate is refused with S_FALSE and the old cookie stays, so the log shows a:1 and not
    // a:2. Nothing is registered for kEventB, so that call adds no entry.
    EXPECT_EQ(map.RegisterEvent(&subject, &a, kEventA, 2), S_FALSE);
    map.Notify(&subject, kEventA, nullptr);
    map.Notify(&subject, kEventB, nullptr);
    EXPECT_EQ(log.calls, (Calls{"a:1"}));
}

TEST_F(EventMapTest, OrderOfRegistrationHoldsAfterRemovalFromTheMiddle)
{
    Observer a("a", log, map), b("b", log, map), c("c", log, map);
    for (Observer* o : {&a, &b, &c}) {
        o->wants = {{kEventA, 0}};
        map.RegisterObserver(&subject, o);
    }
    // No observer wants kEventB, so this only applies the three queued registrations. The removal
    // of b is queued in turn and applied when kEventA is notified.
    map.Notify(&subject, kEventB, nullptr);
    map.UnregisterObserver(&subject, &b);
    log.calls.clear();
    map.Notify(&subject, kEventA, nullptr);
    EXPECT_EQ(log.calls, (Calls{"a:0", "c:0"}));
}

TEST_F(EventMapTest, SelfDetachInsideNotifyStopsAtOnce)
{
    Observer a("a", log, map), b("b", log, map);
    a.wants = b.wants = {{kEventA, 0}};
    map.RegisterObserver(&subject, &a);
    map.RegisterObserver(&subject, &b);
    // a notifies the same event again from inside, then detaches itself.
    int depth = 0;
    // The outer call logs a:0 and detaches a. The nested call then finds only b, and the outer one
    // continues with b, which gives b:0 twice. The depth check limits the nesting to the first
    // call.
    a.onNotify = [&](TQuonId) {
        if (depth++ == 0) {
            map.DetachObserver(&a);
            map.Notify(&subject, kEventA, nullptr);
        }
    };
    map.Notify(&subject, kEventA, nullptr);
    EXPECT_EQ(log.calls, (Calls{"a.register", "b.register", "a:0", "b:0", "b:0"}));
    log.calls.clear();
    map.Notify(&subject, kEventA, nullptr);
    EXPECT_EQ(log.calls, (Calls{"b:0"}));
    EXPECT_FALSE(map.IsRegistered(&subject, &a));
}

TEST_F(EventMapTest, UnregisterInsideNotifyWaitsForTheOutermostEnd)
{
    Observer a("a", log, map), b("b", log, map);
    a.wants = {{kEventA, 0}};
    b.wants = {{kEventA, 0}, {kEventB, 0}};
    map.RegisterObserver(&subject, &a);
    map.RegisterObserver(&subject, &b);
    // Applies both registrations without calling Notify on either observer, since neither belongs
    // to this subject.
    map.Notify(&other, 0, nullptr);
    log.calls.clear();
    // The removal of b is queued while the outer call runs, so b still gets the nested kEventB and
    // then the outer kEventA: a:0, b:0, b:0. It is gone once the outer call returns.
    a.onNotify = [&](TQuonId) {
        map.UnregisterObserver(&subject, &b);
        map.Notify(&subject, kEventB, nullptr);
    };
    map.Notify(&subject, kEventA, nullptr);
    EXPECT_EQ(log.calls, (Calls{"a:0", "b:0", "b:0"}));
    EXPECT_FALSE(map.IsRegistered(&subject, &b));
    log.calls.clear();
    a.onNotify = nullptr;
    map.Notify(&subject, kEventA, nullptr);
    map.Notify(&subject, kEventB, nullptr);
    EXPECT_EQ(log.calls, (Calls{"a:0"}));
}

TEST_F(EventMapTest, RegistrationInsideNotifyWaitsForDepthZero)
{
    Observer a("a", log, map), late("late", log, map);
    a.wants = {{kEventA, 0}};
    late.wants = {{kEventA, 3}};
    map.RegisterObserver(&subject, &a);
    // The nested Notify must not apply the queue, because the outer one is still delivering. So
    // late.register comes after a:0, and late misses the event during which it was added.
    a.onNotify = [&](TQuonId) {
        map.RegisterObserver(&subject, &late);
        map.Notify(&subject, kEventB, nullptr);
    };
    map.Notify(&subject, kEventA, nullptr);
    EXPECT_EQ(log.calls, (Calls{"a.register", "a:0", "late.register"}));
    a.onNotify = nullptr;
    log.calls.clear();
    map.Notify(&subject, kEventA, nullptr);
    EXPECT_EQ(log.calls, (Calls{"a:0", "late:3"}));
}

TEST_F(EventMapTest, DetachSubjectLeavesDirectEventsButDropsRegisteredOnes)
{
    Observer a("a", log, map), b("b", log, map);
    map.RegisterEvent(&subject, &a, kEventA, 1);
    // No registered observer is attached to this subject yet, so the event made directly through
    // RegisterEvent survives.
    map.DetachSubject(&subject);
    map.Notify(&subject, kEventA, nullptr);
    EXPECT_EQ(log.calls, (Calls{"a:1"}));

    b.wants = {{kEventA, 2}};
    map.RegisterObserver(&subject, &b);
    map.Notify(&other, 0, nullptr);
    map.DetachSubject(&subject);
    log.calls.clear();
    // Now that b had been registered with the subject, the detach removed both events, including
    // the direct one of a that outlasted the first detach.
    map.Notify(&subject, kEventA, nullptr);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_FALSE(map.IsRegistered(&subject, &b));
}

TEST_F(EventMapTest, DetachedObserverIsNeverCalledAgain)
{
    Observer a("a", log, map);
    map.RegisterEvent(&subject, &a, kEventA, 1);
    map.RegisterObserver(&other, &a);
    map.DetachObserver(&a);
    // The detach drops the queued registration with the other subject as well as the active event,
    // without waiting for a Notify.
    EXPECT_EQ(map.PendingCount(), 0u);
    map.Notify(&subject, kEventA, nullptr);
    map.Notify(&other, kEventA, nullptr);
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(EventMapTest, PendingChangesCancelEachOther)
{
    Observer a("a", log, map);
    a.wants = {{kEventA, 0}};
    map.RegisterObserver(&subject, &a);
    map.UnregisterObserver(&subject, &a);
    // The removal takes the queued registration out again, so the observer is not even asked for
    // its events.
    EXPECT_EQ(map.PendingCount(), 0u);
    map.Notify(&subject, kEventA, nullptr);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(map.AttachEventHook(&a), E_NOTIMPL);
    EXPECT_EQ(map.DetachEventHook(&a), E_NOTIMPL);
}

TEST_F(EventMapTest, ThrowingObserverLeavesTheMapUsable)
{
    Observer a("a", log, map), late("late", log, map);
    a.wants = {{kEventA, 0}};
    late.wants = {{kEventA, 9}};
    map.RegisterObserver(&subject, &a);
    // The registration is queued before the throw, so it takes effect only if the map still does
    // its end-of-notification work when an observer fails.
    a.onNotify = [&](TQuonId) {
        map.RegisterObserver(&subject, &late);
        throw std::runtime_error("observer failed");
    };
    EXPECT_EQ(map.Notify(&subject, kEventA, nullptr), E_FAIL) << "the exception stays inside the map";
    EXPECT_TRUE(map.IsRegistered(&subject, &late));
    a.onNotify = nullptr;
    log.calls.clear();
    // Delivery works as before after the failure, and the observer that threw is still registered.
    map.Notify(&subject, kEventA, nullptr);
    EXPECT_EQ(log.calls, (Calls{"a:0", "late:9"}));
}

} // namespace

/*
 * Tests the tables that bind command, observer event and message ids to member functions, and the
 * objects that look ids up in them. Handlers append a line to a log, and small fakes record what
 * an enabler or registrar is asked to do, so each test compares recorded calls with a fixed list.
 * Base and Derived show how lookups run from the derived table to the base one. The later tests
 * cover a proxy that outlives the object it serves, the replay of stored settings messages, and
 * observers attached to a subject.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "framework/client/QuonSubject.h"
#include "framework/quon/registrar/SettingsRegistrar.h"
#include "framework/client/handlers/tests/TestNodes.h"

namespace handlers_test {
namespace {

// The high 16 bits are the family and the low 16 the number. kCmdExact (0x15) lies between kCmdA
// (0x10) and kCmdB (0x20), so two entries can match it; kCmdBaseOnly (0x30) and kCmdHidden (0x31)
// lie outside that range.
constexpr TQuonId kCmdA = 0x90020010;
constexpr TQuonId kCmdB = 0x90020020;
constexpr TQuonId kCmdExact = 0x90020015;
constexpr TQuonId kCmdBaseOnly = 0x90020030;
constexpr TQuonId kCmdHidden = 0x90020031;
constexpr TQuonId kEventPair = 0x90030001;
constexpr TQuonId kEventByte = 0x90030002;
constexpr TQuonId kMsgExact = 0x90040007;
constexpr TQuonId kMsgFamily = 0x90050000;

// Counts how often the table asks CmdA for its id. It is never reset, and the family fixup test
// also uses CmdA, so the check for 1 relies on the tests running in the order they are written.
int gIdCalls = 0;
TQuonId CmdA() { return ++gIdCalls, kCmdA; }
TQuonId CmdB() { return kCmdB; }
TQuonId CmdExact() { return kCmdExact; }
TQuonId CmdBaseOnly() { return kCmdBaseOnly; }
TQuonId CmdHidden() { return kCmdHidden; }
TQuonId EventPair() { return kEventPair; }
TQuonId EventByte() { return kEventByte; }
TQuonId MsgExact() { return kMsgExact; }
TQuonId MsgFamily() { return kMsgFamily; }

// Lives on the stack, so AddRef and Release keep no count and never delete. The raw BOOL is stored
// to tell the default -1 from an entry's own value.
class Enabler final : public IQuonCommandEnabler {
public:
    HRESULT QueryInterface(REFIID, void** ppv) override { return *ppv = nullptr, E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT SetText(IAutoKelString*) override { return S_OK; }
    HRESULT Enable(BOOL enable) override { return calls.push_back(enable), S_OK; }
    HRESULT ModifyFlags(ULONG, ULONG) override { return S_OK; }
    std::vector<BOOL> calls;
};

// A registrar that records what it is asked to register.
class Registrar final : public ISubject {
public:
    HRESULT QueryInterface(REFIID, void** ppv) override { return *ppv = nullptr, E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT NotifyObservers(TQuonId, void*) override { return S_OK; }
    HRESULT AttachObserver(IObserver*) override { return S_OK; }
    HRESULT DetachObserver(IObserver*) override { return S_OK; }
    HRESULT RegisterEvent(IObserver* o, TQuonId id, ULONG cookie) override
    {
        return registered.push_back({o, id, cookie}), S_OK;
    }
    struct Entry {
        IObserver* observer;
        TQuonId id;
        ULONG cookie;
        // Lets a whole vector of entries be compared at once, which also checks the order of
        // registration.
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> registered;
};

class Base : public Counted<QuonEventHandler> {
    QUON_DECLARE_EVENT_TABLE()
public:
    Log log;
    void OnBaseOnly() { log.push_back("base only"); }
    // Shares its id with Derived::OnHidden. "base hidden" in a log would mean that the base table
    // was searched first.
    void OnHiddenInBase() { log.push_back("base hidden"); }
};

class Derived final : public Base {
    QUON_DECLARE_EVENT_TABLE()
public:
    void OnExact() { log.push_back("exact"); }
    // Logs the distance from kCmdA, which shows that the handler gets the actual id and not the
    // start of its range.
    void OnRange(TQuonId id) { log.push_back("range " + std::to_string(id - kCmdA)); }
    void OnHidden() { log.push_back("derived hidden"); }
    // Passes 0 so that its effect differs from the -1 a command gets without an enabler entry.
    void EnableExact(IQuonCommandEnabler* e) { e->Enable(0); }
    void OnPair(uint32_t a, uint32_t b) { log.push_back("pair " + std::to_string(a) + "," + std::to_string(b)); }
    void OnByte(unsigned char b) { log.push_back("byte " + std::to_string(b)); }
    long OnExactMessage() { return log.push_back("exact message"), result; }
    long OnFamilyMessage(uint32_t value, double x)
    {
        log.push_back("family " + std::to_string(value) + " " + std::to_string(x));
        return result;
    }
    // What both message handlers return: 0 consumes the message, nonzero lets it go on to the
    // children. This is the reverse of DispatchKelMessage, where 1 means consumed.
    long result = 0;
};

// Derived's table names Base as its parent, so an id with no match there is looked up here. Within
// a table the order of entries matters, because the first match wins.
QUON_BEGIN_EVENT_TABLE(Base, QuonEventHandler)
Quon::CommandEntry<&Base::OnBaseOnly>(&CmdBaseOnly),
Quon::CommandEntry<&Base::OnHiddenInBase>(&CmdHidden),
QUON_END_EVENT_TABLE(Base, QuonEventHandler)

QUON_BEGIN_EVENT_TABLE(Derived, Base)
Quon::CommandEntry<&Derived::OnExact>(&CmdExact),
Quon::EnablerEntry<&Derived::EnableExact>(&CmdExact),
Quon::CommandRangeEntry<&Derived::OnRange>(&CmdA, &CmdB),
Quon::CommandEntry<&Derived::OnHidden>(&CmdHidden),
Quon::ObserverEntry<&Derived::OnPair>(&EventPair),
Quon::ObserverEntry<&Derived::OnByte>(&EventByte),
Quon::MessageEntry<&Derived::OnExactMessage>(&MsgExact),
Quon::MessageEntry<&Derived::OnFamilyMessage>(&MsgFamily, Quon::kMessageAnyInFamily),
QUON_END_EVENT_TABLE(Derived, Base)

class EventTables : public ::testing::Test {
protected:
    void SetUp() override { TestFramework::Get(); }
    Kel::COMPtr<Derived> object = Make<Derived>();
};

TEST_F(EventTables, CommandsFindTheFirstMatchDerivedTablesFirst)
{
    struct Case {
        TQuonId id;
        HRESULT result;
        const char* seen;
    };
    // The range includes its first id and excludes its last: kCmdB - 1 is 0x9002001F and logs 0x1F
    // - 0x10 = 15, while kCmdB itself finds no entry and gives S_FALSE.
    const Case cases[] = {
        {kCmdA, S_OK, "range 0"},
        {kCmdB - 1, S_OK, "range 15"},
        {kCmdB, S_FALSE, nullptr},
        {kCmdExact, S_OK, "exact"}, // listed before the range that covers it
        {kCmdHidden, S_OK, "derived hidden"},
        {kCmdBaseOnly, S_OK, "base only"},
        {0x12345678, S_FALSE, nullptr},
    };
    for (const Case& c : cases) {
        object->log.clear();
        EXPECT_EQ(object->DoCommand(c.id), c.result) << std::hex << c.id;
        EXPECT_EQ(object->log, c.seen ? Log{c.seen} : Log{}) << std::hex << c.id;
    }
    EXPECT_EQ(gIdCalls, 1) << "ids are produced once, at the first lookup";
}

TEST_F(EventTables, CommandsWithoutAnEnablerAreEnabled)
{
    Enabler enabler;
    // This command has no enabler entry, so the lookup itself calls Enable(-1). kCmdExact has one,
    // which passes 0 instead. An id in no table gives S_FALSE and leaves the enabler alone, so the
    // count stays at 2.
    EXPECT_EQ(object->EnableCommand(kCmdBaseOnly, &enabler), S_OK);
    EXPECT_EQ(enabler.calls, (std::vector<BOOL>{-1}));
    EXPECT_EQ(object->EnableCommand(kCmdExact, &enabler), S_OK);
    EXPECT_EQ(enabler.calls, (std::vector<BOOL>{-1, 0})) << "the enabler entry decides";
    EXPECT_EQ(object->EnableCommand(0x12345678, &enabler), S_FALSE);
    EXPECT_EQ(enabler.calls.size(), 2u);
}

TEST_F(EventTables, ObserverEventsAreRegisteredOnceWithCookieZeroAndUnpacked)
{
    Registrar registrar;
    EXPECT_EQ(object->RegisterEvents(&registrar), S_OK);
    IObserver* self = object.get();
    // Only the observer entries are registered, in table order; command and message entries are
    // not.
    EXPECT_EQ(registrar.registered, (std::vector<Registrar::Entry>{{self, kEventPair, 0}, {self, kEventByte, 0}}));

    uint32_t pair[2] = {7, 9};
    unsigned char byte = 200;
    // The event data is the handler's arguments laid end to end: OnPair takes two 32-bit values
    // and so reads both array elements. The cookie 3 differs from the registered 0 and does not
    // affect the match.
    EXPECT_EQ(object->Notify(&registrar, kEventPair, 3, pair), S_OK);
    EXPECT_EQ(object->Notify(&registrar, kEventByte, 3, &byte), S_OK);
    // Without data there is nothing to unpack, so the handler is skipped; the unlisted event after
    // it is ignored too. Both still answer S_OK.
    EXPECT_EQ(object->Notify(&registrar, kEventPair, 3, nullptr), S_OK);
    EXPECT_EQ(object->Notify(&registrar, 0x1111, 3, pair), S_OK);
    EXPECT_EQ(object->log, (Log{"pair 7,9", "byte 200"}));
}

TEST_F(EventTables, MessageMasksAndHandlerResults)
{
    Log childLog;
    // The child consumes whatever reaches it, so the expected result is 1 in each case. Only the
    // two logs tell whether the object or its child consumed the message.
    auto child = Make<PlainNode>("child", childLog, 1);
    object->AddChildHandler(child);

    struct Case {
        TQuonId id;
        long handlerResult;
        HRESULT expected;
        const char* seen;
        bool childSees;
    };
    // kMsgFamily | 0x1234 is 0x90051234 and matches because its entry accepts any number of the
    // family; kMsgExact + 1 is 0x90040008 and does not, so it goes to the child. In the last case
    // the handler runs but returns 1, and the child sees the message as well.
    const Case cases[] = {
        {kMsgExact, 0, 1, "exact message", false},
        {kMsgExact + 1, 0, 1, nullptr, true}, // exact mask: another number of the family is not it
        {kMsgFamily | 0x1234, 0, 1, "family 5 2.500000", false},
        {0x90060000, 0, 1, nullptr, true},
        {kMsgExact, 1, 1, "exact message", true}, // a nonzero result lets the message go on
    };
    for (const Case& c : cases) {
        object->log.clear();
        childLog.clear();
        object->result = c.handlerResult;
        auto message = MakeMessage(c.id, 0x80000);
        // A standard-message record: descriptor 0x31, then 5 and 2.5 packed.
        message->data.resize(16);
        const uint32_t descriptor = 0x31, value = 5;
        const double x = 2.5;
        std::memcpy(&message->data[0], &descriptor, 4);
        std::memcpy(&message->data[4], &value, 4);
        // The value fills bytes 4 to 7 and the double bytes 8 to 15, which makes up the 16 bytes.
        // std::to_string prints six decimals, hence "2.500000".
        std::memcpy(&message->data[8], &x, 8);
        EXPECT_EQ(object->DispatchKelMessage(message), c.expected) << std::hex << c.id;
        EXPECT_EQ(object->log, c.seen ? Log{c.seen} : Log{}) << std::hex << c.id;
        EXPECT_EQ(childLog.size(), c.childSees ? 1u : 0u) << std::hex << c.id;
        // The flags can still be read after the dispatch, even when no entry of the object
        // matched.
        EXPECT_EQ(object->CurrentMessageFlags(), 0x80000u);
    }
    // The object belongs to the fixture and outlives this body, so the child must leave it before
    // childLog goes away.
    object->DetachAllChildren();
}

TEST_F(EventTables, FamilyFixupMovesIdsToTheNewFamily)
{
    // A local table, so that the fixup does not change the one Derived shares among its objects.
    Quon::EventEntry table[] = {
        Quon::HeadEntry(),
        Quon::CommandRangeEntry<&Derived::OnRange>(&CmdA, &CmdB),
        Quon::MessageEntry<&Derived::OnExactMessage>(&MsgExact),
        Quon::EndEntry(),
    };
    Quon::FixupEventTableFamily(table, 0x9002, 0x7777);
    // Only the family half changes: 0x90020010 becomes 0x77770010. The message entry belongs to
    // family 0x9004, not 0x9002, and keeps its id.
    EXPECT_EQ(table[1].id, 0x77770010u);
    EXPECT_EQ(table[1].secondId, kCmdB) << "second ids stay";
    EXPECT_EQ(table[2].id, kMsgExact);
    EXPECT_FALSE(table[0].flags & Quon::kTableUnresolved);
}

// A window-like object that is not a COM object.
class View final : public QuonCppEventHandler {
    QUON_DECLARE_EVENT_TABLE()
public:
    // The log is held by reference so that it can still be read after the view is destroyed.
    explicit View(Log& log) : log_(log) {}
    void OnCommand() { log_.push_back("view command"); }
    void OnEvent(uint32_t v) { log_.push_back("view event " + std::to_string(v)); }
    // Takes the message itself instead of unpacked values, and consumes it by returning 0.
    long OnMessage(IMessage*) { return log_.push_back("view message"), 0; }

private:
    Log& log_;
};

// kEventPair is bound to a handler with one argument here and to one with two in Derived: the
// handler's signature decides how much of the data is read.
QUON_BEGIN_EVENT_TABLE(View, QuonCppEventHandler)
Quon::CommandEntry<&View::OnCommand>(&CmdBaseOnly),
Quon::ObserverEntry<&View::OnEvent>(&EventPair),
Quon::MessageEntry<&View::OnMessage>(&MsgExact),
QUON_END_EVENT_TABLE(View, QuonCppEventHandler)

TEST_F(EventTables, ProxyForwardsWhileItsObjectLivesAndAnswersDeadAfterwards)
{
    Log log;
    // The view has no reference count and dies at the reset below, while the counted proxy lives
    // on.
    auto view = std::make_unique<View>(log);
    Kel::COMPtr<QuonProxyEventHandler> proxy(view->Proxy());
    EXPECT_EQ(view->Target(), static_cast<IMessageHandler*>(proxy.get()));

    Registrar registrar;
    EXPECT_EQ(proxy->DoCommand(kCmdBaseOnly), S_OK);
    EXPECT_EQ(proxy->RegisterEvents(&registrar), S_OK);
    ASSERT_EQ(registrar.registered.size(), 1u);
    // The proxy registers itself and not the view, so a subject never holds a pointer to an object
    // that can disappear.
    EXPECT_EQ(registrar.registered[0].observer, static_cast<IObserver*>(proxy.get()));
    uint32_t value = 4;
    proxy->Notify(&registrar, kEventPair, 0, &value);
    auto message = MakeMessage(kMsgExact, 0);
    EXPECT_EQ(proxy->DispatchKelMessage(message), 1);
    // Sent by the view itself with the no-echo flag, the message passes the proxy by.
    auto echo = MakeMessage(kMsgExact, Quon::kMsgFlagNoEcho);
    EXPECT_EQ(view->Send(view->Target(), echo), 0);
    EXPECT_EQ(log, (Log{"view command", "view event 4", "view message"}));

    // From here on the proxy has nothing to forward to. Commands and events still answer S_OK,
    // registration gives S_FALSE and registers nothing, and the message that was consumed before
    // now returns 0. The log stays at its three lines.
    view.reset();
    EXPECT_EQ(proxy->Served(), nullptr);
    registrar.registered.clear();
    EXPECT_EQ(proxy->DoCommand(kCmdBaseOnly), S_OK);
    EXPECT_EQ(proxy->RegisterEvents(&registrar), S_FALSE);
    EXPECT_TRUE(registrar.registered.empty());
    EXPECT_EQ(proxy->Notify(&registrar, kEventPair, 0, &value), S_OK);
    EXPECT_EQ(proxy->DispatchKelMessage(message), 0);
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(EventTables, StoredSettingsMessagesReplayIntoTheOwnTable)
{
    constexpr GUID kFamily = MakeGuid("5D6A1C20-1111-4222-8333-944455556666");
    Kel::COMPtr<ISettingsRegistrar> registrar;
    ASSERT_EQ(Quon::CreateSettingsRegistrar(nullptr, ISettingsRegistrar::iid, registrar.ClearForOutputVoid()), S_OK);
    // Keys differ only in their number and share kFamily, which is how ApplySettings finds them
    // together. Nothing is stored under the third key, so applying it gives S_FALSE.
    auto key = [&](TQuonId id) {
        Kel::COMPtr<ISettingsRegistrarKey_PersistID> made;
        EXPECT_EQ(Quon::SRKeyFactory()->CreatePersistIDKey(id, &kFamily, made.ClearForOutput()), S_OK);
        return made;
    };
    auto exact = key(1), family = key(2), missing = key(3);
    auto m1 = MakeMessage(kMsgExact, 0);
    auto m2 = MakeMessage(kMsgFamily | 9, 0);
    m2->data.assign(16, 0);
    // The first byte makes the descriptor 0x31 on a little-endian machine; the zero bytes behind
    // it unpack as 0 and 0.0, which gives "family 0 0.000000".
    m2->data[0] = 0x31;
    ASSERT_EQ(registrar->SetData(exact, m1), S_OK);
    ASSERT_EQ(registrar->SetData(family, m2), S_OK);

    Log childLog;
    auto child = Make<PlainNode>("child", childLog, 0);
    object->AddChildHandler(child);
    EXPECT_EQ(object->ApplySetting(registrar, exact), S_OK);
    EXPECT_EQ(object->ApplySetting(registrar, missing), S_FALSE);
    EXPECT_EQ(object->log, (Log{"exact message"}));

    object->log.clear();
    object->ApplySettings(registrar, kFamily);
    // Sorted because the test does not depend on the order in which the stored messages are
    // replayed.
    std::sort(object->log.begin(), object->log.end());
    EXPECT_EQ(object->log, (Log{"exact message", "family 0 0.000000"}));
    EXPECT_TRUE(childLog.empty()) << "children take no part in the replay";
    object->DetachAllChildren();
}

// Owned by a unique_ptr, so it keeps no reference count and QueryInterface hands out its pointer
// without AddRef.
class Subject final : public QuonSubject {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IUnknown::iid || riid == ISubject::iid) {
            *ppv = static_cast<ISubject*>(this);
            return S_OK;
        }
        return *ppv = nullptr, E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
};

TEST_F(EventTables, SubjectKeepsItsObserversInTheEventMap)
{
    auto subject = std::make_unique<Subject>();
    EXPECT_EQ(subject->AttachObserver(object), S_OK);
    uint32_t pair[2] = {1, 2};
    // The test registers no event itself: attaching the observer is enough for the notification to
    // reach OnPair.
    subject->NotifyObservers(kEventPair, pair);
    EXPECT_TRUE(TestFramework::Get().events.IsRegistered(subject.get(), object));
    EXPECT_EQ(object->log, (Log{"pair 1,2"}));
    // The address is saved before the reset, because it is needed afterwards to ask the event map
    // about the dead subject.
    ISubject* identity = subject.get();
    subject.reset();
    EXPECT_FALSE(TestFramework::Get().events.IsRegistered(identity, object)) << "a dead subject is forgotten";
}

} // namespace
} // namespace handlers_test

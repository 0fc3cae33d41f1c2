/*
 * Tests the message list, the message set and their class objects through their COM interfaces. A
 * list is reached through the block message that carries it, or as a clone standing alone; it is
 * then streamed, damaged, enumerated, cloned or emptied. The set tests fill a set, then pour it
 * into a list or dispatch it to a recording handler. The object factory is shared between tests,
 * so a test that changes its registrations must restore them.
 */
#include "framework/quon/fwmessages/tests/Fixture.h"

#include "base/errors/ResultCodes.h"
#include "framework/quon/registrar/SettingsRegistrar.h"

namespace fwmessages_test {
namespace {

// Builders for the tests. A list keeps its own reference to a message added to it, so the
// temporaries these helpers return can be passed straight in.
class Containers : public MessageTest {
protected:
    Kel::COMPtr<IMessage> IdMessage(TQuonId id, IPersistObject* key = nullptr)
    {
        Kel::COMPtr<IMessage> m;
        EXPECT_EQ(Factory().CreateIdMessage(id, 0, 0, 0, key, m.ClearForOutput()), S_OK);
        return m;
    }
    Kel::COMPtr<IMessage> Block(TQuonId id, std::initializer_list<TQuonId> inner)
    {
        Kel::COMPtr<IMessage> block;
        EXPECT_EQ(Quon::BlockMessageClassObject()->CreateMessage(id, 0, block.ClearForOutput()), S_OK);
        Kel::COMPtr<IMessageContainer> list;
        EXPECT_EQ(block->QueryInterface(IMessageContainer::iid, list.ClearForOutputVoid()), S_OK);
        for (TQuonId i : inner)
            list->AddMessage(IdMessage(i));
        return block;
    }
    // A list standing alone (inside a block, the block answers for it).
    Kel::COMPtr<IMessageContainer> NewList(std::initializer_list<TQuonId> ids)
    {
        // The block is scaffolding: its list is cloned, and the clone lives on after the block is
        // released at the end of the function.
        auto block = Block(1, ids);
        Kel::COMPtr<IMessageContainer> inner, list;
        block->QueryInterface(IMessageContainer::iid, inner.ClearForOutputVoid());
        EXPECT_EQ(inner->Clone(list.ClearForOutput()), S_OK);
        return list;
    }
    static Kel::COMPtr<IPersistObject> PersistOf(IMessageContainer* list)
    {
        Kel::COMPtr<IPersistObject> persist;
        EXPECT_EQ(list->QueryInterface(IPersistObject::iid, persist.ClearForOutputVoid()), S_OK);
        return persist;
    }
    Kel::COMPtr<IMessageSet> NewSet()
    {
        Kel::COMPtr<IMessageSet> set;
        EXPECT_EQ(Quon::MessageSetClassObject()->CreateInstance(nullptr, IMessageSet::iid, set.ClearForOutputVoid()),
                  S_OK);
        return set;
    }
    Kel::COMPtr<IPersistObject> PersistIdKey(TQuonId id)
    {
        // The factory hands over one reference and QueryInterface adds another; releasing the
        // first leaves the returned pointer as the owner.
        ISettingsRegistrarKey_PersistID* key = nullptr;
        EXPECT_EQ(Quon::SRKeyFactory()->CreatePersistIDKey(id, nullptr, &key), S_OK);
        Kel::COMPtr<IPersistObject> persist;
        key->QueryInterface(IPersistObject::iid, persist.ClearForOutputVoid());
        key->Release();
        return persist;
    }
};

TEST_F(Containers, RecordHoldsCountAndCheckWordThenTheMessages)
{
    auto empty = NewList({});
    // One version byte, then count and check word in little-endian order: 1 + 4 + 4 = 9 bytes. The
    // check word is the count's two's complement, so both add up to zero modulo 2^32: 3 +
    // 0xFFFFFFFD wraps to 0, and an empty list stores 0 twice.
    EXPECT_EQ(RecordBytes(PersistOf(empty).get(), 9), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0}));
    auto three = NewList({0x800C0010, 0x800C0011, 0x800C0012});
    EXPECT_EQ(RecordBytes(PersistOf(three).get(), 9), (Bytes{1} + Le32({3, 0xFFFFFFFD})));

    auto block = Block(0x800C0002, {0x800C0010, 0x800C0011, 0x800C0012});
    // The block with its list comes back whole.
    auto back = ReadBack<IMessage>(WriteObject(block));
    ASSERT_TRUE(back);
    EXPECT_EQ(IdOf(back), 0x800C0002u);
    Kel::COMPtr<IMessageContainer> backList;
    ASSERT_EQ(back->QueryInterface(IMessageContainer::iid, backList.ClearForOutputVoid()), S_OK);
    auto messages = MessagesOf(backList);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(IdOf(messages[0]), 0x800C0010u);
    EXPECT_EQ(IdOf(messages[2]), 0x800C0012u);
}

TEST_F(Containers, DamagedRecordsAreRefused)
{
    struct Case {
        const char* label;
        Bytes record;
        HRESULT expected;
        bool keepsList;
    };
    // The first three fail while the list still holds its one message. 0xFFFFFFF0 + 0x10 wraps to
    // 0, so the last case passes the check word and fails while messages are read; what the list
    // then holds is not tested.
    const Case cases[] = {
        {"version byte 2", Bytes{2} + Le32({0, 0}), Kel::KEL_E_NEWERVERSION, true},
        {"version byte 0", Bytes{0} + Le32({0, 0}), Kel::KEL_E_NEWERVERSION, true},
        {"check word off", Bytes{1} + Le32({2, 0}), E_FAIL, true},
        // A count the stream cannot hold ends at the stream's end, not after 4 billion tries.
        {"count beyond the data", Bytes{1} + Le32({0xFFFFFFF0, 0x10}), E_FAIL, false},
    };
    for (const Case& c : cases) {
        auto list = NewList({0x800C0020});
        auto persist = PersistOf(list);
        Bytes bytes = Write([&](Kel::BinOutStreamImpl& out) {
            out.WriteBytes(c.record.data(), static_cast<ULONG>(c.record.size()));
        });
        EXPECT_EQ(persist->Read(&Reader(bytes)), c.expected) << c.label;
        if (c.keepsList) {
            EXPECT_EQ(CountOf(list), 1u) << c.label << ": the list is left as it was";
        }
    }
}

TEST_F(Containers, MessageOfAnUnknownClassFailsTheListInsteadOfVanishing)
{
    auto list = NewList({0x800C0030});
    // A block is of another class than the id message before it, so it can still be created once
    // the standard message factory is unregistered.
    list->AddMessage(Block(2, {}));
    Bytes bytes = Write([&](Kel::BinOutStreamImpl& out) { PersistOf(list)->Write(&out); });
    auto fresh = NewList({});
    auto freshPersist = PersistOf(fresh);

    Quon::ObjectFactory& objects = TestFramework::Get().objects;
    // The factory object is put back before the checks, because a failed ASSERT returns at once
    // and would leave later tests without this class.
    objects.UnregisterClassObject(Quon::StandardMsgFactoryObject());
    HRESULT hr = freshPersist->Read(&Reader(bytes));
    objects.RegisterClassObject(Quon::StandardMsgFactoryObject());
    EXPECT_EQ(hr, Quon::kNoClassForStream);
    auto messages = MessagesOf(fresh);
    ASSERT_EQ(messages.size(), 1u) << "the readable message after the bad one is kept";
    EXPECT_EQ(IdOf(messages[0]), 2u);
}

TEST_F(Containers, HandlerFaceRecordsAndClonesShareMessages)
{
    auto block = Block(1, {});
    Kel::COMPtr<IMessageHandler> handler;
    ASSERT_EQ(block->QueryInterface(IMessageHandler::iid, handler.ClearForOutputVoid()), S_OK);
    auto message = IdMessage(0x800C0040);
    // Dispatching to the block's handler interface appends the message to its list, which is why
    // the count below is 1.
    EXPECT_EQ(handler->DispatchKelMessage(message), S_OK);
    EXPECT_EQ(handler->AddChildHandler(nullptr), E_NOTIMPL);

    Kel::COMPtr<IMessageContainer> list;
    block->QueryInterface(IMessageContainer::iid, list.ClearForOutputVoid());
    EXPECT_EQ(CountOf(list), 1u);
    EXPECT_EQ(list->AddMessage(nullptr), E_FAIL);

    // The copy holds the same message object and one reference of its own: the count rises by one
    // with the clone and falls back when the clone is released.
    const ULONG before = RefCount(message);
    Kel::COMPtr<IMessageContainer> copy;
    ASSERT_EQ(list->Clone(copy.ClearForOutput()), S_OK);
    EXPECT_EQ(CountOf(copy), 1u);
    EXPECT_EQ(MessagesOf(copy)[0].get(), message.get());
    EXPECT_EQ(RefCount(message), before + 1);
    copy.Release();
    EXPECT_EQ(RefCount(message), before);

    // A clone of the block carries its own copy of the list.
    Kel::COMPtr<IMessage> blockCopy;
    ASSERT_EQ(block->Clone(blockCopy.ClearForOutput()), S_OK);
    Kel::COMPtr<IMessageContainer> copiedList;
    blockCopy->QueryInterface(IMessageContainer::iid, copiedList.ClearForOutputVoid());
    list->RemoveAll();
    EXPECT_EQ(CountOf(copiedList), 1u);
}

// Here before and clone hold 1, 2, 3, while after, made once 4 was added, holds 1, 2, 3, 4.
// RemoveAll on the list takes nothing from them.
TEST_F(Containers, EnumeratorsKeepTheListAsItWasWhenTheyWereMade)
{
    auto list = NewList({1, 2, 3});
    Kel::COMPtr<IEnumMessages> before;
    ASSERT_EQ(list->EnumMessages(before.ClearForOutput()), S_OK);
    Kel::COMPtr<IEnumMessages> clone;
    ASSERT_EQ(before->Clone(clone.ClearForOutput()), S_OK);
    list->AddMessage(IdMessage(4));
    Kel::COMPtr<IEnumMessages> after;
    ASSERT_EQ(list->EnumMessages(after.ClearForOutput()), S_OK);
    list->RemoveAll();

    auto ids = [](IEnumMessages* messages) {
        std::vector<TQuonId> seen;
        IMessage* message = nullptr;
        ULONG fetched = 0;
        while (messages->Next(1, &message, &fetched) == S_OK && fetched == 1) {
            TQuonId id = 0;
            message->GetId(&id);
            seen.push_back(id);
            message->Release();
        }
        return seen;
    };
    EXPECT_EQ(ids(before.get()), (std::vector<TQuonId>{1, 2, 3}));
    EXPECT_EQ(before->Reset(), S_OK);
    // Skipping 2 of 3 leaves message 3; once that is fetched there is nothing left to skip, and
    // Skip answers S_FALSE.
    EXPECT_EQ(before->Skip(2), S_OK);
    EXPECT_EQ(ids(before.get()), (std::vector<TQuonId>{3}));
    EXPECT_EQ(before->Skip(1), S_FALSE);

    // Lending hands out the rest in place, in the same order, and leaves nothing to fetch.
    Kel::COMPtr<ILendMessages> lender;
    ASSERT_EQ(after->QueryInterface(ILendMessages::iid, lender.ClearForOutputVoid()), S_OK);
    EXPECT_EQ(after->Skip(1), S_OK);
    // Lent pointers stay the enumerator's: they are not released here, and they are used while the
    // enumerator is still held.
    IMessage* const* lent = nullptr;
    ULONG count = 0;
    ASSERT_EQ(lender->LendRest(&lent, &count), S_OK);
    std::vector<TQuonId> seen;
    for (ULONG i = 0; i < count; ++i) {
        TQuonId id = 0;
        lent[i]->GetId(&id);
        seen.push_back(id);
    }
    EXPECT_EQ(seen, (std::vector<TQuonId>{2, 3, 4}));
    EXPECT_TRUE(ids(after.get()).empty());
    EXPECT_EQ(ids(clone.get()), (std::vector<TQuonId>{1, 2, 3}));
    EXPECT_EQ(CountOf(list), 0u);
}

// The container class object refuses to create an instance, and the set's refuses an outer object,
// that is, aggregation; the refused call leaves the pointer null.
TEST_F(Containers, ClassObjectsCreateOnlyTheirKindOfInstance)
{
    Kel::COMPtr<IUnknown> object;
    EXPECT_EQ(Quon::MessageContainerClassObject()->CreateInstance(nullptr, IUnknown::iid, object.ClearForOutputVoid()),
              E_FAIL);
    Kel::COMPtr<IMessageSet> set;
    Kel::COMPtr<IUnknown> outer(static_cast<IUnknown*>(Block(1, {}).get()));
    EXPECT_EQ(Quon::MessageSetClassObject()->CreateInstance(outer, IMessageSet::iid, set.ClearForOutputVoid()), E_FAIL);
    EXPECT_FALSE(set);
}

TEST_F(Containers, SetKeepsTheLatestOfEachKeyInOrder)
{
    auto set = NewSet();
    // Both messages get a key made from id 7 by separate calls, and the set takes them for equal
    // though the message ids differ. The other two have no key and stay apart; low comes out
    // before high although it went in last.
    auto first = IdMessage(0x800C0050, PersistIdKey(7));
    auto second = IdMessage(0x800C0051, PersistIdKey(7));
    auto high = IdMessage(0x800C0090);
    auto low = IdMessage(0x800C0060);
    for (IMessage* m : {first.get(), high.get(), second.get(), low.get()})
        EXPECT_EQ(set->AddMessage(m), S_OK);

    auto block = Block(1, {});
    Kel::COMPtr<IMessageContainer> list;
    block->QueryInterface(IMessageContainer::iid, list.ClearForOutputVoid());
    EXPECT_EQ(set->AddAllTo(list), S_OK);
    auto messages = MessagesOf(list);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].get(), second.get()) << "the second message with key 7 replaced the first";
    EXPECT_EQ(messages[1].get(), low.get());
    EXPECT_EQ(messages[2].get(), high.get());
}

// Answers each dispatched message with the next result of its list and notes the message's id. It
// lives on the stack, so AddRef and Release count nothing. The list must have a result for every
// call.
class Recorder final : public ISimpleMessageHandler {
public:
    explicit Recorder(std::vector<HRESULT> results) : results_(std::move(results)) {}
    HRESULT QueryInterface(REFIID, void** ppv) override { return *ppv = nullptr, E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT DispatchKelMessage(IMessage* m) override
    {
        seen.push_back(IdOf(m));
        return results_[seen.size() - 1];
    }
    std::vector<TQuonId> seen;

private:
    std::vector<HRESULT> results_;
};

TEST_F(Containers, SetDispatchStopsAtTheFirstFailure)
{
    struct Case {
        std::vector<HRESULT> results;
        HRESULT expected;
        size_t calls;
    };
    // A success code other than 0 does not stop the run, and the last call's code is returned: 0,
    // 1, 0 gives 0, while 0, 0, 1 gives 1. E_FAIL at the second message ends it after 2 calls.
    const Case cases[] = {
        {{0, 1, 0}, 0, 3},
        {{0, 0, 1}, 1, 3},
        {{0, E_FAIL, 0}, E_FAIL, 2},
    };
    for (const Case& c : cases) {
        auto set = NewSet();
        // Added as 3, 1, 2 but dispatched lowest id first, so the first id seen ends in 1.
        for (TQuonId id : {0x800C0003u, 0x800C0001u, 0x800C0002u})
            set->AddMessage(IdMessage(id));
        Recorder recorder(c.results);
        EXPECT_EQ(set->DispatchAll(&recorder), c.expected);
        EXPECT_EQ(recorder.seen.size(), c.calls);
        EXPECT_EQ(recorder.seen[0], 0x800C0001u);
    }
    // An empty set must not call the handler, which has no result to give.
    Recorder none({});
    EXPECT_EQ(NewSet()->DispatchAll(&none), S_OK);
}

} // namespace
} // namespace fwmessages_test

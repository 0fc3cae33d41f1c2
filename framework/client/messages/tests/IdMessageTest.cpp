// The framework-style messages: faces by flag, record form, description, registrar key
// face, copies and block messages with their contained list.
#include <cstring>

#include "base/errors/ResultCodes.h"
#include "framework/client/messages/MacroMessages.h"
#include "framework/client/messages/MessageClassObjects.h"
#include "framework/client/messages/tests/MessageFixture.h"

namespace {

using namespace msg_test;

constexpr TQuonId kPlainClass = 0x8000FF01;

// Adds nothing to QuonIdMessage but a class id and the inherited constructors, so what the tests
// observe is the behaviour of the base classes.
class PlainIdMessage : public PersistentIdMessage<PlainIdMessage, QuonIdMessage, StaticTypeId<kPlainClass>> {
public:
    using PersistentIdMessage::PersistentIdMessage;
};

// The block test reads two of these messages back from a stream, which needs a class object that
// can create them from their class id.
QuonPersistClass<PlainIdMessage> gPlainIdMessageClass;

// A settings key that is not persistent.
class KeyObject final : public ISettingsRegistrarKey {
public:
    // Answers for IUnknown and ISettingsRegistrarKey only; asked for
    // ISettingsRegistrarKey_PersistID, it fails and nulls the pointer.
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IUnknown::iid || riid == ISettingsRegistrarKey::iid) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Only counts and does not delete at zero, because the tests keep the key as a local variable.
    ULONG Release() override { return --refs; }
    HRESULT GetKeyKind(ULONG* kind) override
    {
        *kind = 2;
        return S_OK;
    }
    HRESULT GetKeyText(IAutoKelString**) override { return E_NOTIMPL; }
    HRESULT GetCategory(unsigned short* id) override
    {
        *id = 0;
        return S_OK;
    }
    // The initial 1 stands for the local variable itself, so a test whose messages have let go of
    // the key finds 1 again.
    ULONG refs = 1;
};

// The returned pointer takes the reference that keeps the new message alive. A nonzero viewType or
// a non-null key makes the message add the matching flag to the flags passed here.
Kel::COMPtr<IMessage> MakePlain(TQuonId id, ULONG flags, TQuonId viewType = 0, ULONG instance = 0,
                                IUnknown* key = nullptr)
{
    return Kel::COMPtr<IMessage>((new PlainIdMessage(id, flags, viewType, instance, key))->AsMessage());
}

// Casts in C++ instead of through QueryInterface, so it reaches the methods even when the flags
// hide the face. The first cast is unchecked: the message's class must derive from
// ISettingsMessage. The second gives null if the object is not a T.
template <typename T>
T* AsMessage(IMessage* message)
{
    return dynamic_cast<T*>(static_cast<ISettingsMessage*>(message));
}

// Gives back the reference a successful query took, so asking leaves the message's count as it
// was.
bool Answers(IMessage* message, const IID& iid)
{
    void* face = nullptr;
    if (FAILED(message->QueryInterface(iid, &face)))
        return false;
    static_cast<IUnknown*>(face)->Release();
    return true;
}

class IdMessages : public MessageTest {};

TEST_F(IdMessages, FacesDependOnTheFlags)
{
    // Declared before the cases so that it outlives them: the message built on it holds a
    // reference until the array is destroyed.
    KeyObject key;
    struct Case {
        const char* label;
        Kel::COMPtr<IMessage> message;
        // settings and key go together, whether the message is its own key or has a key object.
        // persistIdKey is true only when the message itself is the key.
        bool settings, key, persistIdKey, view;
    } cases[] = {
        {"plain", MakePlain(1, 0), false, false, false, false},
        {"settings, own key", MakePlain(1, MsgFlags::kSettingsKey), true, true, true, false},
        {"settings, key object", MakePlain(1, 0, 0, 0, &key), true, true, false, false},
        {"view", MakePlain(1, 0, 0x800C0099, 2), false, false, false, true},
    };
    for (const Case& c : cases) {
        // These faces are there in all four cases, whatever the flags say.
        for (const IID& always : {IUnknown::iid, IMessage::iid, IPersistObject::iid, IMessageDescription::iid,
                                  IModifyMessage::iid})
            EXPECT_TRUE(Answers(c.message, always)) << c.label;
        EXPECT_EQ(Answers(c.message, ISettingsMessage::iid), c.settings) << c.label;
        EXPECT_EQ(Answers(c.message, ISettingsRegistrarKey::iid), c.key) << c.label;
        EXPECT_EQ(Answers(c.message, ISettingsRegistrarKey_PersistID::iid), c.persistIdKey) << c.label;
        EXPECT_EQ(Answers(c.message, IViewSpecificMessage::iid), c.view) << c.label;
        EXPECT_FALSE(Answers(c.message, IModifyMessageEx::iid)) << c.label;
    }
    // Both messages were built with flags 0, so the exact comparison shows that the constructor
    // argument added that one flag and nothing else.
    ULONG flags = 0;
    cases[2].message->GetFlags(&flags);
    EXPECT_EQ(flags, MsgFlags::kSettingsKey) << "a key object adds the flag";
    cases[3].message->GetFlags(&flags);
    EXPECT_EQ(flags, MsgFlags::kViewSpecific) << "a view type adds the flag";
}

TEST_F(IdMessages, SettingsKeyIsTheKeyObjectOrTheMessageItself)
{
    KeyObject key;
    Kel::COMPtr<IMessage> keyed = MakePlain(7, 0, 0, 0, &key);
    IUnknown* found = nullptr;
    // GetSettingsKey hands out a reference, which the test has to release in both halves.
    AsMessage<PlainIdMessage>(keyed)->GetSettingsKey(&found);
    EXPECT_EQ(found, static_cast<IUnknown*>(&key));
    found->Release();

    Kel::COMPtr<IMessage> own = MakePlain(0x80000001, MsgFlags::kSettingsKey);
    AsMessage<PlainIdMessage>(own)->GetSettingsKey(&found);
    ISettingsRegistrarKey_PersistID* idKey = nullptr;
    ASSERT_EQ(found->QueryInterface(ISettingsRegistrarKey_PersistID::iid, reinterpret_cast<void**>(&idKey)), S_OK);
    // Safe to drop here because idKey holds a reference of its own from the query.
    found->Release();
    ULONG kind = 0;
    TQuonId id = 0;
    // Starts at 9 so that the expected 0 proves the call wrote it.
    unsigned short second = 9;
    idKey->GetKeyKind(&kind);
    idKey->GetPersistID(&id);
    idKey->GetCategory(&second);
    EXPECT_EQ(kind, 1u);
    EXPECT_EQ(id, 0x80000001u);
    EXPECT_EQ(second, 0);
    Kel::String text;
    EXPECT_EQ(idKey->GetKeyText(text.OutArg()), S_OK);
    // The id is printed as an unsigned decimal: 0x80000001 is 2147483649, where a signed
    // conversion would give a negative number.
    EXPECT_EQ(text, Kel::String(u"QuonId: 2147483649"));
    idKey->Release();

    Kel::COMPtr<IMessage> plain = MakePlain(5, 0);
    // Without the settings flag the face is not offered through QueryInterface, but the cast still
    // reaches the method, which then has to refuse.
    EXPECT_EQ(AsMessage<PlainIdMessage>(plain)->GetKeyText(text.OutArg()), E_FAIL);
}

TEST_F(IdMessages, RecordCarriesViewFieldsOnlyWhenViewSpecific)
{
    // The plain record is a 16-bit version and three 32-bit words, 14 bytes in all. With a view
    // type the flags become 0x8 | 0x40 = 0x48, and view type and instance are inserted before the
    // last word, giving 22 bytes.
    EXPECT_EQ(WritePayload(MakePlain(0x800C0001, 0x8)), Le16({1}) + Le32({0x800C0001, 0x8, 0}));
    EXPECT_EQ(WritePayload(MakePlain(0x800C0001, 0x8, 0x800C0099, 4)),
              Le16({1}) + Le32({0x800C0001, 0x48, 0x800C0099, 4, 0}));

    // The stored flags replace the current ones; the view fields follow them.
    Kel::COMPtr<IMessage> target = MakePlain(0, 0x1);
    // The target starts with flag 0x1 and no view. Reading must leave exactly 0x40, not 0x41, and
    // it is the stored 0x40 that says two view fields follow.
    Bytes record = Le16({1}) + Le32({0x800C0002, 0x40, 0x800C0077, 9, 0});
    EXPECT_EQ(target->Read(&ReadStream(14, record)), S_OK);
    ULONG flags = 0;
    target->GetFlags(&flags);
    EXPECT_EQ(flags, 0x40u);
    EXPECT_EQ(AsMessage<PlainIdMessage>(target)->ViewTypeId(), 0x800C0077u);
    EXPECT_EQ(AsMessage<PlainIdMessage>(target)->ViewInstance(), 9u);
}

TEST_F(IdMessages, NewerRecordIsRefusedAfterItsVersion)
{
    Kel::COMPtr<IMessage> target = MakePlain(3, 0);
    // The same layout as a plain record, but with version 2 where the message writes 1.
    Kel::BinInStreamImpl& in = ReadStream(14, Le16({2}) + Le32({0x800C0002, 0, 0}));
    EXPECT_EQ(target->Read(&in), Kel::KEL_E_NOTVALIDFILE);
    ULONG position = 0;
    in.TellPos(&position);
    // Only the two version bytes were consumed, so with the 16-byte header the position is 18. The
    // id below is still 3, which shows that a refused record leaves the message unchanged.
    EXPECT_EQ(position, Kel::kHeaderSize + 2);
    TQuonId id = 0;
    target->GetId(&id);
    EXPECT_EQ(id, 3u);
}

TEST_F(IdMessages, DescriptionNeedsRoomForItsTerminator)
{
    Kel::COMPtr<IMessage> message = MakePlain(0x800C00AB, 0);
    IMessageDescription* description = nullptr;
    ASSERT_EQ(message->QueryInterface(IMessageDescription::iid, reinterpret_cast<void**>(&description)), S_OK);
    const std::string text = "Id: 0x800c00ab ";
    // The text has 15 characters, its trailing space included, so 16 bytes are needed.
    const ULONG needed = static_cast<ULONG>(text.size()) + 1;
    struct Case {
        ULONG length;
        HRESULT result;
        const char* content;
        ULONG lengthAfter;
    } cases[] = {
        {4, S_FALSE, "", needed},
        {needed - 1, S_FALSE, "", needed}, // exactly the text: too short for its terminator
        {needed, S_OK, "Id: 0x800c00ab ", needed},
        {64, S_OK, "Id: 0x800c00ab ", 64},
    };
    for (const Case& c : cases) {
        char buffer[64];
        // Filling with 'x' makes the empty result meaningful: a buffer that is too short must
        // still get a terminator in its first byte.
        std::memset(buffer, 'x', sizeof buffer);
        // The length goes in as the buffer size and comes back as the needed size on S_FALSE. On
        // success it is left alone, as the 64 case shows, hence a fresh copy for each call.
        ULONG length = c.length;
        EXPECT_EQ(description->GetDescription(buffer, &length), c.result) << c.length;
        EXPECT_STREQ(buffer, c.content) << c.length;
        EXPECT_EQ(length, c.lengthAfter) << c.length;
    }
    ULONG none = 0;
    // A null buffer with length 0 is the way to ask for the needed size.
    EXPECT_EQ(description->GetDescription(nullptr, &none), S_FALSE);
    EXPECT_EQ(none, needed);
    description->Release();
}

TEST_F(IdMessages, CloneKeepsAddressSenderAndKey)
{
    KeyObject key;
    // There is no object at this address. It serves only as an identity to compare, so nothing may
    // call through it.
    auto sender = reinterpret_cast<IMessageHandler*>(0x2000);
    {
        Kel::COMPtr<IMessage> original = MakePlain(0x800C0005, 0x80000, 0x800C0099, 3, &key);
        original->SetSender(sender);
        IMessage* copy = nullptr;
        ASSERT_EQ(original->Clone(&copy), S_OK);
        EXPECT_EQ(RefCount(copy), 1u);
        // One reference for the variable, one for the original and one for the copy make 3.
        EXPECT_EQ(key.refs, 3u) << "the copy holds its own reference on the key";
        TQuonId id = 0;
        ULONG flags = 0;
        copy->GetId(&id);
        copy->GetFlags(&flags);
        EXPECT_EQ(id, 0x800C0005u);
        EXPECT_EQ(flags, 0x80000u | MsgFlags::kViewSpecific | MsgFlags::kSettingsKey);
        BOOL echoed = 0;
        copy->HasEchoed(sender, &echoed);
        // The copy was never given a sender directly, so a match here means that Clone carried it
        // over.
        EXPECT_EQ(echoed, VARIANT_TRUE);
        EXPECT_EQ(AsMessage<PlainIdMessage>(copy)->ViewInstance(), 3u);
        EXPECT_EQ(AsMessage<PlainIdMessage>(copy)->SettingsKeyObject(), static_cast<IUnknown*>(&key));
        // Preset to a non-null address so that the check below sees the failing call clear it.
        void* data = &id;
        EXPECT_EQ(copy->GetMsgData(&data), E_NOTIMPL);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(copy->Release(), 0u);
    }
    // Both messages are gone once the inner scope ends, which leaves only the variable's own
    // count.
    EXPECT_EQ(key.refs, 1u);
}

TEST_F(IdMessages, BlockCarriesItsMessagesThroughTheStream)
{
    // The counter is global to the process, so the test compares with its starting value instead
    // of with zero.
    const int containersBefore = LiveContainers();
    {
        Kel::COMPtr<IMessage> block((new MacroRepeatMessage(5))->AsMessage());
        EXPECT_EQ(LiveContainers(), containersBefore + 1);
        IMessageContainer* list = nullptr;
        ASSERT_EQ(block->QueryInterface(IMessageContainer::iid, reinterpret_cast<void**>(&list)), S_OK);
        list->AddMessage(MakePlain(0x800C0010, 0));
        list->AddMessage(MakePlain(0x800C0011, 0x4));
        list->Release();
        void* face = nullptr;
        ASSERT_EQ(block->QueryInterface(IUnknown::iid, &face), S_OK);
        // The contained list is aggregated, so asking for IUnknown must return the block's own
        // pointer and not one of the container.
        EXPECT_EQ(face, static_cast<void*>(block.operator->())) << "identity stays with the block";
        static_cast<IUnknown*>(face)->Release();

        Bytes bytes = WriteObject(block);
        // A stream of its own: the stream's object table holds what it read.
        Kel::ByteInBuf buffer(bytes.data(), bytes.size());
        // ReadStream would keep its stream in the fixture beyond the last container check, and the
        // block it read would stay alive with it.
        auto in = std::make_unique<Kel::BinInStreamImpl>(&buffer, false, fw.Services());
        IMessage* readMessage = nullptr;
        ASSERT_EQ(in->ReadObjectAndQuery(&IMessage::iid, reinterpret_cast<void**>(&readMessage)), S_OK);
        Kel::COMPtr<IMessage> read;
        // The read already handed out a reference; Attach takes it over without adding another.
        read.Attach(readMessage);
        in.reset();
        auto* repeat = AsMessage<MacroRepeatMessage>(read);
        ASSERT_NE(repeat, nullptr);
        EXPECT_EQ(repeat->RepeatCount(), 5u);
        // Message id and class id are separate values: 0x80040002 names the message, while
        // GetObjId below returns 0x80000006 for its class.
        EXPECT_EQ(repeat->Id(), 0x80040002u);
        ULONG count = 0;
        repeat->Messages()->GetCount(&count);
        EXPECT_EQ(count, 2u);
        TQuonId classId = 0;
        read->GetObjId(&classId);
        EXPECT_EQ(classId, 0x80000006u);

        IMessage* copy = nullptr;
        ASSERT_EQ(read->Clone(&copy), S_OK);
        AsMessage<MacroRepeatMessage>(copy)->Messages()->GetCount(&count);
        EXPECT_EQ(count, 2u);
        EXPECT_EQ(AsMessage<MacroRepeatMessage>(copy)->RepeatCount(), 5u);
        EXPECT_EQ(AsMessage<MacroRepeatMessage>(copy)->Id(), 0x80040002u);
        copy->Release();
    }
    // Three blocks had a container each: the one written, the one read and its copy.
    EXPECT_EQ(LiveContainers(), containersBefore) << "every container goes with its block";
}

} // namespace

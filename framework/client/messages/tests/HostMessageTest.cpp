// The lighter message family and the generic typed messages: header, payload forms,
// old records, flags and copies.
#include <functional>

#include "base/errors/ResultCodes.h"
#include "framework/client/messages/TypedMessages.h"
#include "framework/client/messages/tests/MessageFixture.h"

namespace {

using namespace msg_test;

// Arguments are forwarded with the types they have at the call, which is why callers write 0u for
// flags. The pointer goes through ISettingsMessage, where AsHostMessage starts from as well.
template <typename T, typename... Args>
Kel::COMPtr<IMessage> Make(Args&&... args)
{
    auto* made = new T(std::forward<Args>(args)...);
    Kel::COMPtr<IMessage> held(static_cast<ISettingsMessage*>(made));
    return held;
}

// Gives null for another class, and some tests use exactly that: the stimulator test expects null
// to show that the class has changed.
template <typename T>
T* AsHostMessage(IMessage* message)
{
    return dynamic_cast<T*>(static_cast<ISettingsMessage*>(message));
}

constexpr TQuonId kMsgId = 0x800C0042;
constexpr TQuonId kViewType = 0x800C0099;

struct HostMessageRoundTrip {
    const char* label;
    std::function<Kel::COMPtr<IMessage>()> make;
    // True when the read message carries the same payload.
    std::function<bool(IMessage* written, IMessage* read)> samePayload;
};

template <typename T>
bool SameValue(IMessage* a, IMessage* b)
{
    // The null checks turn a message of the wrong class into a failed comparison instead of a
    // crash.
    return AsHostMessage<T>(a) && AsHostMessage<T>(b) && AsHostMessage<T>(a)->Value() == AsHostMessage<T>(b)->Value();
}

template <typename T>
bool SameView(IMessage* a, IMessage* b)
{
    // No null checks here, unlike SameValue: both messages must be of class T.
    return AsHostMessage<T>(a)->ViewTypeId() == AsHostMessage<T>(b)->ViewTypeId() && AsHostMessage<T>(a)->ViewInstance() == AsHostMessage<T>(b)->ViewInstance();
}

bool SameRect(IMessage* a, IMessage* b)
{
    const TRect& x = AsHostMessage<ViewRectMessage>(a)->Value();
    const TRect& y = AsHostMessage<ViewRectMessage>(b)->Value();
    return SameView<ViewRectMessage>(a, b) && x.left == y.left && x.top == y.top && x.right == y.right &&
           x.bottom == y.bottom;
}

class HostMessages : public MessageTest {};

TEST_F(HostMessages, EveryGenericClassRoundTripsThroughObjectRecords)
{
    // Classes without a payload of their own have a check that is simply true. For them the loop's
    // comparison of class, id, flags and version is the whole test.
    const HostMessageRoundTrip cases[] = {
        {"id", [] { return Make<IdMessage>(kMsgId, 0x8u); }, [](IMessage*, IMessage*) { return true; }},
        {"active doc", [] { return Make<ActiveDocSpecificMessage>(kMsgId, 0x8u); },
         [](IMessage*, IMessage*) { return true; }},
        {"view", [] { return Make<ViewSpecificMessage>(kMsgId, 0x8u, kViewType, 3u); },
         SameView<ViewSpecificMessage>},
        {"active view", [] { return Make<ActiveViewSpecificMessage>(kMsgId, 0u); },
         [](IMessage*, IMessage*) { return true; }},
        {"bool", [] { return Make<BoolMessage>(kMsgId, 0u, true); }, SameValue<BoolMessage>},
        {"uint32", [] { return Make<Uint32Message>(kMsgId, 0u, 0xDEADBEEFu); }, SameValue<Uint32Message>},
        {"float", [] { return Make<FloatMessage>(kMsgId, 0u, 2.5f); }, SameValue<FloatMessage>},
        {"double", [] { return Make<DoubleMessage>(kMsgId, 0u, -1e300); }, SameValue<DoubleMessage>},
        {"time", [] { return Make<TimeDateMessage>(kMsgId, 0u, TimeDate(1234.5, -3600)); },
         [](IMessage* a, IMessage* b) {
             // The zone is checked against the number itself, so a zone lost on both sides could
             // not pass as equal.
             return AsHostMessage<TimeDateMessage>(a)->Value().GetSeconds() == AsHostMessage<TimeDateMessage>(b)->Value().GetSeconds() &&
                    AsHostMessage<TimeDateMessage>(b)->Value().GetZone() == -3600;
         }},
        {"view uint32", [] { return Make<ViewUint32Message>(kMsgId, 0u, kViewType, 2u, 77u); },
         [](IMessage* a, IMessage* b) { return SameView<ViewUint32Message>(a, b) && SameValue<ViewUint32Message>(a, b); }},
        {"view double", [] { return Make<ViewDoubleMessage>(kMsgId, 0u, kViewType, 2u, 0.125); },
         SameValue<ViewDoubleMessage>},
        {"view pair", [] { return Make<ViewUint32PairMessage>(kMsgId, 0u, kViewType, 1u, 5u, 6u); },
         [](IMessage* a, IMessage* b) {
             return AsHostMessage<ViewUint32PairMessage>(b)->First() == AsHostMessage<ViewUint32PairMessage>(a)->First() &&
                    AsHostMessage<ViewUint32PairMessage>(b)->Second() == 6u;
         }},
        {"view double and count", [] { return Make<ViewDoubleUint32Message>(kMsgId, 0u, kViewType, 1u, 9.75, 4u); },
         [](IMessage*, IMessage* b) {
             return AsHostMessage<ViewDoubleUint32Message>(b)->First() == 9.75 && AsHostMessage<ViewDoubleUint32Message>(b)->Second() == 4u;
         }},
        {"str31", [] { return Make<Str31Msg>(kMsgId, 0u, Kel::String(u"Pressure")); },
         [](IMessage*, IMessage* b) { return AsHostMessage<Str31Msg>(b)->Text() == Kel::String(u"Pressure"); }},
        {"document string", [] { return Make<SetDocumentStringMsg>(kMsgId, 0u, Kel::String(u"a longer text")); },
         [](IMessage*, IMessage* b) { return AsHostMessage<SetDocumentStringMsg>(b)->Text() == Kel::String(u"a longer text"); }},
        {"rectangle", [] { return Make<ViewRectMessage>(kMsgId, 0u, kViewType, 4u, TRect(-1, 2, 300, 400)); },
         SameRect},
    };
    for (const HostMessageRoundTrip& c : cases) {
        Kel::COMPtr<IMessage> written = c.make();
        // A failure to begin with, so ReadObject has to set S_OK itself.
        HRESULT hr = E_FAIL;
        Kel::COMPtr<IMessage> read = ReadObject(WriteObject(written), &hr);
        ASSERT_EQ(hr, S_OK) << c.label;
        ASSERT_TRUE(read) << c.label;
        TQuonId writtenClass = 0, readClass = 0, id = 0;
        ULONG writtenFlags = 0, flags = 0;
        written->GetObjId(&writtenClass);
        read->GetObjId(&readClass);
        written->GetFlags(&writtenFlags);
        read->GetFlags(&flags);
        read->GetId(&id);
        EXPECT_EQ(readClass, writtenClass) << c.label;
        EXPECT_EQ(id, kMsgId) << c.label;
        // Reading adds stored flags to those the new object already has, so this also shows that
        // the class starts without extra flags.
        EXPECT_EQ(flags, writtenFlags) << c.label;
        // The stored version is the first word of the header. The cast goes from the interface to
        // the implementation base, since the version is not on IMessage.
        EXPECT_EQ(dynamic_cast<AbstractMessageBase*>(static_cast<ISettingsMessage*>(read.operator->()))->StoredVersion(),
                  0u)
            << c.label;
        EXPECT_TRUE(c.samePayload(written, read)) << c.label;
    }
}

TEST_F(HostMessages, ClassIdsAreFamilyIdsWithTheirNumbers)
{
    unsigned short family = 0;
    // Family numbers are handed out at run time, so the test asks the fixture for the number and
    // builds the expected ids from it. Only the low numbers 0, 12 and 14 are fixed; stored records
    // depend on them.
    fw.ids.GetDynamicId(&KymarIds::KelCOMObj_GUID, &family);
    EXPECT_EQ(IdMessage::StaticClassId(), Quon::MakeQuonId(family, 0));
    EXPECT_EQ(ViewDoubleUint32Message::StaticClassId(), Quon::MakeQuonId(family, 12));
    EXPECT_EQ(SetDocumentStringMsg::StaticClassId(), Quon::MakeQuonId(family, 14));
    // The rectangle message belongs to a second family. The variable is overwritten, so its check
    // has to come after this call.
    fw.ids.GetDynamicId(&KymarIds::KymarMsgTypeId_GUID, &family);
    EXPECT_EQ(ViewRectMessage::StaticClassId(), Quon::MakeQuonId(family, 8));
}

TEST_F(HostMessages, RecordsHoldHeaderThenPayloadInOrder)
{
    Kel::COMPtr<IMessage> plain = Make<Uint32Message>(0x800C0010, 0x4u, 7u);
    // The header is three 32-bit words, version 0, id and flags, and the value 7 follows directly.
    EXPECT_EQ(WritePayload(plain), Le32({0, 0x800C0010, 4, 7}));

    Kel::COMPtr<IMessage> view = Make<ViewDoubleUint32Message>(0x800C0010, 0u, kViewType, 3u, 1.5, 9u);
    // View messages put the view type and instance between header and payload. The double follows
    // without padding: 20 bytes, then 8, then 4, 32 in all.
    EXPECT_EQ(WritePayload(view), Le32({0, 0x800C0010, 0, kViewType, 3}) + LeDouble(1.5) + Le32({9}));

    Kel::COMPtr<IMessage> flag = Make<BoolMessage>(0x800C0010, 0u, true);
    // A bool takes four bytes when written today.
    EXPECT_EQ(WritePayload(flag), Le32({0, 0x800C0010, 0, 1}));
}

TEST_F(HostMessages, BoolRecordsOfOldStreamsAreOneByte)
{
    // Up to format 8 a bool is one byte, from format 9 a 32-bit word. 0x100 is true although its
    // low byte is 0, so a reader that looked at one byte would get it wrong.
    struct Case {
        uint32_t format;
        Bytes payload;
        bool value;
    } cases[] = {
        {8, Bytes{1}, true},
        {8, Bytes{0}, false},
        {9, Le32({0x100}), true},
        {14, Le32({0}), false},
    };
    for (const Case& c : cases) {
        Kel::COMPtr<IMessage> message = Make<BoolMessage>();
        Kel::BinInStreamImpl& in = ReadStream(c.format, Le32({0, kMsgId, 0}) + c.payload);
        EXPECT_EQ(message->Read(&in), S_OK) << c.format;
        EXPECT_EQ(AsHostMessage<BoolMessage>(message)->Value(), c.value) << c.format;
        unsigned char rest = 0;
        // Asking for one more byte shows that the right width was consumed: reading one byte of a
        // four-byte bool would leave three behind.
        EXPECT_EQ(in.ReadByte(&rest), E_FAIL) << "the whole record is read, no more: " << c.format;
    }
}

TEST_F(HostMessages, ReadingAddsStoredFlagsToCurrentOnes)
{
    Kel::COMPtr<IMessage> source = Make<Uint32Message>(kMsgId, 0x4u, 1u);
    Bytes payload = WritePayload(source);
    // The target has 0x100 before reading and the record brings 0x4; the two are joined to 0x104.
    // The id and value are replaced, not joined.
    Kel::COMPtr<IMessage> target = Make<Uint32Message>(0u, 0x100u, 0u);
    EXPECT_EQ(target->Read(&ReadStream(14, payload)), S_OK);
    ULONG flags = 0;
    target->GetFlags(&flags);
    EXPECT_EQ(flags, 0x104u);
}

TEST_F(HostMessages, CloneKeepsIdAndPayloadButNotFlagsOrSender)
{
    // No object lives at this address. A message may keep and compare its sender here, but calling
    // through it would crash.
    auto sender = reinterpret_cast<IMessageHandler*>(0x1000);
    Kel::COMPtr<IMessage> original = Make<ViewDoubleMessage>(kMsgId, 0x80000u, kViewType, 6u, 3.25);
    original->SetSender(sender);
    IMessage* copy = nullptr;
    ASSERT_EQ(original->Clone(&copy), S_OK);
    Kel::COMPtr<IMessage> held;
    // Attach takes over the reference that Clone returned without adding one, so the count checked
    // next is 1.
    held.Attach(copy);
    EXPECT_EQ(RefCount(copy), 1u);
    TQuonId id = 0;
    // Starts at 1 so that a getter that wrote nothing would not look like cleared flags.
    ULONG flags = 1;
    copy->GetId(&id);
    copy->GetFlags(&flags);
    EXPECT_EQ(id, kMsgId);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(AsHostMessage<ViewDoubleMessage>(copy)->Value(), 3.25);
    EXPECT_TRUE(SameView<ViewDoubleMessage>(original, copy));
    BOOL echoed = 0;
    copy->HasEchoed(nullptr, &echoed);
    // HasEchoed answers whether the handler passed in is the sender. Asking with null is therefore
    // true for a message that has none, and false for the original.
    EXPECT_EQ(echoed, VARIANT_TRUE) << "a copy has no sender";
    original->HasEchoed(sender, &echoed);
    EXPECT_EQ(echoed, VARIANT_TRUE);
    original->HasEchoed(nullptr, &echoed);
    EXPECT_EQ(echoed, VARIANT_FALSE);
}

TEST_F(HostMessages, FacesAndModification)
{
    Kel::COMPtr<IMessage> message = Make<ViewSpecificMessage>(kMsgId, 0x1u, kViewType, 2u);
    void* face = nullptr;
    // These four interfaces lie on one inheritance chain and share one address, which other code
    // here relies on when it casts between them.
    for (const IID& iid : {IUnknown::iid, IMessage::iid, ISettingsMessage::iid, IPersistObject::iid}) {
        ASSERT_EQ(message->QueryInterface(iid, &face), S_OK);
        EXPECT_EQ(face, static_cast<void*>(message.operator->()));
        // Each successful QueryInterface adds a reference, so each round has to give one back.
        static_cast<IUnknown*>(face)->Release();
    }
    IModifyMessageEx* modify = nullptr;
    ASSERT_EQ(message->QueryInterface(IModifyMessageEx::iid, reinterpret_cast<void**>(&modify)), S_OK);
    // The flags go from 0x1 to 0x40001 and then to 0x40000: SetFlags adds bits and does not
    // replace the value.
    modify->SetFlags(0x40000);
    modify->ClearFlags(0x1);
    modify->SetId(0x800C0001);
    modify->Release();
    ULONG flags = 0;
    TQuonId id = 0;
    message->GetFlags(&flags);
    message->GetId(&id);
    EXPECT_EQ(flags, 0x40000u);
    EXPECT_EQ(id, 0x800C0001u);

    IViewSpecificMessage* view = nullptr;
    ASSERT_EQ(message->QueryInterface(IViewSpecificMessage::iid, reinterpret_cast<void**>(&view)), S_OK);
    QuonViewId address{};
    view->GetViewId(&address);
    view->Release();
    EXPECT_EQ(address.mViewTypeId, kViewType);
    EXPECT_EQ(address.mViewInstanceNumber, 2u);

    EXPECT_EQ(message->QueryInterface(IMessageDescription::iid, &face), E_NOINTERFACE);
    // Any non-null value will do: the call must clear the pointer even though it answers
    // E_NOTIMPL.
    void* data = &face;
    EXPECT_EQ(message->GetMsgData(&data), E_NOTIMPL);
    EXPECT_EQ(data, nullptr);
    // Again a non-null start. Having no settings key is a success with a null key, so callers must
    // test the pointer and not just the result.
    IUnknown* key = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(AsHostMessage<ViewSpecificMessage>(message)->GetSettingsKey(&key), S_OK);
    EXPECT_EQ(key, nullptr);
}

TEST_F(HostMessages, StimulatorMessageReadsBackAsPlainUint32Message)
{
    Kel::COMPtr<IMessage> stim = Make<KelDravex::StimMessage>(kMsgId, 0x20u, 12u);
    // The record names the class Uint32Message, so that is what the reader creates. The value 12
    // and flags 0x20 survive, the stimulator type does not.
    Kel::COMPtr<IMessage> read = ReadObject(WriteObject(stim));
    ASSERT_TRUE(read);
    EXPECT_EQ(AsHostMessage<KelDravex::StimMessage>(read), nullptr);
    ASSERT_NE(AsHostMessage<Uint32Message>(read), nullptr);
    EXPECT_EQ(AsHostMessage<Uint32Message>(read)->Value(), 12u);
    ULONG flags = 0;
    read->GetFlags(&flags);
    EXPECT_EQ(flags, 0x20u);
}

TEST_F(HostMessages, Str31KeepsStoredWidthAndReadsBackTerminated)
{
    const Kel::String longTitle(u"abcdefghijklmnopqrstuvwxyz01234"); // 31 units
    Kel::COMPtr<IMessage> message = Make<Str31Msg>(kMsgId, 0u, longTitle);
    EXPECT_EQ(AsHostMessage<Str31Msg>(message)->Text(), longTitle) << "kept whole in memory";
    Bytes payload = WritePayload(message);
    // Header of 12 bytes and a fixed field of 16 units, 32 bytes, however long the text is.
    ASSERT_EQ(payload.size(), 12u + 32u);

    // Read over a message that held a longer text: nothing of it remains.
    Kel::COMPtr<IMessage> target = Make<Str31Msg>(0u, 0u, Kel::String(u"ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ"));
    // The target held 31 characters. Sixteen are read and the text must end there, so the reader
    // has to terminate it and not leave the old Z's behind.
    EXPECT_EQ(target->Read(&ReadStream(14, payload)), S_OK);
    EXPECT_EQ(AsHostMessage<Str31Msg>(target)->Text(), Kel::String(u"abcdefghijklmnop"));

    // More than 31 units: cut to 31; a pair across a cut is dropped whole.
    const std::u16string pairAt30 = std::u16string(30, u'x') + u"\U0001F600";
    // Thirty letters and a pair make 32 units. A cut at 31 would keep half of the pair, so the
    // whole pair goes and 30 remain.
    EXPECT_EQ(Str31Msg(0, 0, Kel::String(pairAt30.c_str())).Text().Length(), 30);
    // 21 units, so nothing is cut in memory. The pair takes units 16 and 17, just across the
    // 16-unit limit of the stored field.
    const std::u16string pairAt15 = std::u16string(15, u'y') + u"\U0001F600" + u"tail";
    Kel::COMPtr<IMessage> split = Make<Str31Msg>(kMsgId, 0u, Kel::String(pairAt15.c_str()));
    Bytes stored = WritePayload(split);
    // Unit 16 of the field, bytes 30 and 31 after the header, is zero where the first half of the
    // pair would have been.
    EXPECT_EQ(stored[12 + 30], 0);
    EXPECT_EQ(stored[12 + 31], 0);
    Kel::COMPtr<IMessage> back = Make<Str31Msg>();
    back->Read(&ReadStream(14, stored));
    EXPECT_EQ(AsHostMessage<Str31Msg>(back)->Text(), Kel::String(std::u16string(15, u'y').c_str()));

    // A damaged record with a lone high surrogate at the cut is read without it.
    Bytes damaged = Le32({0, kMsgId, 0}) + Le16({u'a', u'b'}) + Bytes(26, 'c') + Le16({0xD83D});
    // Two letters, 26 bytes that make 13 units, and the lone surrogate fill the 16 units. Without
    // the last one, 15 are left.
    back->Read(&ReadStream(14, damaged));
    EXPECT_EQ(AsHostMessage<Str31Msg>(back)->Text().Length(), 15);
}

TEST_F(HostMessages, DamageIsReportedNotHidden)
{
    // A malformed string record gives the stream's code.
    Kel::COMPtr<IMessage> text = Make<SetDocumentStringMsg>();
    Bytes bad = Le32({0, kMsgId, 0}) + Le32({0x80000001, 2, 0xFFFFFFFF}) + Bytes{'a', 0, 0, 0};
    // The code from the string reader is passed on as it is and not turned into a general E_FAIL.
    EXPECT_EQ(text->Read(&ReadStream(14, bad)), Kel::KEL_E_ARRAYSIZE);

    // A short record: E_FAIL, and what was read so far stays.
    Kel::COMPtr<IMessage> pair = Make<ViewUint32PairMessage>();
    // Ends after the first of the two values.
    Bytes shortRecord = Le32({0, kMsgId, 0, kViewType, 1, 5});
    EXPECT_EQ(pair->Read(&ReadStream(14, shortRecord)), E_FAIL);
    // These messages read straight into their fields, so a failed read leaves the message half
    // filled. Callers must not use it as if it were unchanged.
    EXPECT_EQ(AsHostMessage<ViewUint32PairMessage>(pair)->First(), 5u);
}

} // namespace

namespace {

using namespace msg_test;

class MessageClassObjects : public MessageTest {};

TEST_F(MessageClassObjects, IdMessageClassMakesMessagesButNoGenericInstances)
{
    IMessageClass* messages = nullptr;
    ASSERT_EQ(fw.objects.GetClassObject(IdMessage::StaticClassId(), IMessageClass::iid,
                                        reinterpret_cast<void**>(&messages)),
              S_OK);
    void* generic = nullptr;
    EXPECT_EQ(messages->QueryInterface(IGenericClassObject::iid, &generic), E_NOINTERFACE);
    // The id class refuses generic creation because a message needs an id and flags; CreateMessage
    // below takes both.
    EXPECT_EQ(messages->CreateInstance(nullptr, IUnknown::iid, &generic), E_NOTIMPL);
    EXPECT_EQ(generic, nullptr);

    IMessage* made = nullptr;
    ASSERT_EQ(messages->CreateMessage(0x800C0011, 0x4, &made), S_OK);
    // The new message belongs to the caller with a single reference, which is released once its
    // payload has been written.
    EXPECT_EQ(RefCount(made), 1u);
    TQuonId id = 0;
    made->GetId(&id);
    EXPECT_EQ(id, 0x800C0011u);

    Bytes payload = WritePayload(made);
    made->Release();
    IPersistObject* read = nullptr;
    // Takes the bare payload, not a full object record; the class is given by the argument and not
    // read from the stream.
    EXPECT_EQ(messages->CreateFromStream(IdMessage::StaticClassId(), &ReadStream(14, payload), &read), S_OK);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(RefCount(read), 1u);
    read->Release();

    BSTR name = nullptr;
    messages->GetClassName(&name);
    EXPECT_EQ(std::u16string(name), u"class IdMessage");
    // The name is a BSTR that the caller owns and must free.
    SysFreeString(name);
    messages->Release();
}

TEST_F(MessageClassObjects, PersistClassRefusesAggregationAndKeepsAFailedRead)
{
    IPersistClassObject* persist = nullptr;
    ASSERT_EQ(fw.objects.GetClassObject(Uint32Message::StaticClassId(), IPersistClassObject::iid,
                                        reinterpret_cast<void**>(&persist)),
              S_OK);
    void* object = nullptr;
    // The outer object is just some non-null pointer. It is refused without being used, which is
    // what makes this made-up address possible.
    EXPECT_EQ(persist->CreateInstance(reinterpret_cast<IUnknown*>(&object), IUnknown::iid, &object), E_FAIL);
    EXPECT_EQ(persist->CreateInstance(nullptr, IMessage::iid, &object), S_OK);
    static_cast<IUnknown*>(object)->Release();
    EXPECT_EQ(persist->CreateInstance(nullptr, IMessageDescription::iid, &object), E_NOINTERFACE);

    IPersistObject* read = nullptr;
    // The record stops after version and id, so the flags are missing. The result is E_FAIL, yet
    // the object is still handed out and the caller has to release it.
    EXPECT_EQ(persist->CreateFromStream(0, &ReadStream(14, Le32({0, 1})), &read), E_FAIL);
    ASSERT_NE(read, nullptr) << "the object stays even when reading fails";
    read->Release();
    persist->Release();

    EXPECT_EQ(KymarIds::MakeActiveDocMsgId(7),
              Quon::MakeQuonId(KymarIds::FamilyId(KymarIds::ActiveDocMsgFamily_GUID), 7));
    // A family of 0 would mean that the lookup gave nothing, and the equality above would not
    // notice, as both sides use it.
    EXPECT_NE(Quon::FamilyOf(KymarIds::MakeActiveDocMsgId(7)), 0);
}

} // namespace

#include "framework/client/messages/HostClassObjects.h"

namespace {

TEST_F(MessageClassObjects, ProgressClassMakesCountedProgress)
{
    IProgressClass* progressClass = nullptr;
    ASSERT_EQ(fw.objects.GetClassObject(KymarIds::ProgressClassId(), IProgressClass::iid,
                                        reinterpret_cast<void**>(&progressClass)),
              S_OK);
    BSTR name = nullptr;
    progressClass->GetClassName(&name);
    // This class gives its bare name, while the message classes put "class " before theirs.
    EXPECT_EQ(std::u16string(name), u"ProgressClass");
    SysFreeString(name);
    void* generic = nullptr;
    EXPECT_EQ(progressClass->QueryInterface(IGenericClassObject::iid, &generic), E_NOINTERFACE);

    Kel::String title(u"Importing"), message(u"Reading blocks");
    IProgress* progress = nullptr;
    ASSERT_EQ(progressClass->CreateProgress(4, title.Interface(), message.Interface(), VARIANT_TRUE, &progress), S_OK);
    EXPECT_EQ(RefCount(progress), 1u);
    EXPECT_EQ(progress->Step(), S_OK);
    // One step of four is 25 percent. The cast is unchecked and relies on the class object
    // creating a Kel::ShowProgress.
    EXPECT_DOUBLE_EQ(static_cast<Kel::ShowProgress*>(progress)->Progress(), 25.0);
    // A result of 0 shows that the class object kept no reference of its own, so the progress ends
    // with its caller.
    EXPECT_EQ(progress->Release(), 0u);
    progressClass->Release();
}

} // namespace

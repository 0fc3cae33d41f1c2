/*
 * Checks message payload records by making messages through the factory, writing them to a stream,
 * reading them back and comparing the result. A record starts with a 32-bit descriptor whose 4-bit
 * codes, lowest first, give the kinds of the values packed behind it. ValueAt and AsStandard look
 * into that record, while WriteObject and ReadBack carry a message through the stream. Later tests
 * feed hand-built damaged streams to the factory, check composite messages and follow a sender's
 * message into a handler.
 */
#include "framework/quon/fwmessages/tests/Fixture.h"

#include <array>
#include <cstring>

#include "base/errors/ResultCodes.h"
#include "base/string/KelString.h"
#include "framework/client/handlers/MessageHandler.h"
#include "framework/quon/fwmessages/PayloadRecord.h"

namespace fwmessages_test {
namespace {

constexpr TQuonId kId = 0x800C0007;

// The casts are unchecked, so the argument must really be a StandardMessage. Going through
// ISettingsMessage fixes which base path the downcast takes.
Quon::StandardMessage* AsStandard(IMessage* m)
{
    // The factory's messages are StandardMessages; their IMessage face is the ISettingsMessage one.
    return static_cast<Quon::StandardMessage*>(static_cast<ISettingsMessage*>(m));
}

// Offsets count from the start of the record, so 0 reads the descriptor and 4 the first value. The
// memcpy matters because values are packed without padding: a double right behind the descriptor
// sits at offset 4, where a direct read could be misaligned. For an interface value the result is
// the bare pointer, with no reference added.
template <typename T>
T ValueAt(IMessage* m, size_t offset)
{
    void* data = nullptr;
    EXPECT_EQ(m->GetMsgData(&data), S_OK);
    T value;
    std::memcpy(&value, static_cast<unsigned char*>(data) + offset, sizeof value);
    return value;
}

class StandardMessages : public MessageTest {};

// With no values the descriptor is 0 and the payload is its 4 bytes alone. The flags 0x80000 and
// the id must survive the stream too.
TEST_F(StandardMessages, IdMessageRecordIsTheDescriptorAlone)
{
    Kel::COMPtr<IMessage> m;
    ASSERT_EQ(Factory().CreateIdMessage(kId, 0x80000, 0, 0, nullptr, m.ClearForOutput()), S_OK);
    EXPECT_EQ(AsStandard(m)->PayloadLength(), 4u);
    EXPECT_EQ(ValueAt<uint32_t>(m, 0), 0u);
    // word32 1, word32 4, then the id-message form starting with its word16 version 1.
    EXPECT_EQ(RecordBytes(m.get(), 10), (Le32({1, 4}) + Bytes{1, 0}));

    auto back = ReadBack<IMessage>(WriteObject(m));
    ASSERT_TRUE(back);
    EXPECT_EQ(IdOf(back), kId);
    ULONG flags = 0;
    back->GetFlags(&flags);
    EXPECT_EQ(flags, 0x80000u);
    EXPECT_EQ(AsStandard(back)->PayloadLength(), 4u);
}

// Descriptor 0x31 reads from the low end: code 1 is the uint32, code 3 the double. The values
// follow in that order, so 7 lies at offset 4, 2.5 at offset 8, and the length is 4 + 4 + 8 = 16.
TEST_F(StandardMessages, TypedSlotsLayTheirValuesOutInDescriptorOrder)
{
    Kel::COMPtr<IMessage> m;
    ASSERT_EQ(Factory().CreateUint32DoubleMessage(kId, 0, 0, 0, nullptr, 7, 2.5, m.ClearForOutput()), S_OK);
    EXPECT_EQ(AsStandard(m)->PayloadLength(), 16u);
    EXPECT_EQ(ValueAt<uint32_t>(m, 0), 0x31u);
    EXPECT_EQ(ValueAt<uint32_t>(m, 4), 7u);
    EXPECT_EQ(ValueAt<double>(m, 8), 2.5);

    auto back = ReadBack<IMessage>(WriteObject(m));
    ASSERT_TRUE(back);
    EXPECT_EQ(AsStandard(back)->PayloadLength(), 16u);
    EXPECT_EQ(ValueAt<uint32_t>(back, 4), 7u);
    EXPECT_EQ(ValueAt<double>(back, 8), 2.5);

    // The description names the id and the values.
    char text[64];
    // Passes the buffer's capacity in, since GetDescription takes the length by pointer.
    ULONG length = sizeof text;
    Kel::COMPtr<IMessageDescription> description;
    ASSERT_EQ(m->QueryInterface(IMessageDescription::iid, description.ClearForOutputVoid()), S_OK);
    ASSERT_EQ(description->GetDescription(text, &length), S_OK);
    EXPECT_STREQ(text, "Id: 0x800c0007 Data: 7, 2.5");
}

// Descriptor 0x71 is a uint32 followed by a string, whose record slot holds an interface pointer.
// A stream read has to build a new string object with equal text, whereas a clone points to the
// same object and holds its own reference.
TEST_F(StandardMessages, StringsComeBackEqualInNewObjectsAndClonesShareThem)
{
    Kel::String text(u"Zero All \u00B5V");
    Kel::COMPtr<IMessage> m;
    ASSERT_EQ(Factory().CreateUint32StringMessage(kId, 0, 0, 0, nullptr, 3, text.Interface(), m.ClearForOutput()),
              S_OK);
    EXPECT_EQ(ValueAt<uint32_t>(m, 0), 0x71u);
    // The stored length is 4 for the descriptor, 4 for the uint32 and 4 for the string, whatever
    // the size of a pointer in memory.
    EXPECT_EQ(AsStandard(m)->StoredPayloadLength(), 12u) << "an interface value counts 4 bytes as stored";

    auto back = ReadBack<IMessage>(WriteObject(m));
    ASSERT_TRUE(back);
    auto* stored = ValueAt<IAutoKelString*>(back, 8);
    ASSERT_NE(stored, nullptr);
    // A different address together with equal text shows that the string was rebuilt from the
    // stream and not carried over as a pointer.
    EXPECT_NE(stored, text.Interface());
    EXPECT_EQ(Kel::String(stored), text);

    // Taken while m is alive, so its reference is already in the count and the clone alone
    // accounts for the difference of one.
    const ULONG before = RefCount(text.Interface());
    Kel::COMPtr<IMessage> copy;
    ASSERT_EQ(m->Clone(copy.ClearForOutput()), S_OK);
    EXPECT_EQ(AsStandard(copy)->PayloadLength(), AsStandard(m)->PayloadLength());
    EXPECT_EQ(ValueAt<IAutoKelString*>(copy, 8), text.Interface());
    EXPECT_EQ(RefCount(text.Interface()), before + 1);
    // Dropping the clone has to give back exactly the reference it took; the count returns to its
    // earlier value while m still holds the string.
    copy.Release();
    EXPECT_EQ(RefCount(text.Interface()), before);
}

// A nonzero view type makes the message answer IViewSpecificMessage; with view type 0 the query
// must fail, even though instance number 4 is passed in both cases.
TEST_F(StandardMessages, ViewSpecificMessagesAnswerTheViewFace)
{
    struct Case {
        TQuonId viewType;
        bool answers;
    };
    for (const Case& c : {Case{0x800D0001, true}, Case{0, false}}) {
        Kel::COMPtr<IMessage> m;
        ASSERT_EQ(Factory().CreateUint32Message(kId, 0, c.viewType, 4, nullptr, 1, m.ClearForOutput()), S_OK);
        Kel::COMPtr<IViewSpecificMessage> view;
        EXPECT_EQ(SUCCEEDED(m->QueryInterface(IViewSpecificMessage::iid, view.ClearForOutputVoid())), c.answers);
        if (!c.answers)
            continue;
        auto back = ReadBack<IViewSpecificMessage>(WriteObject(m));
        ASSERT_TRUE(back);
        QuonViewId id{};
        back->GetViewId(&id);
        EXPECT_EQ(id.mViewTypeId, c.viewType);
        EXPECT_EQ(id.mViewInstanceNumber, 4u);
    }
}

// Eight 4-bit codes fill the 32-bit descriptor, leaving no zero code to end it, so the walk over
// the codes has to stop by count. The second half packs the other kinds into one record and
// compares it bytewise after a round trip.
TEST_F(StandardMessages, AllKindsRoundTripAndEightCodesEndTheRecord)
{
    // Eight values, then a ninth code that is not part of the record.
    unsigned char record[4 + 8 * 4 + 4] = {};
    const uint32_t eight = 0x11111111;
    std::memcpy(record, &eight, 4);
    for (uint32_t i = 0; i < 8; ++i)
        std::memcpy(record + 4 + 4 * i, &i, 4);
    Kel::COMPtr<IMessage> m;
    ASSERT_EQ(Factory().CreateMessage(kId, 0, 0, 0, nullptr, record, m.ClearForOutput()), S_OK);
    // 4 bytes of descriptor and 8 values of 4 bytes give 36; the last 4 bytes of the 40-byte
    // buffer must not be counted.
    EXPECT_EQ(AsStandard(m)->PayloadLength(), 36u);
    auto back = ReadBack<IMessage>(WriteObject(m));
    ASSERT_TRUE(back);
    EXPECT_EQ(AsStandard(back)->PayloadLength(), 36u);
    // The eighth value starts at 4 + 7 * 4 = 32 and holds its own index, 7.
    EXPECT_EQ(ValueAt<uint32_t>(back, 4 + 7 * 4), 7u);

    // A record of every other kind: int32, QuonId, DynId, rectangle, size, object, blob.
    Kel::COMPtr<IMessage> inner;
    Factory().CreateIdMessage(0x800C0099, 0, 0, 0, nullptr, inner.ClearForOutput());
    Kel::COMPtr<IPersistObject> object;
    inner->QueryInterface(IPersistObject::iid, object.ClearForOutputVoid());
    std::vector<unsigned char> mixed(4);
    // The codes combine to 0x0A698542, read from the right: 2, 4, 5, 8, 9, 6, A. The top code
    // stays 0 and ends the record after seven values.
    const uint32_t descriptor = 0x2 | 0x4 << 4 | 0x5 << 8 | 0x8 << 12 | 0x9 << 16 | 0x6 << 20 | 0xA << 24;
    std::memcpy(mixed.data(), &descriptor, 4);
    // Appends the raw bytes with no padding, as the record wants them. After the 2-byte DynId the
    // rectangle therefore starts at offset 14, not 16.
    auto put = [&mixed](const auto& v) {
        const auto* p = reinterpret_cast<const unsigned char*>(&v);
        mixed.insert(mixed.end(), p, p + sizeof v);
    };
    put(int32_t{-5});
    put(TQuonId{0x800E0002});
    put(uint16_t{0x8001});
    put(std::array<int32_t, 4>{1, -2, 3, -4});
    put(std::array<int32_t, 2>{640, 480});
    // Puts the bare pointer into the buffer without adding a reference, so object has to stay
    // alive until the message is made.
    put(object.get());
    // A blob is a length word followed by that many bytes, here 3.
    put(uint32_t{3});
    mixed.insert(mixed.end(), {0xAB, 0xCD, 0xEF});
    Kel::COMPtr<IMessage> all;
    ASSERT_EQ(Factory().CreateMessage(kId, 0, 0, 0, nullptr, mixed.data(), all.ClearForOutput()), S_OK);
    EXPECT_EQ(AsStandard(all)->PayloadLength(), mixed.size());
    auto again = ReadBack<IMessage>(WriteObject(all));
    ASSERT_TRUE(again);
    const unsigned char* a = AsStandard(all)->Record();
    const unsigned char* b = AsStandard(again)->Record();
    ASSERT_EQ(AsStandard(again)->PayloadLength(), mixed.size());
    // Sums the descriptor, int32, QuonId, DynId, rectangle and size, which puts the object pointer
    // at offset 38.
    const size_t objectAt = 4 + 4 + 4 + 2 + 16 + 8;
    EXPECT_EQ(std::memcmp(a, b, objectAt), 0);
    // Skips the 8 bytes of the pointer, which differ because reading makes a new object, and
    // compares the blob behind it. The 8 assumes 64-bit pointers.
    EXPECT_EQ(std::memcmp(a + objectAt + 8, b + objectAt + 8, mixed.size() - objectAt - 8), 0);
    IPersistObject* readObject = nullptr;
    // The record keeps ownership of this pointer; the query below takes a separate reference for
    // the test.
    std::memcpy(&readObject, b + objectAt, sizeof readObject);
    Kel::COMPtr<IMessage> readMessage;
    ASSERT_EQ(readObject->QueryInterface(IMessage::iid, readMessage.ClearForOutputVoid()), S_OK);
    EXPECT_EQ(IdOf(readMessage), 0x800C0099u);

    // Unknown kinds are refused at creation.
    const uint32_t unknown = 0xB;
    Kel::COMPtr<IMessage> refused;
    EXPECT_EQ(Factory().CreateMessage(kId, 0, 0, 0, nullptr, &unknown, refused.ClearForOutput()), E_INVALIDARG);
}

// Each case builds a stream by hand with its own version, stated length and payload bytes. The
// stated length and the bytes really present vary separately: length 6 leaves 2 bytes behind the
// descriptor for a 4-byte value, and length 12 leaves 4 bytes for a blob that claims 0x7FFFFFFF.
// With a stated length of 0xFFFFFFFF the blob fits on paper, but the stream holds just 8 payload
// bytes, and E_FAIL is expected.
TEST_F(StandardMessages, DamagedStreamRecordsFail)
{
    struct Case {
        const char* label;
        uint32_t version;
        uint32_t length;
        Bytes payload;
        HRESULT expected;
    };
    const Case cases[] = {
        {"newer version", 2, 8, Le32({1, 5}), Kel::KEL_E_NOTVALIDFILE},
        {"value beyond the stored length", 1, 6, Le32({1, 5}), Kel::KEL_E_ARRAYSIZE},
        {"blob longer than the stored length", 1, 12, Le32({0xA, 0x7FFFFFFF}), Kel::KEL_E_ARRAYSIZE},
        {"huge blob within a damaged length", 1, 0xFFFFFFFF, Le32({0xA, 0x7FFFFFFF}), E_FAIL},
        {"unknown kind", 1, 8, Le32({0xC, 0}), Kel::KEL_E_UNEXPECTEDVALUE},
        {"fits", 1, 8, Le32({1, 5}), S_OK},
    };
    Kel::COMPtr<IMessage> model;
    Factory().CreateIdMessage(kId, 0, 0, 0, nullptr, model.ClearForOutput());
    for (const Case& c : cases) {
        Bytes bytes = Write([&](Kel::BinOutStreamImpl& out) {
            // Keeps the order of a written message: version, length, id-message form, then
            // payload. The qualified Write call bypasses virtual dispatch, so the model adds no
            // version, length or payload of its own.
            out.WriteWord32(c.version);
            out.WriteWord32(c.length);
            // The id-message form alone: what the standard message writes after its two words.
            static_cast<QuonIdMessage*>(AsStandard(model))->QuonIdMessage::Write(&out);
            out.WriteBytes(c.payload.data(), static_cast<ULONG>(c.payload.size()));
        });
        auto& in = Reader(bytes);
        // A value that is neither null nor a real object, so the checks below can tell an
        // untouched out pointer from one set to null. It must never be dereferenced or released.
        IPersistObject* object = reinterpret_cast<IPersistObject*>(1);
        HRESULT hr = Quon::StandardMsgFactoryObject()->CreateFromStream(kId, &in, &object);
        EXPECT_EQ(hr, c.expected) << c.label;
        // A newer version is turned down before the out pointer is written; the other failures
        // must leave null there.
        if (c.version > 1)
            EXPECT_EQ(object, reinterpret_cast<IPersistObject*>(1)) << c.label << ": out pointer untouched";
        else if (FAILED(hr))
            EXPECT_EQ(object, nullptr) << c.label;
        else {
            Kel::COMPtr<IPersistObject> held;
            // Attach takes over the reference that came with the object, so it is released at the
            // end of the scope.
            held.Attach(object);
        }
    }
}

// The composite's id and the message in its list must both survive the stream. The inner message
// has one double, so its value lies directly behind the descriptor at offset 4.
TEST_F(StandardMessages, CompositeAndBlockMessagesCarryTheirLists)
{
    Kel::COMPtr<IMessage> composite;
    ASSERT_EQ(Quon::CompositeMessageClassObject()->CreateCompositeMessage(0x800C0070, 2, 0x800F0003,
                                                                          composite.ClearForOutput()),
              S_OK);
    Kel::COMPtr<IMessageContainer> list;
    ASSERT_EQ(composite->QueryInterface(IMessageContainer::iid, list.ClearForOutputVoid()), S_OK);
    Kel::COMPtr<IMessage> inner;
    Factory().CreateDoubleMessage(0x800C0071, 0, 0, 0, nullptr, 9.75, inner.ClearForOutput());
    list->AddMessage(inner);

    auto back = ReadBack<ICompositeMessage>(WriteObject(composite));
    ASSERT_TRUE(back);
    TQuonId compositeId = 0;
    back->GetCompositeId(&compositeId);
    EXPECT_EQ(compositeId, 0x800F0003u);
    Kel::COMPtr<IMessageContainer> backList;
    ASSERT_EQ(back->QueryInterface(IMessageContainer::iid, backList.ClearForOutputVoid()), S_OK);
    auto messages = MessagesOf(backList);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(ValueAt<double>(messages[0], 4), 9.75);

    Kel::COMPtr<IUnknown> none;
    // Plain CreateInstance is refused by both class objects; a composite is made through
    // CreateCompositeMessage above, which takes its ids.
    EXPECT_EQ(Quon::CompositeMessageClassObject()->CreateInstance(nullptr, IUnknown::iid, none.ClearForOutputVoid()),
              E_NOTIMPL);
    EXPECT_EQ(Quon::BlockMessageClassObject()->CreateInstance(nullptr, IUnknown::iid, none.ClearForOutputVoid()),
              E_NOTIMPL);
}

// A handler at the end of the sender's path.
class Catcher final : public IMessageHandler {
public:
    HRESULT QueryInterface(REFIID, void** ppv) override { return *ppv = nullptr, E_NOINTERFACE; }
    // The count is fixed because a Catcher lives on the test's stack and is never deleted through
    // Release.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT DispatchKelMessage(IMessage* m) override
    {
        // Keeps the message for inspection after the send has returned; the next message replaces
        // it.
        caught = m;
        // The tests expect this 1 back from the sender, which shows that the handler's own result
        // is passed through.
        return 1;
    }
    HRESULT AddChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT DetachChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT SetParent(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT GetDefaultHandler(IMessageHandler**) override { return E_NOTIMPL; }
    Kel::COMPtr<IMessage> caught;
};

// The sender takes one array: the message id, then a record. In {0x800C0080, 0x11, 4, 5} the
// descriptor 0x11 announces two uint32 values, so in the message 4 lies at offset 4 and 5 at
// offset 8.
TEST_F(StandardMessages, SendersBuildStandardMessagesFromRecords)
{
    Catcher catcher;
    QuonMessageSender sender(&catcher, false);
    // Message id, then the payload record.
    const uint32_t record[] = {0x800C0080, 0x11, 4, 5};
    EXPECT_EQ(sender.SendViewMessage(&catcher, record, 0x800D0002, 1, 0), 1);
    ASSERT_TRUE(catcher.caught);
    EXPECT_EQ(IdOf(catcher.caught), 0x800C0080u);
    EXPECT_EQ(ValueAt<uint32_t>(catcher.caught, 0), 0x11u);
    EXPECT_EQ(ValueAt<uint32_t>(catcher.caught, 8), 5u);
    ULONG flags = 0;
    catcher.caught->GetFlags(&flags);
    EXPECT_EQ(flags, 0x40u);

    EXPECT_EQ(sender.SendIdMessage(&catcher, 0x800C0081, 8), 1);
    EXPECT_EQ(IdOf(catcher.caught), 0x800C0081u);
    // An id message has no values, so its record is the 4-byte descriptor.
    EXPECT_EQ(AsStandard(catcher.caught)->PayloadLength(), 4u);
}

} // namespace
} // namespace fwmessages_test

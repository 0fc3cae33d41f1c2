// The separator-positions message: its record form, what its class object makes and the
// corrupt records it refuses without touching the proportions it holds.
#include <cstring>
#include <limits>

#include "app/recording_window/view/PositionDragRectsMsg.h"
#include "base/errors/Errors.h"
#include "base/errors/ResultCodes.h"
#include "framework/client/messages/tests/MessageFixture.h"
#include "framework/quon/fwmessages/FrameworkMessages.h"
#include "framework/quon/fwmessages/Macro.h"

namespace {

using namespace msg_test;

// Exercises a message that holds an array of floats: written and read back alone and inside a
// macro, then checked for its payload layout, its default instance and its refusal of malformed
// arrays. The helpers build the expected or corrupt bytes apart from the message's own writer, so
// a change in the stored form shows up as a mismatch. Values that went through a record are
// compared by their bits, and the refused reads are also checked for what the message still holds
// afterwards.
AssignableArray<float> Proportions(std::initializer_list<float> values)
{
    AssignableArray<float> array;
    for (float value : values)
        array.Add(value);
    return array;
}

// Lays each float out as four bytes, lowest first: 0.25f has the bits 0x3E800000 and gives 00 00
// 80 3E.
Bytes FloatBytes(std::initializer_list<float> values)
{
    Bytes bytes;
    for (float value : values) {
        uint32_t bits = 0;
        // Copies the representation; a numeric conversion would turn 0.25f into 0.
        std::memcpy(&bits, &value, sizeof bits);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(bits >> shift));
    }
    return bytes;
}

// The inner cast is not checked at run time, so the message must really be an ISettingsMessage.
// The outer one is checked and gives null for another class, which is why callers assert on the
// result.
PositionDragRectsMsg* AsDragRects(IMessage* message)
{
    return dynamic_cast<PositionDragRectsMsg*>(static_cast<ISettingsMessage*>(message));
}

class PositionDragRects : public MessageTest {
protected:
    Kel::COMPtr<IMessage> Make(TQuonId id, const AssignableArray<float>& values, TQuonId viewType = 0)
    {
        return Kel::COMPtr<IMessage>((new PositionDragRectsMsg(id, values, viewType, 3))->AsMessage());
    }
};

TEST_F(PositionDragRects, ProportionsSurviveTheirRecordBitForBit)
{
    // 0.2f and a third have no exact binary form and 7.5e-8f is tiny, so rounding or a short text
    // form on the way would change their bits. The empty array covers a count of zero.
    const AssignableArray<float> cases[] = {
        Proportions({0.125f, 0.2f, 1.0f / 3.0f, 0.0f, 7.5e-8f}),
        Proportions({}),
    };
    for (const auto& values : cases) {
        // The non-zero view type is what makes the flags at the end include kViewSpecific.
        Kel::COMPtr<IMessage> written = Make(PositionDragRectsMsg::kChannelRowsId, values, 0x800C0400);
        HRESULT hr = E_FAIL;
        Kel::COMPtr<IMessage> read = ReadObject(WriteObject(written.get()), &hr);
        ASSERT_EQ(hr, S_OK);
        PositionDragRectsMsg* message = AsDragRects(read.get());
        ASSERT_NE(message, nullptr);
        // The counts must agree before memcmp, which reads values.Count() floats from the
        // message's array.
        ASSERT_EQ(message->Count(), values.Count());
        EXPECT_EQ(std::memcmp(message->begin(), values.begin(), sizeof(float) * values.Count()), 0);
        TQuonId id = 0;
        read->GetId(&id);
        EXPECT_EQ(id, PositionDragRectsMsg::kChannelRowsId);
        ULONG flags = 0;
        read->GetFlags(&flags);
        EXPECT_EQ(flags, PositionDragRectsMsg::kFlags | MsgFlags::kViewSpecific);
    }
}

TEST_F(PositionDragRects, ProportionsRecordedInAMacroComeBackBitForBit)
{
    // A static local is initialised once per process, so repeating the test does not register the
    // classes a second time.
    static const bool registered = [this] {
        Quon::RegisterFrameworkMessageClasses(&fw.objects);
        return true;
    }();
    ASSERT_TRUE(registered);
    const AssignableArray<float> values = Proportions({0.1f, 0.15f, 0.2f, 0.25f, 0.3f});
    Kel::COMPtr<IMessageContainer> macro;
    ASSERT_EQ(Quon::MacroClassObject()->CreateInstance(nullptr, IMessageContainer::iid, macro.ClearForOutputVoid()),
              S_OK);
    macro->AddMessage(Make(PositionDragRectsMsg::kChannelRowsId, values));

    IMessageContainer* raw = nullptr;
    ASSERT_EQ(ReadStream(WriteObject(macro.get()))
                  .ReadObjectAndQuery(&IMessageContainer::iid, reinterpret_cast<void**>(&raw)),
              S_OK);
    Kel::COMPtr<IMessageContainer> back;
    // The query's result already carries a reference; Attach hands it to the holder instead of
    // adding another.
    back.Attach(raw);
    Kel::COMPtr<IEnumMessages> messages;
    back->EnumMessages(messages.ClearForOutput());
    Kel::COMPtr<IMessage> first;
    ULONG fetched = 0;
    ASSERT_EQ(messages->Next(1, first.ClearForOutput(), &fetched), S_OK);
    PositionDragRectsMsg* message = AsDragRects(first.get());
    ASSERT_NE(message, nullptr);
    ASSERT_EQ(message->Count(), 5);
    EXPECT_EQ(std::memcmp(message->begin(), values.begin(), sizeof(float) * 5), 0);
}

TEST_F(PositionDragRects, PayloadEndsWithCountItsNegationAndTheFloats)
{
    Kel::COMPtr<IMessage> message = Make(PositionDragRectsMsg::kSectionSplitId, Proportions({0.25f, 0.75f}));
    const Bytes payload = WritePayload(AsDragRects(message.get()));
    // 0xFFFFFFFE is -2 in 32 bits, so the tail is eight bytes of header and eight of floats. Only
    // these 16 bytes are compared; whatever precedes them is left open.
    const Bytes tail = Le32({2, 0xFFFFFFFEu}) + FloatBytes({0.25f, 0.75f});
    // Without this, a shorter payload would put the start iterator below before begin().
    ASSERT_GE(payload.size(), tail.size());
    EXPECT_EQ(Bytes(payload.end() - static_cast<std::ptrdiff_t>(tail.size()), payload.end()), tail);
}

TEST_F(PositionDragRects, ClassObjectMakesSixteenZerosAndRefusesAggregation)
{
    IPersistClassObject* persist = nullptr;
    ASSERT_EQ(fw.objects.GetClassObject(PositionDragRectsMsg::StaticClassId(), IPersistClassObject::iid,
                                        reinterpret_cast<void**>(&persist)),
              S_OK);
    void* object = nullptr;
    // The outer object is just a non-null address, not a real IUnknown, so the call has to refuse
    // it without calling through it.
    EXPECT_EQ(persist->CreateInstance(reinterpret_cast<IUnknown*>(&object), IUnknown::iid, &object), E_FAIL);
    ASSERT_EQ(persist->CreateInstance(nullptr, IMessage::iid, &object), S_OK);
    Kel::COMPtr<IMessage> made(static_cast<IMessage*>(object));
    made->Release(); // the holder took its own reference
    PositionDragRectsMsg* message = AsDragRects(made.get());
    ASSERT_NE(message, nullptr);
    ASSERT_EQ(message->Count(), 16);
    for (float value : *message)
        EXPECT_EQ(value, 0.0f);

    BSTR name = nullptr;
    persist->GetClassName(&name);
    EXPECT_EQ(std::u16string(name), u"class PositionDragRectsMsg");
    // The caller owns the returned string and frees it once the comparison has copied it.
    SysFreeString(name);
    persist->Release();
}

TEST_F(PositionDragRects, CorruptProportionsAreRefusedAndTheOldOnesKept)
{
    struct Case {
        const char* label;
        Bytes floats;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Only the first case breaks the negation; the others carry a correct one, so a later check
    // must refuse them. 0x10000000 floats would need 1 GiB where four bytes follow. 0x80000000 is
    // its own negation, and its size in bytes, 2^33, wraps to 0 in 32 bits.
    const Case cases[] = {
        {"check is not the negated count", Le32({2, 2}) + FloatBytes({0.5f, 0.5f})},
        {"count beyond the bytes left", Le32({0x10000000u, 0xF0000000u}) + FloatBytes({0.5f})},
        {"count beyond any array", Le32({0x80000000u, 0x80000000u})},
        {"not a number", Le32({2, 0xFFFFFFFEu}) + FloatBytes({0.5f, nan})},
        {"negative", Le32({1, 0xFFFFFFFFu}) + FloatBytes({-0.25f})},
        {"infinite", Le32({1, 0xFFFFFFFFu}) + FloatBytes({std::numeric_limits<float>::infinity()})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new message for each case, with proportions that appear in none of the corrupt
        // records, so a partial overwrite would show.
        PositionDragRectsMsg message(PositionDragRectsMsg::kSectionSplitId, Proportions({0.3f, 0.7f}), 0, 0);
        EXPECT_THROW(
            {
                try {
                    message.ReadFloats(&ReadStream(c.floats));
                } catch (const XKel& error) {
                    EXPECT_EQ(error.Code(), Kel::KEL_E_ARRAYSIZE);
                    // Rethrown so that EXPECT_THROW still sees the exception after its code was
                    // checked.
                    throw;
                }
            },
            XKel);
        ASSERT_EQ(message.Count(), 2);
        EXPECT_EQ(message[0], 0.3f);
        EXPECT_EQ(message[1], 0.7f);
    }
}

} // namespace

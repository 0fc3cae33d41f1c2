// The automation selection: its operations, its record, its enumerator, the free copy made
// by its class object and the selection message that answers its faces.
#include "base/errors/ResultCodes.h"
#include "framework/client/messages/DocumentMessages.h"
#include "framework/client/messages/tests/MessageFixture.h"
#include "framework/quon/fwmessages/FrameworkMessages.h"

namespace {

using namespace msg_test;

// Gives a selection back through its COM reference count instead of deleting it, so an object that
// something else still references survives the end of the unique_ptr.
struct Released {
    void operator()(COMKymarSelection* object) const { object->Release(); }
};
using Selection = std::unique_ptr<COMKymarSelection, Released>;

// Takes over the reference that Create hands out. There is no AddRef here, because the matching
// Release comes from the deleter.
Selection NewSelection() { return Selection(COMKymarSelection::Create()); }

// Packs a song position into one word, the segment in the upper 16 bits and the tick in the lower
// 16: Pos(2, 10) is 0x0002000A. The tick must stay below 65536, since its higher bits would be
// ORed into the segment.
ULONG Pos(ULONG segment, ULONG tick) { return (segment << 16) | tick; }

// Puts one yes/no question, given as a member pointer, to a selection and returns the answer. The
// HRESULT is handed out only when asked for, because a "no" also shows there as S_FALSE.
VARIANT_BOOL Ask(HRESULT (IAutoKymarSelection::*question)(VARIANT_BOOL*), IAutoKymarSelection* selection,
                 HRESULT* result = nullptr)
{
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a method that leaves the answer
    // unwritten fails a comparison with either.
    VARIANT_BOOL answer = 7;
    HRESULT hr = (selection->*question)(&answer);
    if (result)
        *result = hr;
    return answer;
}

class SelectionObjects : public MessageTest {};

// Pins the empty state. The out variables start at values that differ from the expected ones, so a
// call that writes nothing is noticed.
TEST_F(SelectionObjects, NewSelectionIsEmptyAtZero)
{
    Selection s = NewSelection();
    ULONG start = 1, end = 1;
    EXPECT_EQ(s->GetRange(&start, &end), S_OK);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 0u);
    HRESULT hr = S_OK;
    EXPECT_EQ(Ask(&IAutoKymarSelection::HasSelectedChannels, s.get(), &hr), VARIANT_FALSE);
    EXPECT_EQ(hr, S_FALSE);
    LONG first = 0;
    // S_FALSE passes SUCCEEDED, so a caller has to look at the code itself or at the index -1 to
    // learn that no channel is selected.
    EXPECT_EQ(s->GetFirstSelectedChannel(&first), S_FALSE);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(Ask(&IAutoKymarSelection::IsPoint, s.get()), VARIANT_FALSE) << "a point needs a channel";
    EXPECT_EQ(s->BeginUpdate(), E_NOTIMPL);
    UINT infos = 1;
    EXPECT_EQ(s->GetTypeInfoCount(&infos), E_NOTIMPL);
}

// One selection goes through all steps, so each block builds on the channels and range left by the
// one before it.
TEST_F(SelectionObjects, ChannelsRangesAndMask)
{
    Selection s = NewSelection();
    // The ends come in reversed, 500 before 100, and are stored in ascending order.
    EXPECT_EQ(s->SetRange(500, 100), S_OK);
    EXPECT_EQ(s->start, 100u);
    EXPECT_EQ(s->end, 500u);

    // Selecting index 3 grows the array to elements 0 to 3. A channel whose extent has no height
    // does not count as selected content, although its element exists.
    const ChannelExtent flat{5.0, 5.0};
    EXPECT_EQ(s->SelectChannel(3, &flat), S_OK);
    EXPECT_EQ(s->channels.size(), 4u);
    EXPECT_EQ(Ask(&IAutoKymarSelection::HasSelectedChannels, s.get()), VARIANT_FALSE) << "top equal to bottom";
    EXPECT_EQ(static_cast<LONG>(s->channels[2].channel), 2) << "new elements carry their index";

    // A null extent selects the full height, which reads back below as 32000 down to -32000.
    EXPECT_EQ(s->SelectChannel(1, nullptr), S_OK);
    // Selecting channel 3 again replaces its flat extent, so from here on it counts beside channel
    // 1.
    const ChannelExtent extent{2.5, -1.0};
    EXPECT_EQ(s->SelectChannel(3, &extent), S_OK);
    double top = 0, bottom = 0;
    EXPECT_EQ(s->GetChannelInfo(1, &top, &bottom), S_OK);
    EXPECT_EQ(top, 32000.0);
    EXPECT_EQ(bottom, -32000.0);
    // Channel 0 has an element but is not selected, and 9 lies past the array. Both give the same
    // S_FALSE.
    EXPECT_EQ(s->GetChannelInfo(0, &top, &bottom), S_FALSE);
    EXPECT_EQ(s->GetChannelInfo(9, &top, &bottom), S_FALSE);

    LONG first = 0, last = 0, count = 0;
    s->GetFirstSelectedChannel(&first);
    s->GetLastSelectedChannel(&last);
    s->GetSelectedChannelCount(&count);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(count, 2);
    // Channel n sets bit n: channels 1 and 3 give 2 + 8 = 0xA.
    ULONG mask = 0;
    EXPECT_EQ(s->GetChannelMask(&mask), S_OK);
    EXPECT_EQ(mask, 0xAu);
    EXPECT_EQ(Ask(&IAutoKymarSelection::IsRange, s.get()), VARIANT_TRUE);

    HRESULT hr = S_OK;
    VARIANT_BOOL selected = 0;
    // Asking about an index outside the array is a plain "no", while changing a negative index is
    // an error. Deselecting past the end succeeds without growing the array.
    EXPECT_EQ(s->IsChannelSelected(-1, &selected), S_FALSE);
    EXPECT_EQ(s->IsChannelSelected(40, &selected), S_FALSE);
    EXPECT_EQ(s->SelectChannel(-1, nullptr), E_FAIL);
    EXPECT_EQ(s->DeselectChannel(-1), E_FAIL);
    EXPECT_EQ(s->DeselectChannel(40), S_OK) << "beyond the array nothing happens";
    EXPECT_EQ(s->channels.size(), 4u);
    EXPECT_EQ(s->SelectChannel(0x7FFFFFFF, nullptr), E_INVALIDARG) << "no array for an absurd index";
    EXPECT_EQ(s->DeselectChannel(3), S_OK);
    EXPECT_EQ(s->IsChannelSelected(3, &selected), S_FALSE);

    // Channel 1 is still selected, so equal ends make a point. The same state is therefore not a
    // range.
    s->SetRange(7, 7);
    EXPECT_EQ(Ask(&IAutoKymarSelection::IsPoint, s.get(), &hr), VARIANT_TRUE);
    EXPECT_EQ(Ask(&IAutoKymarSelection::IsRange, s.get(), &hr), VARIANT_FALSE);
    EXPECT_EQ(hr, S_FALSE);

    // 33 elements: no mask, whatever is selected.
    EXPECT_EQ(s->SetAllChannels(33, 9, 2), S_OK);
    EXPECT_EQ(s->start, 2u);
    // Only channels 0 to 31 stay selected, which would fit 32 bits, but the array keeps its 33
    // elements and its size decides.
    s->DeselectChannel(32);
    EXPECT_EQ(s->GetChannelMask(&mask), E_FAIL);
    EXPECT_EQ(s->SetAllChannels(-1, 0, 0), E_INVALIDARG);

    EXPECT_EQ(s->Clear(), S_OK);
    EXPECT_EQ(s->channels.size(), 33u) << "clearing keeps the elements";
    EXPECT_EQ(s->GetChannelInfo(0, &top, &bottom), S_FALSE);
    EXPECT_EQ(top, 0.0);
    EXPECT_EQ(s->end, 0u);
}

// Selecting channel 2 creates elements 0, 1 and 2. The enumerator visits the unselected ones too,
// so callers must check the selected flag.
TEST_F(SelectionObjects, EnumeratorWalksEveryElement)
{
    Selection s = NewSelection();
    s->SelectChannel(2, nullptr);
    IEnumSelectedChannels* walk = nullptr;
    ASSERT_EQ(s->EnumSelectedChannels(&walk), S_OK);
    ChannelSelectionInfo got[4];
    // The refused call does not move the position: the Next and Skip that follow consume elements
    // 0 and 1, and element 2 is still to come.
    EXPECT_EQ(walk->Next(2, got, nullptr), E_POINTER) << "a count other than 1 needs the fetched count";
    ULONG fetched = 9;
    EXPECT_EQ(walk->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(walk->Skip(1), S_OK);
    IEnumSelectedChannels* copy = nullptr;
    ASSERT_EQ(walk->Clone(&copy), S_OK);
    // Four are asked for and only element 2 is left, so one is delivered with S_FALSE. A short
    // result still carries valid elements, counted by fetched.
    EXPECT_EQ(walk->Next(4, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(static_cast<LONG>(got[0].channel), 2);
    EXPECT_EQ(got[0].selected, VARIANT_TRUE);
    EXPECT_EQ(copy->Next(1, got, &fetched), S_OK) << "the copy stands where the original stood";
    EXPECT_EQ(static_cast<LONG>(got[0].channel), 2);
    EXPECT_EQ(copy->Skip(1), S_FALSE);
    EXPECT_EQ(copy->Reset(), S_OK);
    // After Reset the copy delivers all three elements, again short of the four asked for.
    EXPECT_EQ(copy->Next(4, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 3u);
    copy->Release();
    walk->Release();
}

// Fixes the byte layout first, then reads the same bytes into a second object, so that writing and
// reading cannot drift apart together.
TEST_F(SelectionObjects, RecordOfTwoChannelsReadsBackEqual)
{
    Selection s = NewSelection();
    s->SetRange(Pos(2, 510), Pos(2, 10));
    const ChannelExtent first{4.0, -4.0}, third{1.5, 0.5};
    s->SelectChannel(0, &first);
    s->SelectChannel(2, &third);

    // Layout: the word 1, the count 3 and its negation 0xFFFFFFFD, then start and end, each as a
    // 32-bit segment and a 16-bit tick (2:10 and 2:510, already ordered). Each selected channel
    // follows with its index, two words and its top and bottom. Channel 1 is not selected and is
    // left out; the index 0xFFFFFFFF ends the list.
    const Bytes record = Le16({1}) + Le32({3, 0xFFFFFFFD, 2}) + Le16({10}) + Le32({2}) + Le16({510}) + Le32({0}) +
                         Le16({1, 1}) + LeDouble(4.0) + LeDouble(-4.0) + Le32({2}) + Le16({1, 1}) + LeDouble(1.5) +
                         LeDouble(0.5) + Le32({0xFFFFFFFF});
    EXPECT_EQ(WritePayload(static_cast<IPersistObject*>(s.get())), record);

    // Through the registered class object, as a stream would make it.
    IGenericClassObject* classObject = nullptr;
    ASSERT_EQ(fw.objects.GetClassObject(COMKymarSelection::StaticClassId(), IGenericClassObject::iid,
                                        reinterpret_cast<void**>(&classObject)),
              S_OK);
    EXPECT_EQ(Quon::NumberOf(COMKymarSelection::StaticClassId()), 7);
    IPersistObject* read = nullptr;
    ASSERT_EQ(classObject->CreateInstance(nullptr, IPersistObject::iid, reinterpret_cast<void**>(&read)), S_OK);
    classObject->Release();
    // The class object is already released, so the single reference left is the one the caller
    // holds.
    EXPECT_EQ(RefCount(read), 1u);
    EXPECT_EQ(read->Read(&ReadStream(14, record)), S_OK);
    IAutoKymarSelection* readBack = nullptr;
    // QueryInterface adds a second reference to the same object, so readBack has to be released
    // before the last Release can return 0.
    ASSERT_EQ(read->QueryInterface(IAutoKymarSelection::iid, reinterpret_cast<void**>(&readBack)), S_OK);
    VARIANT_BOOL equal = 0;
    EXPECT_EQ(s->IsEqual(readBack, &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);
    readBack->DeselectChannel(2);
    EXPECT_EQ(s->IsEqual(readBack, &equal), S_FALSE);
    readBack->Release();
    EXPECT_EQ(read->Release(), 0u);
}

TEST_F(SelectionObjects, ADamagedRecordFailsAndLeavesTheSelectionAsItWas)
{
    // A well-formed element for index 1, valid where the count is 2 and out of bounds where it is
    // 1. That lets the cases differ in one defect each.
    const Bytes element = Le32({1}) + Le16({1, 1}) + LeDouble(2.0) + LeDouble(-2.0);
    struct Case {
        const char* what;
        Bytes record;
        HRESULT result;
    } const cases[] = {
        {"a check word that is not the negated count", Le16({1}) + Le32({2, 0xFFFFFFFD}) + Le32({0}) + Le16({10}) +
                                                           Le32({0}) + Le16({20}) + element + Le32({0xFFFFFFFF}),
         Kel::KEL_E_NEWERVERSION},
        {"a record cut after its first element", Le16({1}) + Le32({2, 0xFFFFFFFE}) + Le32({0}) + Le16({10}) +
                                                     Le32({0}) + Le16({20}) + element,
         E_FAIL},
        {"an element past the count", Le16({1}) + Le32({1, 0xFFFFFFFF}) + Le32({0}) + Le16({10}) + Le32({0}) +
                                          Le16({20}) + element + Le32({0xFFFFFFFF}),
         Kel::KEL_E_ARRAYSIZE},
    };
    for (const Case& c : cases) {
        // The selection starts with a range and a channel that the records do not contain, so
        // anything taken over from a failed read would make it differ from the copy made
        // beforehand.
        Selection s = NewSelection();
        s->SetRange(Pos(1, 5), Pos(1, 7));
        s->SelectChannel(0, nullptr);
        Selection before(COMKymarSelection::Create(s.get()));
        EXPECT_EQ(static_cast<IPersistObject*>(s.get())->Read(&ReadStream(14, c.record)), c.result) << c.what;
        VARIANT_BOOL equal = VARIANT_FALSE;
        EXPECT_EQ(s->IsEqual(before.get(), &equal), S_OK) << c.what;
    }
}

TEST_F(SelectionObjects, CloneAndCopyAreIndependent)
{
    Selection s = NewSelection();
    s->SetRange(Pos(1, 0), Pos(1, 40));
    const ChannelExtent extent{3.0, 1.0};
    s->SelectChannel(1, &extent);

    IAutoKymarSelection* clone = nullptr;
    ASSERT_EQ(s->Clone(&clone), S_OK);
    EXPECT_EQ(RefCount(clone), 1u);
    VARIANT_BOOL equal = 0;
    EXPECT_EQ(clone->IsEqual(s.get(), &equal), S_OK);
    // Changes the original after cloning; a shared element array would leave the two equal.
    s->SelectChannel(4, nullptr);
    EXPECT_EQ(clone->IsEqual(s.get(), &equal), S_FALSE) << "the clone holds its own elements";

    Selection copy = NewSelection();
    // Channel 0 is not selected in the clone, so CopyFrom must clear it as well as add channel 1.
    copy->SelectChannel(0, nullptr);
    EXPECT_EQ(copy->CopyFrom(clone), S_OK);
    EXPECT_EQ(copy->IsEqual(clone, &equal), S_OK) << "the old channel is cleared, the range and extents taken";
    EXPECT_EQ(copy->CopyFrom(nullptr), E_FAIL);
    EXPECT_EQ(copy->IsEqual(nullptr, &equal), E_FAIL);
    clone->Release();
}

// The message's faces must behave as one COM object: one reference count, and the same IMessage
// pointer from whichever face is asked.
TEST_F(SelectionObjects, MessageAnswersTheSelectionFacesWithOneCount)
{
    auto* message = new SelectionMessage();
    IMessage* asMessage = message->AsMessage();
    // A new message starts without a reference. This AddRef makes the first one and the
    // QueryInterface below the second, hence the count of 2.
    asMessage->AddRef();
    IAutoKymarSelection* selection = nullptr;
    ASSERT_EQ(asMessage->QueryInterface(IAutoKymarSelection::iid, reinterpret_cast<void**>(&selection)), S_OK);
    EXPECT_EQ(RefCount(asMessage), 2u);
    selection->SelectChannel(0, nullptr);
    selection->SetRange(Pos(0, 90), Pos(0, 30));

    IExternalConnection* connection = nullptr;
    ASSERT_EQ(selection->QueryInterface(IExternalConnection::iid, reinterpret_cast<void**>(&connection)), S_OK);
    EXPECT_EQ(RefCount(selection), 3u);
    // A strong external connection also holds a module lock, and releasing the last one gives it
    // back. The count is compared with its earlier value because other objects may hold locks too.
    const LONG locks = ModuleLockCount();
    EXPECT_EQ(connection->AddConnection(EXTCONN_STRONG, 0), 1u);
    EXPECT_EQ(ModuleLockCount(), locks + 1);
    EXPECT_EQ(connection->ReleaseConnection(EXTCONN_STRONG, 0, TRUE), 0u);
    EXPECT_EQ(ModuleLockCount(), locks);
    IMessage* back = nullptr;
    ASSERT_EQ(connection->QueryInterface(IMessage::iid, reinterpret_cast<void**>(&back)), S_OK);
    EXPECT_EQ(back, asMessage);
    back->Release();
    connection->Release();

    // The message's copy carries the selection.
    IMessage* copy = nullptr;
    ASSERT_EQ(asMessage->Clone(&copy), S_OK);
    IAutoKymarSelection* copied = nullptr;
    ASSERT_EQ(copy->QueryInterface(IAutoKymarSelection::iid, reinterpret_cast<void**>(&copied)), S_OK);
    VARIANT_BOOL equal = 0;
    EXPECT_EQ(copied->IsEqual(selection, &equal), S_OK);
    copied->Release();
    EXPECT_EQ(copy->Release(), 0u);

    // Only the references of selection and asMessage are left by now, so these two releases count
    // down to 1 and then 0, where the message is freed.
    EXPECT_EQ(selection->Release(), 1u);
    EXPECT_EQ(asMessage->Release(), 0u);
}

TEST_F(SelectionObjects, StandardMessageFactoryIsFoundOnceRegistered)
{
    IStandardMsgFactory* standard = Quon::StandardMsgFactoryObject();
    // Registration has to come before the look-up, which searches the framework's object factory.
    // The class object stays registered there, as the framework outlives the test.
    fw.objects.RegisterClassObject(standard);
    IStandardMsgFactory* found = GetStandardMsgFactory();
    ASSERT_EQ(found, standard);
    EXPECT_EQ(GetStandardMsgFactory(), found) << "kept after the first look-up";
    IMessage* made = nullptr;
    ASSERT_EQ(found->CreateIdMessage(0x800C0011, 0, 0, 0, nullptr, &made), S_OK);
    TQuonId id = 0;
    made->GetId(&id);
    EXPECT_EQ(id, 0x800C0011u);
    made->Release();
}

} // namespace

// Macro, document and selection messages: round trips, record forms and the older
// records they still read.
#include <functional>

#include "base/errors/ResultCodes.h"
#include "framework/client/messages/DocumentMessages.h"
#include "framework/client/messages/tests/MessageFixture.h"

namespace {

using namespace msg_test;

// Gives null for a message of another class. The calculation case depends on this to check that
// nested settings came back as the class that was stored.
template <typename T>
T* AsDocumentMessage(IMessage* message)
{
    return dynamic_cast<T*>(static_cast<ISettingsMessage*>(message));
}

// Two overloads for two message families: one reaches IMessage through ISettingsMessage, the other
// asks the object through AsMessage. A test can wrap either kind with the same call.
Kel::COMPtr<IMessage> HeldDocumentMessage(AbstractMessageBase* message) { return Kel::COMPtr<IMessage>(static_cast<ISettingsMessage*>(message)); }
Kel::COMPtr<IMessage> HeldDocumentMessage(QuonIdMessage* message) { return Kel::COMPtr<IMessage>(message->AsMessage()); }

RepeatSelectData SampleRepeat()
{
    RepeatSelectData data(2.5, 1, false);
    data.SearchKind = 1;
    data.StepOn = true;
    // Length and text disagree: 0.75 seconds against "1 s". A reader that worked out one from the
    // other would fail the comparison, so both must be stored on their own.
    data.StepLength.lengthSeconds = 0.75;
    data.StepLength.entryText = Kel::String(u"1 s");
    data.CommentChannel = 3;
    data.CommentText = Kel::String(u"drug given");
    data.EndCommentText = Kel::String(u"wash out");
    data.MarkerRegionDirection = 2;
    return data;
}

// Exact comparison of the seconds is fine here, as 2.5 and 0.75 have exact binary forms and are
// stored as doubles.
bool SameRepeat(const RepeatSelectData& a, const RepeatSelectData& b)
{
    return a.Interval.GetSeconds() == b.Interval.GetSeconds() && a.Scope == b.Scope &&
           a.IncludePartial == b.IncludePartial && a.SearchKind == b.SearchKind && a.StepOn == b.StepOn &&
           a.StepLength.lengthSeconds == b.StepLength.lengthSeconds && a.StepLength.entryText == b.StepLength.entryText &&
           a.CommentChannel == b.CommentChannel && a.CommentText == b.CommentText &&
           a.EndCommentText == b.EndCommentText && a.MarkerRegionDirection == b.MarkerRegionDirection;
}

MarkerInfo SampleMarker()
{
    MarkerInfo marker;
    // Two numbers share the position: 3 in the upper 16 bits and 1234 in the lower, 197842
    // together. Version 2 markers store the halves separately; version 1 records store the whole
    // word.
    marker.position = (3u << 16) | 1234;
    marker.channel = 2;
    // Exact in a float, with the bits 0xBFA00000 that the record test expects. flag2 is not set
    // here, and the round trip counts on its default of 1.
    marker.value = -1.25f;
    marker.flag = 1;
    return marker;
}

struct DocumentRoundTrip {
    const char* label;
    std::function<Kel::COMPtr<IMessage>()> make;
    // Also called with the read message and its clone, so a check must hold for any equal pair and
    // not rely on which one was written.
    std::function<bool(IMessage* written, IMessage* read)> samePayload;
};

class DocumentMessages : public MessageTest {};

TEST_F(DocumentMessages, EveryClassRoundTripsThroughObjectRecords)
{
    const DocumentRoundTrip cases[] = {
        {"repeat select block", [] { return HeldDocumentMessage(new RepeatSelectIntervalMsg(SampleRepeat())); },
         [](IMessage*, IMessage* b) { return SameRepeat(AsDocumentMessage<RepeatSelectIntervalMsg>(b)->Data(), SampleRepeat()); }},
        {"multiple add", [] { return HeldDocumentMessage(new MultiAddSettingsMsg(SampleRepeat())); },
         [](IMessage*, IMessage* b) { return SameRepeat(AsDocumentMessage<MultiAddSettingsMsg>(b)->Data(), SampleRepeat()); }},
        {"wait",
         [] {
             MacroWaitData wait;
             // A zone offset of 0 reads back as having no zone, which the check below asks for.
             wait.time = TimeDate(90.5, 0);
             wait.mode = 2;
             wait.flag = true;
             return HeldDocumentMessage(new MacroWaitMsg(wait));
         },
         [](IMessage*, IMessage* b) {
             const MacroWaitData& d = AsDocumentMessage<MacroWaitMsg>(b)->Data();
             return d.time.GetSeconds() == 90.5 && !d.time.HasZone() && d.mode == 2 && d.flag;
         }},
        {"message box", [] { return HeldDocumentMessage(new MessageBoxMsg(Kel::String(u"Attach the cuff"), 48, true)); },
         [](IMessage*, IMessage* b) {
             auto* m = AsDocumentMessage<MessageBoxMsg>(b);
             return m->Text() == Kel::String(u"Attach the cuff") && m->Icon() == 48 && m->ShowCancel();
         }},
        {"marker", [] { return HeldDocumentMessage(new MarkerMessage(SampleMarker())); },
         [](IMessage*, IMessage* b) {
             const MarkerInfo& m = AsDocumentMessage<MarkerMessage>(b)->Marker();
             return m.position == SampleMarker().position && m.channel == 2 && m.value == -1.25f && m.flag == 1 &&
                    m.flag2 == 1;
         }},
        {"selection",
         [] {
             auto* selection = new SelectionMessage();
             selection->start = (1u << 16) | 10;
             selection->end = (1u << 16) | 500;
             // Four channels with one selected. The record lists entries by index, so the count of
             // 4 has to be stored apart from the list for the unselected ones to come back.
             selection->channels.resize(4);
             selection->channels[2] = {1.5, -2.5, 2, VARIANT_TRUE};
             return HeldDocumentMessage(selection);
         },
         [](IMessage*, IMessage* b) {
             auto* s = AsDocumentMessage<SelectionMessage>(b);
             return s->start == ((1u << 16) | 10) && s->end == ((1u << 16) | 500) && s->channels.size() == 4 &&
                    s->channels[2].selected && s->channels[2].top == 1.5 && s->channels[2].bottom == -2.5 &&
                    !s->channels[1].selected;
         }},
        {"unit",
         [] {
             UnitInfo unit;
             unit.flags = 0x10;
             unit.prefixIndex = 5;
             unit.name = Kel::String(u"mmHg");
             return HeldDocumentMessage(new ModifyUnitsLibraryMsg(0x800C0070, 0, unit));
         },
         [](IMessage*, IMessage* b) {
             const UnitInfo& u = AsDocumentMessage<ModifyUnitsLibraryMsg>(b)->Unit();
             return u.flags == 0x10 && u.prefixIndex == 5 && u.name == Kel::String(u"mmHg");
         }},
        {"channel calculation",
         [] {
             // The settings are a complete message of their own, stored inside the outer record
             // together with their class, so that the reader can create the right object.
             Kel::COMPtr<IMessage> settings = HeldDocumentMessage(new Uint32Message(0x800C0071, 0, 77));
             Kel::COMPtr<IPersistObject> persist;
             settings->QueryInterface(IPersistObject::iid, persist.ClearForOutputVoid());
             // Both local pointers are gone once the lambda returns, so the message must hold its
             // own reference to the settings.
             return HeldDocumentMessage(new SetChanCalcMsg(4, KymarMsgTypeId<99>::ClassId(), persist));
         },
         [](IMessage*, IMessage* b) {
             auto* c = AsDocumentMessage<SetChanCalcMsg>(b);
             IMessage* settings = nullptr;
             // QueryInterface adds a reference on success. This return comes before any is held,
             // so nothing has to be released on it.
             if (!c->Settings() ||
                 FAILED(c->Settings()->QueryInterface(IMessage::iid, reinterpret_cast<void**>(&settings))))
                 return false;
             bool same = AsDocumentMessage<Uint32Message>(settings) && AsDocumentMessage<Uint32Message>(settings)->Value() == 77;
             // Released after the value has been compared, as the line above still uses the
             // pointer.
             settings->Release();
             return same && c->Channel() == 4 && c->CalcClassId() == KymarMsgTypeId<99>::ClassId();
         }},
        {"no calculation", [] { return HeldDocumentMessage(new SetChanCalcMsg(1, 0, nullptr)); },
         [](IMessage*, IMessage* b) { return AsDocumentMessage<SetChanCalcMsg>(b)->CalcClassId() == 0 && !AsDocumentMessage<SetChanCalcMsg>(b)->Settings(); }},
    };
    for (const DocumentRoundTrip& c : cases) {
        Kel::COMPtr<IMessage> written = c.make();
        HRESULT hr = E_FAIL;
        Kel::COMPtr<IMessage> read = ReadObject(WriteObject(written), &hr);
        ASSERT_EQ(hr, S_OK) << c.label;
        ASSERT_TRUE(read) << c.label;
        TQuonId a = 0, b = 0;
        ULONG fa = 0, fb = 0;
        written->GetId(&a);
        read->GetId(&b);
        written->GetFlags(&fa);
        read->GetFlags(&fb);
        EXPECT_EQ(a, b) << c.label;
        EXPECT_EQ(fa, fb) << c.label;
        EXPECT_TRUE(c.samePayload(written, read)) << c.label;

        IMessage* copy = nullptr;
        // The clone is taken from the message that was read, not from the original, so this also
        // shows that reading left a complete object.
        ASSERT_EQ(read->Clone(&copy), S_OK) << c.label;
        EXPECT_TRUE(c.samePayload(read, copy)) << "a copy keeps the payload: " << c.label;
        copy->Release();
    }
}

TEST_F(DocumentMessages, ConstructorsSetTheirIdsAndFlags)
{
    // The messages are built with the table and live until the test ends. Flags passed to the
    // marker's constructor replace the default: 0x1 gives 0x1, not 0x21.
    struct Case {
        const char* label;
        Kel::COMPtr<IMessage> message;
        TQuonId id;
        ULONG flags;
    } cases[] = {
        {"repeat", HeldDocumentMessage(new MacroRepeatMessage()), 0x80040002, 0},
        {"repeat select", HeldDocumentMessage(new RepeatSelectIntervalMsg()), 0x800C0024, 0},
        {"multiple add", HeldDocumentMessage(new MultiAddSettingsMsg()), 0x800C005B, 0x20},
        {"wait", HeldDocumentMessage(new MacroWaitMsg()), 0x800C0039, 0x02},
        {"message box", HeldDocumentMessage(new MessageBoxMsg()), 0x800C0038, 0x00400002},
        {"marker", HeldDocumentMessage(new MarkerMessage()), 0x800C0045, 0x20},
        {"marker with flags", HeldDocumentMessage(new MarkerMessage(0x1u)), 0x800C0045, 0x1},
        {"selection", HeldDocumentMessage(new SelectionMessage()), 0x800C0001, 0x00100020},
        {"calculation", HeldDocumentMessage(new SetChanCalcMsg()), 0x800C0023, 0},
    };
    for (const Case& c : cases) {
        TQuonId id = 0;
        ULONG flags = 0;
        c.message->GetId(&id);
        c.message->GetFlags(&flags);
        EXPECT_EQ(id, c.id) << c.label;
        EXPECT_EQ(flags, c.flags) << c.label;
    }
}

TEST_F(DocumentMessages, MarkerRecordsOfEveryVersion)
{
    // The id part of the record: a 16-bit 1, then the id, the flags 0x20 and a zero. It is the
    // same in both record versions.
    const Bytes idRecord = Le16({1}) + Le32({0x800C0045, 0x20, 0});
    // Written today: record version 2 and marker version 2.
    EXPECT_EQ(WritePayload(HeldDocumentMessage(new MarkerMessage(SampleMarker()))),
              Le32({2}) + idRecord + Le16({2}) + Le32({3}) + Le16({1234, 2}) + Le32({0xBFA00000}) + Bytes{1});

    // A version 1 record holds the marker as one block. From format 9 it has two filler bytes
    // after the channel and two at the end, 4+2+2+4+2+2 = 16 bytes; in format 8 it is packed into
    // 12. It stores flag2, while version 2 leaves it at the constructor's 1. The 0xEEEE filler
    // would spoil the value if it were read as data.
    struct Case {
        const char* label;
        uint32_t format;
        Bytes record;
        HRESULT result;
        float value;
        BYTE flag2;
    } cases[] = {
        {"v1, format 9, padded", 9,
         Le32({1}) + idRecord + Le32({(3u << 16) | 1234}) + Le16({2, 0xEEEE}) + Le32({0xBFA00000}) + Bytes{1, 0} +
             Le16({0xEEEE}),
         S_OK, -1.25f, 0},
        {"v1, format 8, packed", 8,
         Le32({1}) + idRecord + Le32({(3u << 16) | 1234}) + Le16({2}) + Le32({0xBFA00000}) + Bytes{1, 0}, S_OK,
         -1.25f, 0},
        {"v2 with a v1 marker: the value as an integer", 14,
         Le32({2}) + idRecord + Le16({1}) + Le32({3}) + Le16({1234, 2, static_cast<uint16_t>(-7)}) + Bytes{1}, S_OK,
         -7.0f, 1},
        {"record version 3", 14, Le32({3}) + idRecord, Kel::KEL_E_NOTVALIDFILE, 0, 1},
        {"marker version 3", 14, Le32({2}) + idRecord + Le16({3}), Kel::KEL_E_NOTVALIDFILE, 0, 1},
    };
    for (const Case& c : cases) {
        Kel::COMPtr<IMessage> marker = HeldDocumentMessage(new MarkerMessage());
        // Cleared first, so that the value checked below must come from the record.
        AsDocumentMessage<MarkerMessage>(marker)->value = 0;
        Kel::BinInStreamImpl& in = ReadStream(c.format, c.record);
        EXPECT_EQ(marker->Read(&in), c.result) << c.label;
        // For refused records only the result code is checked; what the message holds afterwards
        // is left open.
        if (c.result != S_OK)
            continue;
        const MarkerInfo& m = AsDocumentMessage<MarkerMessage>(marker)->Marker();
        EXPECT_EQ(m.position, (3u << 16) | 1234) << c.label;
        EXPECT_EQ(m.channel, 2) << c.label;
        EXPECT_EQ(m.value, c.value) << c.label;
        EXPECT_EQ(m.flag, 1) << c.label;
        EXPECT_EQ(m.flag2, c.flag2) << c.label;
        unsigned char rest = 0;
        // One more byte must not be there. This catches a padded record whose last two filler
        // bytes were left unread, which would shift everything that follows in a real stream.
        EXPECT_EQ(in.ReadByte(&rest), E_FAIL) << "exactly the record is read: " << c.label;
    }
}

TEST_F(DocumentMessages, SelectionRecordForms)
{
    // After this id part come a 16-bit version, the channel count and the same count negated, 2
    // and 0xFFFFFFFE, as a check. Start and end follow as an upper half in 32 bits and a lower
    // half in 16, then the entries up to 0xFFFFFFFF.
    const Bytes idRecord = Le16({1}) + Le32({0x800C0001, 0x00100020, 0});
    auto* empty = new SelectionMessage();
    empty->start = 5;
    empty->end = (2u << 16) | 7;
    // Two channels, none selected: the count is still 2, but the list consists of its end mark
    // alone.
    empty->channels.resize(2);
    EXPECT_EQ(WritePayload(HeldDocumentMessage(empty)),
              idRecord + Le16({1}) + Le32({2, 0xFFFFFFFE, 0}) + Le16({5}) + Le32({2}) + Le16({7}) + Le32({0xFFFFFFFF}));

    // Start 0 and end 9, in the split form: 32 bits for the upper half, 16 for the lower.
    const Bytes positions = Le32({0}) + Le16({0}) + Le32({0}) + Le16({9});
    // An entry begins with its index and then its own version. With a count of 3 the highest index
    // is 2, so index 3 is refused. The huge count has a matching negative and is refused for its
    // size alone, before any channels are made for it. A list without its end mark runs into the
    // end of the stream.
    struct Case {
        const char* label;
        Bytes record;
        HRESULT result;
    } cases[] = {
        {"an entry", Le16({1}) + Le32({3, 0xFFFFFFFD}) + positions + Le32({1}) + Le16({1, 1}) + LeDouble(1) +
                         LeDouble(2) + Le32({0xFFFFFFFF}),
         S_OK},
        {"record version 2", Le16({2}), Kel::KEL_E_NEWERVERSION},
        {"entry version 2", Le16({1}) + Le32({3, 0xFFFFFFFD}) + positions + Le32({1}) + Le16({2}),
         Kel::KEL_E_NEWERVERSION},
        {"entry beyond the count", Le16({1}) + Le32({3, 0xFFFFFFFD}) + positions + Le32({3}) + Le16({1, 1}),
         Kel::KEL_E_ARRAYSIZE},
        {"count beyond reason", Le16({1}) + Le32({0x7FFFFFFF, 0x80000001}), Kel::KEL_E_ARRAYSIZE},
        {"no end of the list", Le16({1}) + Le32({3, 0xFFFFFFFD}) + positions, E_FAIL},
    };
    for (const Case& c : cases) {
        Kel::COMPtr<IMessage> selection = HeldDocumentMessage(new SelectionMessage());
        EXPECT_EQ(selection->Read(&ReadStream(14, idRecord + c.record)), c.result) << c.label;
        if (c.result == S_OK) {
            auto* s = AsDocumentMessage<SelectionMessage>(selection);
            // Must stop the test if the size is wrong, because channel 1 is accessed next.
            ASSERT_EQ(s->channels.size(), 3u);
            EXPECT_TRUE(s->channels[1].selected);
            EXPECT_EQ(static_cast<LONG>(s->channels[1].channel), 1);
            EXPECT_EQ(static_cast<double>(s->channels[1].bottom), 2.0);
            EXPECT_EQ(s->end, 9u);
        }
    }
}

TEST_F(DocumentMessages, OlderRecordsOfWaitUnitAndRepeatSettings)
{
    // Wait data of an unknown version.
    Kel::COMPtr<IMessage> wait = HeldDocumentMessage(new MacroWaitMsg());
    // The data version sits right after version, id and flags. Data newer than the reader knows is
    // refused, not read in part.
    EXPECT_EQ(wait->Read(&ReadStream(14, Le32({0, 0x800C0039, 2}) + Le16({2}))), Kel::KEL_E_NEWERVERSION);

    // A unit from format 13: a fixed 16-unit name, then defaults.
    Bytes name = Le16({u'c', u'm', u'H', u'2', u'O'}) + Bytes(22, 0);
    // The message starts with 7, 9 and a name, none of which may survive. The old form stores only
    // the name, so the reader has to put in flags 0 and prefix index 1 itself.
    Kel::COMPtr<IMessage> unit = HeldDocumentMessage(new ModifyUnitsLibraryMsg(0, 0, UnitInfo{7, 9, Kel::String(u"old name")}));
    Kel::BinInStreamImpl& in = ReadStream(13, Le32({0, 0x800C0070, 0}) + name);
    EXPECT_EQ(unit->Read(&in), S_OK);
    const UnitInfo& u = AsDocumentMessage<ModifyUnitsLibraryMsg>(unit)->Unit();
    EXPECT_EQ(u.name, Kel::String(u"cmH2O"));
    EXPECT_EQ(u.prefixIndex, 1);
    EXPECT_EQ(u.flags, 0u);
    // A name that fills the field is still a whole, terminated text.
    Bytes full = Le16({u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o',
                       0xD83D});
    // Fifteen letters and then half of a surrogate pair fill all 16 units with no terminator. The
    // lone half is dropped, which leaves the fifteen letters.
    unit->Read(&ReadStream(13, Le32({0, 0x800C0070, 0}) + full));
    EXPECT_EQ(AsDocumentMessage<ModifyUnitsLibraryMsg>(unit)->Unit().name, Kel::String(u"abcdefghijklmno"));

    // Repeat settings version 1: three items; the partial flag stored the other way round.
    RepeatSelectData data;
    // Version 1, then 4.0 seconds, scope 2 and a partial flag of 0, which means true in this
    // version.
    EXPECT_EQ(data.Read(&ReadStream(14, Le16({1}) + LeDouble(4.0) + Le32({2}) + Le16({0}))), S_OK);
    EXPECT_TRUE(data.IncludePartial);
    EXPECT_EQ(data.Scope, 2);
    // Version 1 has no selection length, so the reader fills it from the interval: both the length
    // and its third value become 4.0.
    EXPECT_EQ(data.SelectionLength.lengthSeconds, 4.0);
    EXPECT_EQ(data.SelectionLength.values[2], 4.0);
    // The object already holds good data from the read above; the unknown version 3 is refused at
    // its first word.
    EXPECT_EQ(data.Read(&ReadStream(14, Le16({3}))), Kel::KEL_E_NOTVALIDFILE);
}

TEST_F(DocumentMessages, RepeatSettingsStoreTextsWithoutBlanksAndCheckTheirEnd)
{
    Kel::COMPtr<IMessage> message = HeldDocumentMessage(new MultiAddSettingsMsg(SampleRepeat()));
    Bytes bytes = WritePayload(message);
    const std::u16string stored = u"drug_given";
    // Looks for the UTF-16 units byte by byte, 20 bytes for the ten characters. The blank of "drug
    // given" has become an underscore in the stored form.
    auto found = std::search(bytes.begin(), bytes.end(), reinterpret_cast<const uint8_t*>(stored.data()),
                             reinterpret_cast<const uint8_t*>(stored.data() + stored.size()));
    EXPECT_NE(found, bytes.end());
    ASSERT_EQ(Bytes(bytes.end() - 4, bytes.end()), Le32({987654}));

    Bytes damaged = bytes;
    // The record ends with the mark 987654, or 0x000F1206. Flipping the lowest bit of its last
    // byte makes it 0x010F1206 and leaves all fields before it intact.
    damaged[damaged.size() - 1] ^= 0x01;
    Kel::COMPtr<IMessage> target = HeldDocumentMessage(new MultiAddSettingsMsg());
    // The mark comes last, so the fields have all been read by the time the failure shows. That
    // the target still has no text and its default 15 seconds means values are taken over only
    // after the mark has matched.
    EXPECT_EQ(target->Read(&ReadStream(14, damaged)), E_FAIL);
    EXPECT_EQ(AsDocumentMessage<MultiAddSettingsMsg>(target)->Data().CommentText, Kel::String())
        << "a record that fails leaves the settings as they were";
    EXPECT_EQ(AsDocumentMessage<MultiAddSettingsMsg>(target)->Data().Interval.GetSeconds(), 15.0);

    // The stored form has no blanks: a typed underscore comes back as a blank.
    RepeatSelectData typed;
    // Stored as "my_note_here", where the typed underscore can no longer be told from a blank.
    typed.CommentText = Kel::String(u"my_note here");
    Kel::COMPtr<IMessage> written = HeldDocumentMessage(new MultiAddSettingsMsg(typed));
    Kel::COMPtr<IMessage> back = HeldDocumentMessage(new MultiAddSettingsMsg());
    EXPECT_EQ(back->Read(&ReadStream(14, WritePayload(written))), S_OK);
    EXPECT_EQ(AsDocumentMessage<MultiAddSettingsMsg>(back)->Data().CommentText, Kel::String(u"my note here"));
}

TEST_F(DocumentMessages, CalculationFaceSharesTheSettings)
{
    Kel::COMPtr<IMessage> settings = HeldDocumentMessage(new Uint32Message(1, 0, 2));
    Kel::COMPtr<IPersistObject> persist;
    settings->QueryInterface(IPersistObject::iid, persist.ClearForOutputVoid());
    Kel::COMPtr<IMessage> message = HeldDocumentMessage(new SetChanCalcMsg());
    ISetChanCalcMsg* calc = nullptr;
    ASSERT_EQ(message->QueryInterface(ISetChanCalcMsg::iid, reinterpret_cast<void**>(&calc)), S_OK);
    calc->SetCalc(0x12340001, 6, persist);
    // Counted after SetCalc, so the message's own reference is already in the number and the clone
    // must add exactly one.
    const ULONG held = RefCount(persist);
    IMessage* copy = nullptr;
    message->Clone(&copy);
    EXPECT_EQ(RefCount(persist), held + 1) << "a copy references the same settings";
    copy->Release();
    TQuonId classId = 0;
    ULONG channel = 0;
    IPersistObject* out = nullptr;
    // GetCalc hands out a counted reference to the same object, hence the Release after the
    // comparison.
    calc->GetCalc(&classId, &channel, &out);
    EXPECT_EQ(classId, 0x12340001u);
    EXPECT_EQ(channel, 6u);
    EXPECT_EQ(out, persist.operator->());
    out->Release();
    calc->Release();
}

} // namespace

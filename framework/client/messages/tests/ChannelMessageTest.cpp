// The recording-unit channel messages: round trips, shared units conversions in one
// stream, old records and the settings keys that options and parameters carry.
#include <algorithm>
#include <functional>

#include "base/errors/ResultCodes.h"
#include "framework/client/messages/ChannelMessages.h"
#include "framework/client/messages/tests/MessageFixture.h"

namespace {

using namespace msg_test;
using namespace KelDravex;

// Going back down to ISettingsMessage is unchecked, so pass messages that implement it. The
// dynamic_cast then does the real test and gives null when the message is of another class than T.
template <typename T>
T* As(IMessage* message)
{
    return dynamic_cast<T*>(static_cast<ISettingsMessage*>(message));
}

// Gives a fresh object an owner at once, so tests can create messages inline. It goes through
// ISettingsMessage, the same face that As starts from on the way back.
Kel::COMPtr<IMessage> Held(AbstractMessageBase* message) { return Kel::COMPtr<IMessage>(static_cast<ISettingsMessage*>(message)); }

// A units conversion of the test's own units library: one scale, stored as a double.
class ScaleConversion final : public UnitConvRep {
public:
    explicit ScaleConversion(double scale) : scale(scale) {}
    // The record is the bare double, eight bytes and nothing else. ReadScale must stay its exact
    // mirror, and the stream tests search for these bytes.
    HRESULT WriteRecord(IBinOutStream* stream) const override { return stream->WriteDouble(scale); }
    double scale;
};

ScaleConversion* DefaultScale()
{
    // Built on the first call and kept for the rest of the run, so each call gives the same
    // pointer. The tests rely on that: they recognise the default conversion by comparing
    // addresses, not scales.
    static ScaleConversion* conversion = [] {
        auto* made = new ScaleConversion(1.0);
        made->AddRef(); // the library's own reference
        return made;
    }();
    return conversion;
}

// Reads what WriteRecord stored. A short record or a scale of 0 gives null, which the message
// reader reports as KEL_E_MAPSTREAMREAD; the case "a bad conversion record" goes this way.
UnitConvRep* ReadScale(IBinInStream* stream)
{
    double scale = 0;
    if (FAILED(stream->ReadDouble(&scale)) || scale == 0)
        return nullptr;
    auto* made = new ScaleConversion(scale);
    // The object leaves here already counted once, for the caller. DefaultScale differs: it hands
    // out its pointer without adding a reference per call.
    made->AddRef();
    return made;
}

// The cast is unchecked. The handle must hold a conversion made by this test's library, which
// includes the default one.
double ScaleOf(const UnitConvHandle& handle) { return static_cast<ScaleConversion*>(handle.Get())->scale; }

UnitConvHandle Scale(double scale) { return UnitConvHandle(new ScaleConversion(scale)); }

class ChannelMessages : public MessageTest {
protected:
    // The library is installed before a test body runs: the first function supplies the conversion
    // for number 0 or an empty handle, the second reads a record. The destructor puts an empty
    // library back.
    ChannelMessages() { SetUnitsLibrary({[]() -> UnitConvRep* { return DefaultScale(); }, &ReadScale}); }
    ~ChannelMessages() override { SetUnitsLibrary({}); }

    // Computed at run time, since the family half of the id comes from a lookup and is not a fixed
    // constant. Expected values must therefore be compared with kId, not with a written-out
    // number.
    const TQuonId kId = KymarIds::MakeActiveDocMsgId(5);

    // The key a message carries, as (id1, id2, value); false without one.
    static bool KeyValues(IMessage* message, TQuonId& id1, TQuonId& id2, ULONG& value)
    {
        Kel::COMPtr<IUnknown> key;
        // The result code is not looked at; a message without a key shows itself by leaving the
        // pointer null.
        static_cast<ISettingsMessage*>(message)->GetSettingsKey(key.ClearForOutput());
        Kel::COMPtr<ISettingsRegistrarKey_PersistIDPersistIDAndUint32> typed;
        // A key of another type counts as no key. On this early return the three out values keep
        // what the caller had in them.
        if (!key || FAILED(key->QueryInterface(ISettingsRegistrarKey_PersistIDPersistIDAndUint32::iid,
                                               typed.ClearForOutputVoid())))
            return false;
        return SUCCEEDED(typed->GetValues(&id1, &id2, &value));
    }
};

struct RoundTrip {
    const char* label;
    // Called inside the loop, so each message is created just before it is written and is released
    // before the next case.
    std::function<Kel::COMPtr<IMessage>()> make;
    std::function<bool(IMessage* read)> samePayload;
};

TEST_F(ChannelMessages, EveryClassRoundTripsThroughObjectRecords)
{
    // The lambdas copy this local. Naming kId in them would capture the fixture's this pointer
    // instead.
    const TQuonId id = kId;
    const RoundTrip cases[] = {
        {"channel", [=] { return Held(new ChannelMsg(id, 0, 3)); },
         [](IMessage* m) { return As<ChannelMsg>(m)->Channel() == 3; }},
        {"state", [=] { return Held(new ChannelParamStateMsg(id, 0, 4, 0x11)); },
         [](IMessage* m) { return As<ChannelParamStateMsg>(m)->Channel() == 4 && As<ChannelParamStateMsg>(m)->State() == 0x11; }},
        {"title", [=] { return Held(new SetChannelStr31Msg(id, 0, 1, Kel::String(u"ECG lead II"))); },
         [](IMessage* m) { return As<SetChannelStr31Msg>(m)->Title() == Kel::String(u"ECG lead II"); }},
        {"units", [=] { return Held(new SetUnitsConversionMsg(id, 0, 2, Scale(0.5))); },
         [](IMessage* m) { return ScaleOf(As<SetUnitsConversionMsg>(m)->Units()) == 0.5; }},
        {"computed units", [=] { return Held(new SetComputedUnitsConversionMsg(id, 0, 2, Scale(4), 19)); },
         [](IMessage* m) {
             return ScaleOf(As<SetComputedUnitsConversionMsg>(m)->Units()) == 4 &&
                    As<SetComputedUnitsConversionMsg>(m)->Word() == 19;
         }},
        {"display",
         [=] {
             ChannelDisplayInfo display;
             display.colour = 0x00FF8000;
             display.value1 = 2;
             display.value2 = 0;
             return Held(new SetChannelDisplaySettingsMsg(id, 0, 7, display));
         },
         [](IMessage* m) {
             const ChannelDisplayInfo& d = As<SetChannelDisplaySettingsMsg>(m)->Display();
             return d.colour == 0x00FF8000 && d.value1 == 2 && d.value2 == 0;
         }},
        {"option", [=] { return Held(new ChannelOptionMsg(id, 0, 5, QuickSetCode{12, 0x20, 0x3F800000})); },
         [](IMessage* m) {
             // Code 12 gets its flags back as written. Code 3 would not do here, because it reads
             // back with flags 8 whatever was stored.
             const QuickSetCode& o = As<ChannelOptionMsg>(m)->Option();
             return o.code == 12 && o.flags == 0x20 && o.value == 0x3F800000;
         }},
        {"drag scale", [=] { return Held(new SetDragScaleMsg(id, 0, 6, 10.5, -2.25)); },
         [](IMessage* m) { return As<SetDragScaleMsg>(m)->Top() == 10.5 && As<SetDragScaleMsg>(m)->Bottom() == -2.25; }},
        {"start sampling", [=] { return Held(new StartSamplingMsg(id, 2, MacroStartSamplingData())); },
         [](IMessage* m) {
             // The message was made from default data, so these are the constructor's values of 10
             // seconds, mode 0 and flag set. Changing those defaults breaks this case although
             // reading and writing still work.
             const MacroStartSamplingData& d = As<StartSamplingMsg>(m)->Data();
             return d.time.GetSeconds() == 10.0 && d.mode == 0 && d.flag;
         }},
        {"parameter", [=] { return Held(new SetParamMessage(id, 0, 0x800D0004, 2, 0.125)); },
         [](IMessage* m) {
             // Starting from zero makes a getter that leaves its output alone fail the comparison
             // below.
             TQuonId param = 0;
             ULONG index = 0;
             double value = 0;
             As<SetParamMessage>(m)->GetParam(&param, &index);
             As<SetParamMessage>(m)->GetValue(&value);
             return param == 0x800D0004 && index == 2 && value == 0.125;
         }},
    };
    for (const RoundTrip& c : cases) {
        Kel::COMPtr<IMessage> written = c.make();
        // Preset to a failure so that S_OK can only come from ReadObject.
        HRESULT hr = E_FAIL;
        Kel::COMPtr<IMessage> read = ReadObject(WriteObject(written), &hr);
        ASSERT_EQ(hr, S_OK) << c.label;
        // Must stop the test here, since the lines below dereference the object. The label tells
        // which case ended it.
        ASSERT_TRUE(read) << c.label;
        TQuonId readId = 0, classA = 0, classB = 0;
        read->GetId(&readId);
        written->GetObjId(&classA);
        read->GetObjId(&classB);
        EXPECT_EQ(readId, kId) << c.label;
        EXPECT_EQ(classA, classB) << c.label;
        EXPECT_TRUE(c.samePayload(read)) << c.label;
    }
}

TEST_F(ChannelMessages, OneStreamCarriesEachConversionOnce)
{
    // Both messages hold this one object. The stream recognises a conversion it has already
    // written, so sharing the handle is what makes the second record short.
    UnitConvHandle shared = Scale(2.5);
    Kel::COMPtr<IMessage> first = Held(new SetUnitsConversionMsg(kId, 0, 0, shared));
    Kel::COMPtr<IMessage> second = Held(new SetUnitsConversionMsg(kId, 0, 1, shared));
    // An empty handle is replaced by the library's default conversion, which the last line of the
    // test checks by address. This message is not written.
    Kel::COMPtr<IMessage> fallback = Held(new SetUnitsConversionMsg(kId, 0, 2, UnitConvHandle()));
    Kel::MemoryOutBuf buffer(64);
    {
        // One stream serves both writes because the numbers given to conversions belong to the
        // stream. Two streams would each introduce the conversion as new.
        Kel::BinOutStreamImpl out(&buffer, false, false, fw.Services());
        IPersistObject* objects[] = {first, second};
        for (IPersistObject* object : objects)
            ASSERT_EQ(object->Write(&out), S_OK);
    }
    const auto* p = reinterpret_cast<const uint8_t*>(buffer.Data());
    Bytes bytes(p + Kel::kHeaderSize, p + buffer.Size());
    // First use: number 1 with the top bit set, then the record, twelve bytes in all. A later use
    // is the bare number 1.
    const Bytes introduced = Le32({0x80000001}) + LeDouble(2.5);
    auto at = std::search(bytes.begin(), bytes.end(), introduced.begin(), introduced.end());
    ASSERT_NE(at, bytes.end()) << "the first use brings the number with the top bit and the record";
    // Searching again from one byte further on shows that the number and its record occur a single
    // time.
    EXPECT_EQ(std::search(at + 1, bytes.end(), introduced.begin(), introduced.end()), bytes.end());
    EXPECT_EQ(Bytes(bytes.end() - 8, bytes.end()), Le32({1, 1})) << "channel 1, then the number alone";

    Kel::BinInStreamImpl& in = ReadStream(Bytes(p, p + buffer.Size()));
    Kel::COMPtr<IMessage> a = Held(new SetUnitsConversionMsg());
    Kel::COMPtr<IMessage> b = Held(new SetUnitsConversionMsg());
    ASSERT_EQ(a->Read(&in), S_OK);
    ASSERT_EQ(b->Read(&in), S_OK);
    // Reading keeps the sharing: the second message finds number 1 among the conversions the
    // stream has read and gets the same object, not an equal one.
    EXPECT_EQ(As<SetUnitsConversionMsg>(a)->Units().Get(), As<SetUnitsConversionMsg>(b)->Units().Get());
    EXPECT_EQ(ScaleOf(As<SetUnitsConversionMsg>(b)->Units()), 2.5);
    EXPECT_NE(As<SetUnitsConversionMsg>(a)->Units().Get(), shared.Get()) << "a new object from the record";
    EXPECT_EQ(As<SetUnitsConversionMsg>(fallback)->Units().Get(), DefaultScale());
}

TEST_F(ChannelMessages, ConversionNumbersMustBeKnownAndInSequence)
{
    // The words before the conversion: version 0, the message id, no flags, channel 3. Each case
    // adds the conversion number and, for a new one, its record.
    const Bytes head = Le32({0, 0x800C0050, 0, 3});
    // New conversions must arrive in order. In format 14 the first is 1, so 0x80000002 is refused
    // as the first one; in format 1 counting starts at 0, so 0x80000000 is accepted. A number
    // without the top bit must have been introduced before.
    struct Case {
        const char* label;
        uint32_t format;
        Bytes words;
        HRESULT result;
    } cases[] = {
        {"0 is the default", 14, Le32({0}), S_OK},
        {"a new one out of sequence", 14, Le32({0x80000002}) + LeDouble(3), Kel::KEL_E_MAPSTREAMREAD},
        {"a number never introduced", 14, Le32({1}), Kel::KEL_E_MAPSTREAMREAD},
        {"a bad conversion record", 14, Le32({0x80000001}) + LeDouble(0), Kel::KEL_E_MAPSTREAMREAD},
        {"format 1 counts from 0", 1, Le32({0x80000000}) + LeDouble(3), S_OK},
    };
    for (const Case& c : cases) {
        Kel::BinInStreamImpl& in = ReadStream(c.format, head + c.words);
        Kel::COMPtr<IMessage> message = Held(new SetUnitsConversionMsg(0, 0, 0, Scale(9)));
        EXPECT_EQ(message->Read(&in), c.result) << c.label;
    }
    // Starting from scale 9 shows that number 0 actively sets the default and does not just leave
    // the old conversion in place.
    Kel::COMPtr<IMessage> message = Held(new SetUnitsConversionMsg(0, 0, 0, Scale(9)));
    message->Read(&ReadStream(14, head + Le32({0})));
    EXPECT_EQ(As<SetUnitsConversionMsg>(message)->Units().Get(), DefaultScale());

    // A stream that starts over numbers its conversions afresh.
    Kel::BinInStreamImpl& again = ReadStream(14, head + Le32({0x80000001}) + LeDouble(3));
    EXPECT_EQ(message->Read(&again), S_OK);
    // Reset also forgets the numbers. Without that the stream would expect 2 next, and the same
    // record with 0x80000001 would be out of sequence.
    ASSERT_EQ(again.Reset(), S_OK);
    BYTE header[Kel::kHeaderSize];
    // After Reset the position is back at the stream header, which has to be passed by hand before
    // the message can be read again.
    again.ReadBytes(header, sizeof header);
    EXPECT_EQ(message->Read(&again), S_OK);
    EXPECT_EQ(ScaleOf(As<SetUnitsConversionMsg>(message)->Units()), 3.0);
}

TEST_F(ChannelMessages, OldAndFixedWidthRecords)
{
    // A drag scale from format 3 holds integers.
    Kel::COMPtr<IMessage> scale = Held(new SetDragScaleMsg());
    // Channel 1, then top and bottom as signed 32-bit integers: -700 is stored in two's complement
    // and must come back as -700.0, not as a large positive number.
    EXPECT_EQ(scale->Read(&ReadStream(3, Le32({0, 0x800C0050, 0, 1, 5000, static_cast<uint32_t>(-700)}))), S_OK);
    EXPECT_EQ(As<SetDragScaleMsg>(scale)->Top(), 5000.0);
    EXPECT_EQ(As<SetDragScaleMsg>(scale)->Bottom(), -700.0);
    EXPECT_EQ(As<SetDragScaleMsg>(Held(new SetDragScaleMsg()))->Top(), 32000.0);

    // A title of 31 characters: whole in memory, 16 units stored.
    const Kel::String title(u"0123456789abcdefghijklmnopqrstu");
    Kel::COMPtr<IMessage> named = Held(new SetChannelStr31Msg(0x800C0050, 0, 2, title));
    EXPECT_EQ(As<SetChannelStr31Msg>(named)->Title(), title);
    Bytes stored = WritePayload(named);
    // Four header words including the channel make 16 bytes; the title takes a fixed 16 units of
    // two bytes, 32 more. The other 15 characters are lost on reading back.
    EXPECT_EQ(stored.size(), 16u + 32u);
    Kel::COMPtr<IMessage> back = Held(new SetChannelStr31Msg());
    back->Read(&ReadStream(14, stored));
    EXPECT_EQ(As<SetChannelStr31Msg>(back)->Title(), Kel::String(u"0123456789abcdef"));

    // Start-sampling data of another version.
    Kel::COMPtr<IMessage> start = Held(new StartSamplingMsg());
    // This message has no channel word, so the data version follows directly after version, id and
    // flags.
    EXPECT_EQ(start->Read(&ReadStream(14, Le32({0, 0x800C0050, 0}) + Le16({2}))), Kel::KEL_E_NEWERVERSION);

    // Option code 3 always reads back with flags 8.
    Kel::COMPtr<IMessage> option = Held(new ChannelOptionMsg());
    // The record says code 3 with flags 0, and the reader puts in flags 8.
    option->Read(&ReadStream(14, Le32({0, 0x800C0050, 0, 1, 42}) + Le16({3, 0})));
    EXPECT_EQ(As<ChannelOptionMsg>(option)->Option().flags, 8);
}

TEST_F(ChannelMessages, OptionsAndParametersAreStoredUnderTheirOwnKeys)
{
    Kel::COMPtr<IMessage> option = Held(new ChannelOptionMsg(kId, 0, 5, QuickSetCode{12, 0, 1}));
    TQuonId id1 = 0, id2 = 0;
    ULONG value = 0;
    // The key is there right after construction. It holds the message id, 0x800F0000 plus the
    // option code, here 12 or 0x0C, and the channel as the value.
    ASSERT_TRUE(KeyValues(option, id1, id2, value));
    EXPECT_EQ(id1, kId);
    EXPECT_EQ(id2, 0x800F000Cu);
    EXPECT_EQ(value, 5u);

    IMessage* copy = nullptr;
    option->Clone(&copy);
    EXPECT_FALSE(KeyValues(copy, id1, id2, value)) << "a copy has no key until it is read";
    // Clone hands over a reference in a raw pointer, so it must be given back by hand.
    copy->Release();

    Kel::COMPtr<IMessage> read = Held(new ChannelOptionMsg());
    // Reading builds the key from what was read, not from the empty constructor: code 2 gives
    // 0x800F0002 and channel 9 gives the value 9.
    ASSERT_EQ(read->Read(&ReadStream(14, WritePayload(Held(new ChannelOptionMsg(0x800C0050, 0, 9, QuickSetCode{2, 0, 7}))))),
              S_OK);
    ASSERT_TRUE(KeyValues(read, id1, id2, value));
    EXPECT_EQ(id1, 0x800C0050u);
    EXPECT_EQ(id2, 0x800F0002u);
    EXPECT_EQ(value, 9u);

    // For a parameter the second id is the parameter's own id as it stands, and the value is its
    // index, not a channel.
    Kel::COMPtr<IMessage> param = Held(new SetParamMessage(kId, 0, 0x800D0004, 3, 1.0));
    ASSERT_TRUE(KeyValues(param, id1, id2, value));
    EXPECT_EQ(id2, 0x800D0004u);
    EXPECT_EQ(value, 3u);
    IParamMessage* face = nullptr;
    ASSERT_EQ(param->QueryInterface(IParamMessage::iid, reinterpret_cast<void**>(&face)), S_OK);
    face->Release();
}

} // namespace

// The Arithmetic calculation over the test framework: its settings and their stream, the
// sources an expression reads, and what applying settings hands the enumeration host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"
#include "calc/composite/CompositeCalcEnum.h"
#include "calc/enums/ArithEnums.h"
#include "calc/parser/CalcParser.h"
#include "calc/testing/CalcTestFramework.h"
#include "calc/testing/FakeRecording.h"
#include "framework/client/messages/PayloadCodec.h"
#include "modules/arithmetic/ArithCalc.h"
#include "platform/ui/MessageBox.h"

namespace {

using CompositeCalc::Settings;

using Bytes = std::vector<uint8_t>;

// The results of the first two calls are dropped, so they are made for their effect alone. Helpers
// that need the services or the parser go through here, which brings the enum classes in before
// the framework is handed out.
calc_test::CalcTestFramework& Framework()
{
    ArithEnums::ArithEnumClasses();
    CalcEnums::CompositeCalcEnumClass();
    return calc_test::CalcTestFramework::Get();
}

// Runs body against an output stream over memory and returns the bytes it wrote. The bytes are
// copied out, since the buffer dies with this function.
template <typename Body>
Bytes Written(Body body)
{
    Kel::MemoryOutBuf buffer(64);
    {
        // The inner scope ends the stream before the buffer is read, so whatever the stream's
        // destructor still does is done by the time the size is taken.
        Kel::BinOutStreamImpl out(&buffer, false, false, Framework().Services());
        body(out);
    }
    const auto* p = reinterpret_cast<const uint8_t*>(buffer.Data());
    return Bytes(p, p + buffer.Size());
}

// Hands back the result of Read unchecked, because some tests expect the read to fail.
HRESULT ReadInto(Settings& settings, const Bytes& bytes)
{
    Kel::ByteInBuf buffer(bytes.data(), bytes.size());
    Kel::BinInStreamImpl in(&buffer, false, Framework().Services());
    return settings.Read(&in);
}

Kel::COMPtr<Settings> MakeSettings()
{
    Kel::COMPtr<Settings> made;
    made.Attach(new Settings());
    return made;
}

TEST(ArithSettings, WhatIsWrittenReadsBackEqual)
{
    auto written = MakeSettings();
    written->SetAll(Kel::String(u"(Ch1-Ch2)*0.5").Interface(), Kel::String(u"mmHg").Interface(), 200, -50, 3,
                    static_cast<int32_t>(CompositeCalc::kSetAllFixedScale));
    // Both values differ from what an older stream yields, prefix 8 and flags 0, so a unit that
    // came back by that path would not compare equal.
    written->unit.prefixIndex = 7;
    written->unit.flags = 1;
    const Bytes bytes = Written([&](Kel::BinOutStreamImpl& out) { EXPECT_EQ(written->Write(&out), S_OK); });
    auto read = MakeSettings();
    // New settings start with a fixed scale, and the written ones have it too. Clearing it here
    // means that equality holds only if Read restores the flag from the stream.
    read->fixedScale = false;
    ASSERT_EQ(ReadInto(*read, bytes), S_OK);
    EXPECT_TRUE(*read == *written);
    // Every field takes part in equality.
    read->decimalPlaces = 4;
    EXPECT_FALSE(*read == *written);
}

TEST(ArithSettings, OlderStreamsCarryTheUnitAsOneNameAndNoFixedScale)
{
    for (ULONG version : {0u, 1u}) {
        // The layout of versions 0 and 1: version, expression, scale top, scale bottom, automatic
        // scale as a byte, unit name, then one more byte. Top goes before bottom, so the second
        // float is the -5 expected in scaleBottom. Neither version has unit flags, a prefix or a
        // fixed scale, which come back as 0, 8 and true.
        const Bytes bytes = Written([&](Kel::BinOutStreamImpl& out) {
            out.WriteWord32(version);
            KelMsg::WriteValue(&out, Kel::String(u"Ch1*2"));
            out.WriteFloat(5);
            out.WriteFloat(-5);
            out.WriteByte(1);
            KelMsg::WriteValue(&out, Kel::String(u"mmHg"));
            out.WriteByte(7);
        });
        auto read = MakeSettings();
        ASSERT_EQ(ReadInto(*read, bytes), S_OK) << version;
        EXPECT_EQ(read->unit.flags, 0u);
        EXPECT_EQ(read->unit.prefixIndex, 8);
        EXPECT_EQ(read->unit.name, Kel::String(u"mmHg"));
        EXPECT_EQ(read->expression, Kel::String(u"Ch1*2"));
        EXPECT_TRUE(read->autoScale);
        EXPECT_TRUE(read->fixedScale);
        EXPECT_EQ(read->scaleBottom, -5.0f);
    }
}

TEST(ArithSettings, ANewerOrShortStreamIsRefusedAndChangesNothing)
{
    auto read = MakeSettings();
    EXPECT_EQ(ReadInto(*read, Written([](Kel::BinOutStreamImpl& out) { out.WriteWord32(4); })),
              static_cast<HRESULT>(0x80048206u));
    // A complete stream holding Ch1, then cut by three bytes at its end. The expression can be
    // read before the stream runs out, so finding it still empty shows that Read stores nothing in
    // the settings until the whole stream has been read.
    Bytes bytes = Written([&](Kel::BinOutStreamImpl& out) {
        auto full = MakeSettings();
        full->expression = u"Ch1";
        full->Write(&out);
    });
    bytes.resize(bytes.size() - 3);
    EXPECT_TRUE(FAILED(ReadInto(*read, bytes)));
    EXPECT_TRUE(read->expression.IsEmpty());
    EXPECT_EQ(read->scaleTop, 10.0f);
}

TEST(ArithSettings, AutomationSetsTheExpressionAndTheScaleFlags)
{
    auto settings = MakeSettings();
    EXPECT_EQ(settings->scaleTop, 10.0f);
    EXPECT_EQ(settings->scaleBottom, -10.0f);
    EXPECT_EQ(settings->decimalPlaces, 2);
    EXPECT_TRUE(settings->autoScale);
    EXPECT_TRUE(settings->fixedScale);

    // This route takes no limits or flags from the caller: it sets the scale to 1 and -1, the
    // decimal places to 4, and clears both flags that new settings have on.
    ASSERT_EQ(settings->SetFromString(Kel::String(u"Ch1*2").Interface(), Kel::String(u"mV").Interface(), 0), S_OK);
    EXPECT_EQ(settings->scaleTop, 1.0f);
    EXPECT_EQ(settings->scaleBottom, -1.0f);
    EXPECT_EQ(settings->decimalPlaces, 4);
    EXPECT_FALSE(settings->autoScale);
    EXPECT_FALSE(settings->fixedScale);
    EXPECT_EQ(settings->unit.name, Kel::String(u"mV"));

    // The top bit of the flags means automatic scale and the next one, 0x40000000, fixed scale.
    // Each call writes both flags, so passing one bit also clears the other. The cast is needed
    // because 0x80000000 does not fit a positive int32_t. A null unit name is accepted.
    settings->SetAll(Kel::String(u"Ch2").Interface(), nullptr, 3, -3, 1, static_cast<int32_t>(0x80000000u));
    EXPECT_TRUE(settings->autoScale);
    EXPECT_FALSE(settings->fixedScale);
    settings->SetAll(Kel::String(u"Ch2").Interface(), nullptr, 3, -3, 1, 0x40000000);
    EXPECT_FALSE(settings->autoScale);
    EXPECT_TRUE(settings->fixedScale);
    TQuonId id = 0;
    Framework();
    ASSERT_EQ(settings->GetObjId(&id), S_OK);
    EXPECT_EQ(id, CalcSettingsClassId(CompositeCalc::ArithmeticDescriptor()));
}

CalcParser::SymbolList Parsed(const char16_t* text)
{
    Framework();
    CalcParser::SymbolList list;
    Kel::String error;
    EXPECT_EQ(CalcParser::ParseText(Kel::String(text), list, error), S_OK);
    return list;
}

TEST(ArithSources, AChannelReadsItsOwnRecordedDataAndEachSourceOnce)
{
    // The last argument is the zero-based channel being calculated, here the one written Ch3.
    // Sources come in the order of the expression, so Ch1 is first. Ch3 is the channel's own data
    // and gets different flags: bit 0 is set and 0x40000000 is clear, the reverse of Ch1.
    auto third = CompositeCalc::CollectSources(Parsed(u"Ch1*Ch3"), 2);
    ASSERT_EQ(third.size(), 2u);
    EXPECT_EQ(third[0].channel, 0);
    EXPECT_EQ(static_cast<uint32_t>(third[0].flags), 0xC0001000u);
    EXPECT_EQ(third[1].channel, 2);
    EXPECT_EQ(static_cast<uint32_t>(third[1].flags), 0x80001001u);
    // Three mentions of Ch2 give a single source.
    EXPECT_EQ(CompositeCalc::CollectSources(Parsed(u"Ch2-Ch2*Ch2"), 0).size(), 1u);
}

class ArithCalcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Framework();
        recording = calc_test::MakeRecording(3);
        recording->AddRecord({100});
        // Static, so the class object outlives each calculation that a test builds on it.
        static CalcClass<CompositeCalc::ChannelCalc> calcClass(CompositeCalc::ArithmeticDescriptor());
        calc = new CompositeCalc::ChannelCalc(calcClass, static_cast<IKymarSetCalcData*>(recording.get()), 2);
        // The host's call list is shared by the whole process and the constructor may add to it
        // and to the log. Both are emptied last, so that a test sees just what its own calls
        // cause.
        calc_test::EnumHosts().calls.clear();
        recording->log.clear();
    }
    // Runs before the fixture's members are destroyed, so the calculation lets go while the
    // recording still exists.
    void TearDown() override { calc->Release(); }

    static Kel::COMPtr<Settings> With(const char16_t* expression, uint8_t places = 2)
    {
        auto made = MakeSettings();
        made->expression = expression;
        made->decimalPlaces = places;
        return made;
    }

    Kel::COMPtr<calc_test::FakeRecording> recording;
    CompositeCalc::ChannelCalc* calc = nullptr;
};

TEST_F(ArithCalcTest, SettingsReachTheHostOnceAndTheTextShowsTheExpression)
{
    auto settings = With(u"(Ch1-Ch2)*0.5");
    EXPECT_EQ(calc->SetSettings(settings.get(), VARIANT_FALSE), S_OK);
    const auto calls = calc_test::EnumHosts().calls;
    EXPECT_FALSE(calls.empty());
    EXPECT_FALSE(recording->log.empty());
    calc_test::EnumHosts().calls.clear();
    // Different object, equal contents: SetSettings compares by value, answers S_FALSE and leaves
    // the host alone.
    EXPECT_EQ(calc->SetSettings(With(u"(Ch1-Ch2)*0.5").get(), VARIANT_FALSE), S_FALSE);
    EXPECT_TRUE(calc_test::EnumHosts().calls.empty());
    // Decimal places alone make the settings differ.
    EXPECT_EQ(calc->SetSettings(With(u"(Ch1-Ch2)*0.5", 3).get(), VARIANT_FALSE), S_OK);
    EXPECT_FALSE(calc_test::EnumHosts().calls.empty());
    Kel::COMPtr<IAutoKelString> text;
    ASSERT_EQ(calc->GetCalcText(0, text.ClearForOutput()), S_OK);
    EXPECT_EQ(Kel::String(text.get()), Kel::String(u"=(Ch1-Ch2)*0.5"));
    int32_t capabilities = 0;
    calc->GetCapabilities(&capabilities);
    EXPECT_EQ(capabilities, 0x10000000);
    // Starts at 7 so that the 0 found afterwards proves GetOption writes its output even while it
    // returns E_NOTIMPL.
    int32_t option = 7;
    EXPECT_EQ(calc->GetOption(0, &option), E_NOTIMPL);
    EXPECT_EQ(option, 0);
}

TEST_F(ArithCalcTest, ForceReplacesTheHostsEnumeratorWithAComposite)
{
    auto settings = With(u"Ch1*2");
    calc->SetSettings(settings.get(), VARIANT_FALSE);
    calc_test::EnumHosts().calls.clear();
    // The same settings again would give S_FALSE, as nothing differs. Force skips that comparison
    // and gives the host a new enumerator.
    EXPECT_EQ(calc->SetSettings(settings.get(), VARIANT_TRUE), S_OK);
    bool replaced = false;
    for (const std::string& call : calc_test::EnumHosts().calls)
        replaced = replaced || call.rfind("SetEnum", 0) == 0;
    EXPECT_TRUE(replaced);
    EXPECT_EQ(calc->EnumClass(), CompositeCalc::CompositeEnumClassId());
}

TEST_F(ArithCalcTest, WithoutAFixedScaleTheScalingIsReset)
{
    auto settings = With(u"Ch1");
    settings->fixedScale = false;
    // The decimal places are the one value that still comes from the settings once the scaling is
    // reset to scale 1, offset 0 and infinite limits.
    settings->decimalPlaces = 5;
    calc->SetSettings(settings.get(), VARIANT_FALSE);
    const CalcScaling& scaling = calc->Scaling();
    EXPECT_EQ(scaling.scale, 1.0);
    EXPECT_EQ(scaling.offset, 0.0);
    EXPECT_EQ(scaling.maximum, INFINITY);
    EXPECT_EQ(scaling.minimum, -INFINITY);
    EXPECT_EQ(scaling.prefixIndex, 8);
    EXPECT_EQ(scaling.decimalPlaces, 5);
    // A copy of the settings comes back.
    Kel::COMPtr<IPersistObject> copy;
    ASSERT_EQ(calc->GetSettings(copy.ClearForOutput()), S_OK);
    ASSERT_NE(CompositeCalc::AsSettings(copy.get()), nullptr);
    EXPECT_TRUE(*CompositeCalc::AsSettings(copy.get()) == *settings);
}

TEST_F(ArithCalcTest, AnExpressionThatDoesNotParseIsReportedAndStillReachesTheHost)
{
    std::vector<MessageBoxRequest> shown;
    const auto previous = SetMessageBoxAnswerer([&](const MessageBoxRequest& request) {
        shown.push_back(request);
        return IDOK;
    });
    EXPECT_EQ(calc->SetSettings(With(u"Ch1+").get(), VARIANT_FALSE), S_OK);
    // Put back before the first ASSERT, which would leave the test on failure. The answerer refers
    // to the local vector and must not stay installed after it is gone.
    SetMessageBoxAnswerer(previous);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, u"Calculation Setup Error");
    // MB_ICONEXCLAMATION is 0x30 and shares its bits with the 0x10 and 0x20 icons, so the masked
    // value is compared whole and not just tested for nonzero.
    EXPECT_EQ(shown[0].style & MB_ICONEXCLAMATION, static_cast<UINT>(MB_ICONEXCLAMATION));
    // The host's composite gets the text and, unable to build it, streams the no-value sample.
    const auto& calls = calc_test::EnumHosts().calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetParams Ch1+"), calls.end());
}

// Stands in for a user who cancels the dialog.
HRESULT Cancelled(const CompositeCalc::ArithDialogArgs&) { return S_FALSE; }

TEST_F(ArithCalcTest, EditingIsRefusedWithoutADialogAndCancelGivesSFalse)
{
    Kel::COMPtr<IPersistObject> edited;
    auto& calcClass = calc->ClassObject();
    // This half needs a process in which no dialog runner has been set yet. The class flags are
    // read again after the runner is set, because they follow its presence.
    EXPECT_EQ(CompositeCalc::ChannelCalc::EditSettings(calcClass, nullptr, nullptr, nullptr, 2, nullptr,
                                                       edited.ClearForOutput()),
              E_NOTIMPL);
    int32_t flags = 0;
    calcClass.GetFlags(&flags);
    EXPECT_EQ(flags, kCalcClassWithoutDialog);
    const auto previous = CompositeCalc::SetArithDialogRunner(&Cancelled);
    EXPECT_EQ(CompositeCalc::ChannelCalc::EditSettings(calcClass, nullptr, nullptr, nullptr, 2, nullptr,
                                                       edited.ClearForOutput()),
              S_FALSE);
    EXPECT_FALSE(edited);
    calcClass.GetFlags(&flags);
    EXPECT_EQ(flags, 0);
    // The runner is shared by the process, so the earlier one goes back for the tests that follow.
    CompositeCalc::SetArithDialogRunner(previous);
}

} // namespace

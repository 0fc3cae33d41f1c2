/*
 * Checks what front ends do once the port search is left out: how they identify themselves over
 * the bus, how option records pass to the port, and which texts they produce. Input and output
 * front ends are built with the search skipped and get their port through SetPortNumber, after
 * which option calls land in the simulated port of that index. Model code and version are read
 * during construction, so a device has to be placed in the unit beforehand. The simulated ports
 * and the bus log then show what was passed on and what was held back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "base/text/MemStreamBuf.h"
#include "hardware/frontends/UnknownFrontEnd.h"
#include "hardware/unit/FrontEndChoices.h"
#include "hardware/frontends/tests/FrontEndRig.h"

namespace {

using namespace frontend_testing;
using C = QuickSetCode;
using R = OptionsContainer::ApplyResult;

constexpr int32_t kFrontEndSlot = 0;

// A front end at the chain position, its port given instead of searched for.
std::unique_ptr<TestInputFrontEnd> MakeInput(SimulatedUnit& unit, int32_t port, const char* name = "Bridge")
{
    // The true skips the search, which would otherwise fail without a connected signal and leave
    // the driver unloaded. Passing no descriptor table does not stop the identification reads.
    auto frontEnd = std::make_unique<TestInputFrontEnd>(&unit, kFrontEndSlot, nullptr, Kel::String(name), true);
    // Any number is accepted here, including -1 for a front end that is not connected. Whether it
    // names a real port is only checked when the port is used.
    frontEnd->SetPortNumber(port);
    return frontEnd;
}

} // namespace

TEST(FrontEndIdentity, ModelCodeHasABitPerAnsweringAddressAndNamesTheVersion)
{
    struct Case {
        std::initializer_list<int32_t> addresses;
        uint16_t model;
        const char16_t* version;
    };
    // Address n contributes bit n: {0, 1, 4} gives 1 + 2 + 16 = 19, shown in hexadecimal as 13h.
    // All seven addresses give 127, or 7fh. With code 0 the version text is empty.
    const Case cases[] = {
        {{0, 2, 3}, 13, u"Version code dh"},
        {{0}, 1, u"Version code 1h"},
        {{0, 1, 4}, 19, u"Version code 13h"},
        {{0, 1, 2, 3, 4, 5, 6}, 127, u"Version code 7fh"},
        // Address 0 silent: nothing else is asked.
        {{1, 2, 3}, 0, u""},
    };
    for (const Case& c : cases) {
        SimulatedUnit unit;
        PlaceFrontEnd(unit, kFrontEndSlot, c.addresses);
        TestInputFrontEnd frontEnd(&unit, kFrontEndSlot, nullptr, "Bridge", true);
        EXPECT_EQ(frontEnd.ModelCode(), c.model) << c.model;
        EXPECT_EQ(frontEnd.GetVersionText().ToU16String(), c.version) << c.model;
        // Reads that got no answer are in the bus log too, so the count shows how many addresses
        // were asked and not how many replied.
        const auto reads = std::count_if(unit.busLog.begin(), unit.busLog.end(), [](const unit_testing::BusEvent& e) {
            return e.kind == unit_testing::BusEvent::kRead;
        });
        // Once address 0 answers, every identity address is asked, even if the others are silent.
        // A silent address 0 ends the identification after that one read.
        EXPECT_EQ(reads, c.model == 0 ? 1 : FrontEnd::kIdentityAddressCount) << c.model;
    }
}

TEST(FrontEndIdentity, StartsUnconnectedAndLoadedWithTheDescriptorsCopied)
{
    SimulatedUnit unit;
    PlaceFrontEnd(unit, 3, {0});
    // An empty entry ends the table. It is not copied, which is why the front end holds one option
    // and not two.
    const OptionLabelList table[] = {OptionLabelList(FrontEndChoices::R5()), OptionLabelList()};
    TestInputFrontEnd frontEnd(&unit, 3, table, "Bridge", true);
    EXPECT_EQ(frontEnd.ChainPosition(), 3);
    EXPECT_EQ(frontEnd.PortNumber(), -1);
    EXPECT_TRUE(frontEnd.DriverLoaded());
    EXPECT_EQ(frontEnd.ErrorCode(), 0);
    EXPECT_TRUE(frontEnd.DriverFailureText().IsEmpty());
    ASSERT_NE(frontEnd.FindOption(C::PhysicalGainIndex), nullptr);
    // The front end must own a copy, so that the caller's table need not outlive it.
    EXPECT_NE(frontEnd.FindOption(C::PhysicalGainIndex), &table[0]);
    EXPECT_EQ(frontEnd.Options().size(), 1u);
    EXPECT_EQ(frontEnd.GetName().ToU16String(), u"Bridge");
}

TEST(FrontEndIdentity, TheFormWithoutDescriptorsDoesNotTouchTheBus)
{
    SimulatedUnit unit;
    // The device would give model code 13 if it were asked, so the 0 below shows that this
    // constructor leaves the bus alone.
    PlaceFrontEnd(unit, kFrontEndSlot, {0, 2, 3});
    UnknownFrontEnd frontEnd(&unit, kFrontEndSlot, "Kind 6", 6);
    EXPECT_EQ(frontEnd.ModelCode(), 0);
    EXPECT_TRUE(frontEnd.Options().empty());
    EXPECT_TRUE(unit.busLog.empty());
}

TEST(FrontEndIdentity, ChainPositionIsTakenAsASignedByte)
{
    SimulatedUnit unit;
    EXPECT_EQ(UnknownFrontEnd(&unit, 12, "", 2).ChainPosition(), 12);
    // Only the low byte is kept and read as signed: 0x1FE becomes 0xFE, which is -2.
    EXPECT_EQ(UnknownFrontEnd(&unit, 0x1FE, "", 2).ChainPosition(), -2);
}

TEST(UnknownFrontEnd, IsListedButRefusesToSample)
{
    SimulatedUnit unit;
    UnknownFrontEnd frontEnd(&unit, kFrontEndSlot, "Kind 6", 6);
    EXPECT_EQ(frontEnd.GetKindCode(), 6);
    EXPECT_FALSE(frontEnd.IsSupported());
    EXPECT_FALSE(frontEnd.IsInput());
    EXPECT_EQ(frontEnd.GetHardware(), nullptr);
    QuickSetCode record(C::PhysicalGainIndex, C::Physical, 5);
    // There is no hardware behind this front end, so an option query finds nothing to answer it.
    EXPECT_FALSE(frontEnd.GetOption(record));
    Kel::String text;
    EXPECT_FALSE(frontEnd.PrepareForSampling(text));
    EXPECT_EQ(text.ToU16String(), Text(FrontEndTextIds::kUnknownFrontEndAccessed));
    // Guards the comparison above, which would also hold if both texts were empty.
    EXPECT_FALSE(text.IsEmpty());
}

TEST(FrontEndIdentity, IdentityFillsBytesEightToElevenOfThePeripheralRecord)
{
    SimulatedUnit unit;
    PlaceFrontEnd(unit, kFrontEndSlot, {0, 2, 3});
    TestInputFrontEnd input(&unit, kFrontEndSlot, nullptr, "Bridge", true);
    UnknownFrontEnd unknown(&unit, kFrontEndSlot, "Kind 6", 6);

    uint8_t record[DXHardware::kPeripheralInfoSize];
    // The fill value shows which bytes the call writes. The first eight must still be 0xAA
    // afterwards.
    std::fill(std::begin(record), std::end(record), 0xAA);
    ASSERT_TRUE(input.GetIdentity(record, sizeof record));
    const uint8_t identified[] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0, 0, 13, TestInputFrontEnd::kKind};
    EXPECT_TRUE(std::equal(std::begin(record), std::end(record), std::begin(identified)));

    ASSERT_TRUE(unknown.GetIdentity(record, sizeof record));
    // The record still holds 13 from the first front end, so a 0 here proves that the model code
    // was written and not left alone.
    EXPECT_EQ(record[10], 0);
    EXPECT_EQ(record[11], 6);

    // One byte short of the full size is refused, and the buffer must stay untouched rather than
    // be filled in part.
    uint8_t small[DXHardware::kPeripheralInfoSize - 1] = {};
    EXPECT_FALSE(input.GetIdentity(small, sizeof small));
    EXPECT_TRUE(std::all_of(std::begin(small), std::end(small), [](uint8_t b) { return b == 0; }));
}

TEST(FrontEndOptions, BaseRefusesTheGroundingCodesAndLeavesOthersToThePort)
{
    SimulatedUnit unit;
    const auto owner = MakeInput(unit, 1);
    TestInputFrontEnd& frontEnd = *owner;
    struct Case {
        QuickSetCode record;
        int result;
    };
    // Both grounding codes are refused outright, whether the request is on or off. Other codes
    // come back as not handled, which leaves the caller to pass them to the port.
    const Case cases[] = {
        {{C::PosGrounded, C::Physical, C::kOn}, R::kNotPossible},
        {{C::NegGrounded, C::Physical, C::kOff}, R::kNotPossible},
        {{C::PhysicalGainIndex, C::Physical | C::AffectsBaseUnits, 5}, R::kNotHandled},
        {{C::InputInverted, C::Physical, C::kOn}, R::kNotHandled},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frontEnd.ApplyOption(c.record, nullptr), c.result) << c.record.Code();
    // Neither answer may have touched the port: the base class decides without forwarding
    // anything.
    EXPECT_TRUE(unit.Input(1).applied.empty());

    // What the port hands on with AmpOnly it applies itself.
    for (const int32_t code : {C::PosGrounded, C::NegGrounded}) {
        // Calling the port directly bypasses the refusal above, so even a grounding code is
        // applied. The AmpOnly flag is added to the record on the way.
        EXPECT_EQ(frontEnd.ApplyToPort({code, C::Physical, C::kOn}), R::kApplied);
        ASSERT_FALSE(unit.Input(1).applied.empty());
        EXPECT_EQ(unit.Input(1).applied.back().Code(), code);
        EXPECT_EQ(unit.Input(1).applied.back().flags, C::Physical | C::AmpOnly);
    }
}

TEST(FrontEndOptions, ObserverHearsOfRecordsThatAreNotForThePortAlone)
{
    SimulatedUnit unit;
    const auto inputOwner = MakeInput(unit, 0);
    TestInputFrontEnd& input = *inputOwner;
    TestOutputFrontEnd output(&unit, kFrontEndSlot, nullptr, "Stimulator", true);
    output.SetPortNumber(1);
    OptionsContainer* const frontEnds[] = {&input, &output};
    for (OptionsContainer* frontEnd : frontEnds) {
        // A fresh observer for each front end keeps the counts of input and output apart.
        KeptRecords observer;
        frontEnd->ApplyOption({C::NegGrounded, C::Physical, C::kOn}, &observer);
        frontEnd->ApplyOption({C::InputInverted, C::Physical | C::AmpOnly, C::kOn}, &observer);
        // Two records were applied, but the one already marked AmpOnly is meant for the port alone
        // and is not reported. The other arrives through the default notification and not through
        // the one for set values.
        ASSERT_EQ(observer.ifDefault.size(), 1u);
        EXPECT_EQ(observer.ifDefault[0].Code(), C::NegGrounded);
        EXPECT_TRUE(observer.set.empty());
    }
}

TEST(FrontEndOptions, AnUnconnectedFrontEndHasNoPortAndAsksNoUnit)
{
    SimulatedUnit unit;
    TestInputFrontEnd input(&unit, kFrontEndSlot, nullptr, "Bridge", true);
    TestOutputFrontEnd output(&unit, kFrontEndSlot, nullptr, "Stimulator", true);
    // Construction has already made the identification reads. Clearing the log leaves only traffic
    // caused by the option calls.
    unit.busLog.clear();
    const QuickSetCode range(C::PhysicalGainIndex, C::Physical, 5);
    // A missing port has its own result code, distinct from a port that refuses or does not know
    // the option.
    EXPECT_EQ(input.ApplyToPort(range), R::kNoPort);
    EXPECT_EQ(output.ApplyOption(range, nullptr), R::kNoPort);
    QuickSetCode asked = range;
    EXPECT_FALSE(output.GetOption(asked));
    EXPECT_FALSE(input.GetOptionMaximum(asked));
    EXPECT_TRUE(unit.busLog.empty());
    for (int32_t i = 0; i < unit.GetInputCount(); ++i)
        EXPECT_TRUE(unit.Input(i).applied.empty());
    for (int32_t i = 0; i < unit.GetOutputCount(); ++i)
        EXPECT_TRUE(unit.Output(i).applied.empty());

    // A port number beyond the unit is no port either.
    input.SetPortNumber(unit.GetInputCount());
    EXPECT_EQ(input.ApplyToPort(range), R::kNoPort);
}

TEST(FrontEndOptions, GetFromPortLeavesAmpOnlyOnTheCallersRecord)
{
    SimulatedUnit unit;
    const auto owner = MakeInput(unit, 2);
    TestInputFrontEnd& frontEnd = *owner;
    QuickSetCode unknown(C::InputLowPassKnee, C::Physical | C::IsFloat, 0);
    EXPECT_FALSE(frontEnd.GetFromPort(unknown));
    // The flag is added to the caller's own record and stays there even though the port had no
    // answer. Callers that reuse the record have to expect it.
    EXPECT_EQ(unknown.flags, C::Physical | C::IsFloat | C::AmpOnly);

    unit.Input(2).values[C::PhysicalGainIndex] = QuickSetCode(C::PhysicalGainIndex, C::Physical, 7);
    QuickSetCode range(C::PhysicalGainIndex, C::Physical, 0);
    // The input front end has no value of its own for this option, so the 7 can only come from
    // input 2.
    EXPECT_TRUE(frontEnd.GetOption(range));
    EXPECT_EQ(range.value, 7u);
}

TEST(FrontEndOptions, OutputFrontEndAppliesAndReadsThroughItsPort)
{
    SimulatedUnit unit;
    TestOutputFrontEnd frontEnd(&unit, kFrontEndSlot, nullptr, "Stimulator", true);
    frontEnd.SetPortNumber(1);
    // Makes the port refuse one code, to show that its result reaches the caller unchanged.
    unit.Output(1).answers[C::StimPulseCount] = R::kOtherValueOrRefused;
    EXPECT_EQ(frontEnd.ApplyOption({C::StimAmplitude, C::Physical, 40}, nullptr), R::kApplied);
    EXPECT_EQ(frontEnd.ApplyOption({C::StimPulseCount, C::Physical, 3}, nullptr), R::kOtherValueOrRefused);
    // The simulated port logs the refused record as well, so both calls appear.
    ASSERT_EQ(unit.Output(1).applied.size(), 2u);
    EXPECT_TRUE(unit.Output(1).applied[0].Has(C::AmpOnly));
    // Flags and value start at 0, so the 40 must have been read back from the port after the
    // earlier call.
    QuickSetCode amplitude(C::StimAmplitude, 0, 0);
    EXPECT_TRUE(frontEnd.GetOption(amplitude));
    EXPECT_EQ(amplitude.value, 40u);
    EXPECT_TRUE(unit.Output(0).applied.empty());
}

TEST(FrontEndOptions, LimitQueriesAskThePortAndWriteBackOnlyAnAnswer)
{
    using Query = bool (FrontEnd::*)(QuickSetCode&);
    using Limits = std::map<int32_t, QuickSetCode> unit_testing::SimulatedInput::*;
    struct Case {
        const char* name;
        Query query;
        Limits limits;
    };
    // The three queries share one contract, so each is paired with the table of the simulated
    // input that it should consult.
    const Case cases[] = {
        {"minimum", &FrontEnd::GetOptionMinimum, &unit_testing::SimulatedInput::minimum},
        {"step", &FrontEnd::GetOptionStep, &unit_testing::SimulatedInput::step},
        {"maximum", &FrontEnd::GetOptionMaximum, &unit_testing::SimulatedInput::maximum},
    };
    for (const Case& c : cases) {
        SimulatedUnit unit;
        const auto owner = MakeInput(unit, 0);
    TestInputFrontEnd& frontEnd = *owner;
        const QuickSetCode asked(C::StimAmplitude, C::Physical, 1);

        QuickSetCode record = asked;
        EXPECT_FALSE((frontEnd.*c.query)(record)) << c.name;
        // Without an answer the record must stay exactly as it was, flags included. This differs
        // from GetFromPort, which leaves AmpOnly behind.
        EXPECT_EQ(record.code, asked.code) << c.name;
        EXPECT_EQ(record.flags, asked.flags) << c.name;
        EXPECT_EQ(record.value, asked.value) << c.name;

        (unit.Input(0).*c.limits)[C::StimAmplitude] = QuickSetCode(C::StimAmplitude, C::Physical | C::AmpOnly, 99);
        EXPECT_TRUE((frontEnd.*c.query)(record)) << c.name;
        EXPECT_EQ(record.value, 99u) << c.name;
        // Once the port answers, the record holds its value 99 and carries AmpOnly, both of which
        // were missing before.
        EXPECT_EQ(record.flags, C::Physical | C::AmpOnly) << c.name;
    }
}

TEST(FrontEndTexts, DescriptionIsTheNameAndThePortCountedFromOne)
{
    SimulatedUnit unit;
    EXPECT_EQ(MakeInput(unit, 2)->GetDescription().ToU16String(), u"Bridge 3");
    // The number is the port plus one, so an unconnected front end at -1 shows 0.
    EXPECT_EQ(MakeInput(unit, -1)->GetDescription().ToU16String(), u"Bridge 0");

    // A name longer than the description's room is cut, the number with it.
    const std::string longName(1030, 'n');
    const std::u16string description = MakeInput(unit, 2, longName.c_str())->GetDescription().ToU16String();
    // The text holds at most 1023 characters. The name alone fills it, so the space and the number
    // are lost.
    EXPECT_EQ(description, std::u16string(1023, u'n'));
    // The longest case that still fits: 1020 characters plus " 12" make exactly 1023.
    const std::string fitting(1020, 'n');
    EXPECT_EQ(MakeInput(unit, 11, fitting.c_str())->GetDescription().ToU16String(),
              std::u16string(1020, u'n') + u" 12");
}

namespace {

std::u16string Description(FrontEnd& frontEnd, bool showCode)
{
    Kel::OStringStream stream;
    frontEnd.WriteDescription(stream, showCode);
    return stream.str().ToU16String();
}

} // namespace

TEST(FrontEndTexts, ReportLineShowsPositionVersionCodeAndPort)
{
    struct Case {
        int32_t slot;
        std::initializer_list<int32_t> addresses;
        int32_t port;
        bool output;
        bool showCode;
        std::u16string line;
    };
    const std::u16string notConnected = Text(FrontEndTextIds::kNotConnected);
    const std::u16string input = Text(FrontEndTextIds::kInputWord);
    const std::u16string output = Text(FrontEndTextIds::kOutputWord);
    // The position is the slot plus one, padded to three characters, so slot 12 gives " 13". The
    // version is left out when address 0 is silent, and the code appears only on request; with
    // neither, the brackets vanish too. An input is drawn with "->" and an output with "<-", while
    // port -1 replaces the arrow with the text for a missing connection.
    const Case cases[] = {
        {0, {0, 2, 3}, 2, false, true, u"  1 Bridge 3 (Version code dh,  code 13) -> " + input + u" 3\r\n"},
        {12, {0, 2, 3}, 2, false, false, u" 13 Bridge 3 (Version code dh) -> " + input + u" 3\r\n"},
        {8, {}, 0, false, false, u"  9 Bridge 1-> " + input + u" 1\r\n"},
        {9, {}, 0, false, true, u" 10 Bridge 1 (code 0) -> " + input + u" 1\r\n"},
        {1, {0}, 1, true, true, u"  2 Bridge 2 (Version code 1h,  code 1) <- " + output + u" 2\r\n"},
        {0, {0, 2, 3}, -1, false, true, u"  1 Bridge 0 (Version code dh,  code 13)  " + notConnected + u"\r\n"},
        {0, {}, -1, true, false, u"  1 Bridge 0 " + notConnected + u"\r\n"},
    };
    for (const Case& c : cases) {
        SimulatedUnit unit;
        // An empty address list gives a device that answers nothing, hence the lines with code 0
        // and no version.
        PlaceFrontEnd(unit, c.slot, c.addresses);
        std::u16string line;
        if (c.output) {
            TestOutputFrontEnd frontEnd(&unit, c.slot, nullptr, "Bridge", true);
            frontEnd.SetPortNumber(c.port);
            line = Description(frontEnd, c.showCode);
        } else {
            TestInputFrontEnd frontEnd(&unit, c.slot, nullptr, "Bridge", true);
            frontEnd.SetPortNumber(c.port);
            line = Description(frontEnd, c.showCode);
        }
        EXPECT_EQ(line, c.line) << c.slot;
    }
}

TEST(FrontEndTexts, AnUnloadedDriverAddsALineWithItsReason)
{
    SimulatedUnit unit;
    const auto owner = MakeInput(unit, 2);
    TestInputFrontEnd& frontEnd = *owner;
    frontEnd.SetNotLoaded(FrontEndText(FrontEndTextIds::kNotOnAnyInput));
    // Unloading the driver also drops the port, which was 2 before the call. The report therefore
    // shows "Bridge 0" and no connection.
    EXPECT_EQ(frontEnd.PortNumber(), -1);
    const std::u16string loaded = Text(FrontEndTextIds::kDriverNotLoaded);
    EXPECT_EQ(Description(frontEnd, false), u"  1 Bridge 0 " + Text(FrontEndTextIds::kNotConnected) + u"\r\n    " +
                                                loaded + u": " + Text(FrontEndTextIds::kNotOnAnyInput) + u"\r\n");

    // With an empty reason, the second line must end after the driver text, without the colon.
    frontEnd.SetNotLoaded(Kel::String());
    const std::u16string text = Description(frontEnd, false);
    // Skips the first line and its two line-end characters, so that only the added line is
    // compared.
    EXPECT_EQ(text.substr(text.find(u"\r\n") + 2), u"    " + loaded + u"\r\n");
}

TEST(FrontEndTexts, WarningTextOnlyWhileTheFrontEndReportsAnError)
{
    SimulatedUnit unit;
    const auto owner = MakeInput(unit, 0);
    TestInputFrontEnd& frontEnd = *owner;
    // Error code 0 means no error and gives an empty text. Any warning depends on the code set
    // below.
    EXPECT_TRUE(frontEnd.GetWarningText().IsEmpty());
    frontEnd.SetErrorCode(3);
    EXPECT_EQ(frontEnd.GetWarningText().ToU16String(), Text(FrontEndTextIds::kFrontEndError));
    // Ensures that the match above was made on a real text and not on two empty ones.
    EXPECT_FALSE(frontEnd.GetWarningText().IsEmpty());
}

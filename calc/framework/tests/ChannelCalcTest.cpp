// The calculation object: its fixed scale, the enumerator it hands its host, and the value
// range helpers.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "calc/framework/tests/CalcTestTypes.h"
#include "framework/client/messages/Selection.h"

namespace calc_framework_test {

namespace {

class ChannelCalcTest : public ::testing::Test {
protected:
    // Two records of different lengths are set up for channel 3. The recording goes in through one
    // chosen interface, since the calculation takes a bare IUnknown as its context.
    void SetUp() override
    {
        Framework();
        recording = calc_test::MakeRecording();
        recording->AddRecord({1000, 1000}).AddRecord({500, 800, 300});
        calc = new TestCalc(gTestCalcClass, static_cast<IKymarSetCalcData*>(recording.get()), 3);
        // The call log is shared by all tests, so it is emptied last: whatever earlier tests or
        // this setup logged must not count.
        calc_test::EnumHosts().calls.clear();
    }
    // Drops the reference that came with new. TearDown runs before the fixture's members are
    // destroyed, so the recording is still alive while the calculation goes.
    void TearDown() override { calc->Release(); }

    const std::vector<std::string>& HostCalls() const { return calc_test::EnumHosts().calls; }

    Kel::COMPtr<calc_test::FakeRecording> recording;
    TestCalc* calc = nullptr;
};

TEST_F(ChannelCalcTest, TheScalingStartsAtItsInitialValues)
{
    const CalcScaling& scaling = calc->Scaling();
    EXPECT_EQ(scaling.scale, 1.0);
    EXPECT_EQ(scaling.offset, 0.0);
    // The infinite limits mean unbounded: no finite value falls outside them until narrower ones
    // are set.
    EXPECT_EQ(scaling.maximum, INFINITY);
    EXPECT_EQ(scaling.minimum, -INFINITY);
    EXPECT_EQ(scaling.decimalPlaces, 2);
    EXPECT_EQ(scaling.prefixIndex, 1);
    EXPECT_EQ(scaling.inverted, 0);
    // The three samples fit one pattern: each step up in the index divides the factor by 1000.
    // Index 2 is 1e18, five steps later 7 is 1e3, and seven steps more bring 14 to 1e-18.
    EXPECT_EQ(UnitPrefixFactor(7), 1e3);
    EXPECT_EQ(UnitPrefixFactor(14), 1e-18);
    EXPECT_EQ(UnitPrefixFactor(2), 1e18);
}

// The representation runs from -32000 to +32000, so its 64000 steps are spread over the distance
// between top and bottom.
TEST_F(ChannelCalcTest, AFixedScaleMapsTheRepresentationsRangeOntoTopAndBottom)
{
    double pair[2] = {};
    const CalcUnitsInfo milli{1, 7};
    calc->SetFixedScale(5, -5, 3, &milli, pair, false);
    const CalcScaling& scaling = calc->Scaling();
    // The span of 10 over 64000 steps is 1.5625e-4 per step, and the prefix factor of 1e3 divides
    // that to 1.5625e-7.
    EXPECT_DOUBLE_EQ(scaling.scale, 10.0 / 64000 / 1e3);
    EXPECT_DOUBLE_EQ(scaling.offset, 0.0);
    // The pair holds the inverse mapping without the prefix: 64000 / 10 = 6400 steps per unit, and
    // no offset because the range is centred on zero.
    EXPECT_DOUBLE_EQ(pair[0], 6400.0);
    EXPECT_DOUBLE_EQ(pair[1], 0.0);
    EXPECT_EQ(scaling.inverted, -1);
    EXPECT_EQ(scaling.decimalPlaces, 3);
    EXPECT_EQ(scaling.prefixIndex, 7);
    // Fixing the scale does not narrow the limits; they keep their initial infinite values.
    EXPECT_EQ(scaling.maximum, INFINITY);
    EXPECT_EQ(scaling.minimum, -INFINITY);
    // r = +32000 is the top, r = -32000 the bottom (before the prefix).
    const double unprefixed = scaling.scale * 1e3;
    EXPECT_NEAR((32000 + scaling.offset) * unprefixed, 5, 1e-9);
    EXPECT_NEAR((-32000 + scaling.offset) * unprefixed, -5, 1e-9);
}

// One call of SetFixedScale with the ends it should really produce, which differ from the
// requested ones wherever they are corrected.
struct ScaleCase {
    float top;
    float bottom;
    bool symmetric;
    double top_expected;
    double bottom_expected;
};

TEST_F(ChannelCalcTest, FixedScaleEndsAreClampedMirroredAndNeverEqual)
{
    const CalcUnitsInfo plain{0, 8};
    // Index 8 brings in no prefix factor, so the ends can be compared directly. For equal ends the
    // widening is the larger of 1 and a thousandth: 2 gives 3 and 1, while 5000 gives 5005 and
    // 4995. Symmetric zeros are equal too and become 1 and -1.
    const ScaleCase cases[] = {
        {1e30f, 0, false, 1e20f, 0},          // the top clamped
        {10, -1e30f, false, 10, -1e20f},      // the bottom too
        {4, 100, true, 4, -4},                // symmetric: the bottom is -top
        {2, 2, false, 3, 1},                  // a constant channel widens by 1
        {5000, 5000, false, 5005, 4995},      // or by a thousandth of its size
        {0, 0, true, 1, -1},
    };
    for (const ScaleCase& c : cases) {
        double pair[2] = {};
        calc->SetFixedScale(c.top, c.bottom, 2, &plain, pair, c.symmetric);
        const CalcScaling& scaling = calc->Scaling();
        // Equal ends left as they were would give a zero span, hence a zero scale and a division
        // by zero in the offset and the pair. These checks catch that before the ends are
        // compared.
        EXPECT_GT(scaling.scale, 0) << c.top;
        EXPECT_TRUE(std::isfinite(scaling.offset)) << c.top;
        EXPECT_TRUE(std::isfinite(pair[0]) && std::isfinite(pair[1])) << c.top;
        // Within the float precision of the span.
        const double tolerance = (c.top_expected - c.bottom_expected) * 1e-6;
        // For the case 2, 2 the span is 2, the scale 3.125e-5 and the offset 64000, so the top is
        // 96000 * 3.125e-5 = 3 and the bottom 32000 * 3.125e-5 = 1.
        EXPECT_NEAR((32000 + scaling.offset) * scaling.scale, c.top_expected, tolerance) << c.top;
        EXPECT_NEAR((-32000 + scaling.offset) * scaling.scale, c.bottom_expected, tolerance) << c.top;
        EXPECT_EQ(scaling.inverted, 0);
    }
}

// Follows one class id all the way: the calculation has the class make an enumerator and passes it
// to its host, where it must still report that same id.
TEST_F(ChannelCalcTest, TheEnumeratorOfTheClassGoesToTheHost)
{
    ASSERT_EQ(calc->SetEnumClass(gPlainClass.Descriptor().classId), S_OK);
    ASSERT_EQ(HostCalls().size(), 1u);
    EXPECT_EQ(HostCalls()[0], "SetEnum 3 class=1 context=1 enum=1");
    EXPECT_EQ(calc->EnumClass(), gPlainClass.Descriptor().classId);
    // The calculation knows its host only by interface; the cast reaches the fake behind it, and
    // ASSERT stops the test if the host is of another kind.
    const auto* host = dynamic_cast<calc_test::FakeEnumHost*>(calc->Host());
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->Enumerator(), nullptr);
    TQuonId id = 0;
    EXPECT_EQ(host->Enumerator()->GetClassId(&id), S_OK);
    EXPECT_EQ(id, gPlainClass.Descriptor().classId);
}

TEST_F(ChannelCalcTest, TheOlderEnumeratorClassGoesToTheOlderEntry)
{
    TQuonId olderId = 0;
    gCompositeOlderClass.GetClassId(&olderId);
    ASSERT_EQ(calc->SetEnumClass(olderId), S_OK);
    ASSERT_EQ(HostCalls().size(), 1u);
    // The log shows a different host call from the current protocol's, with the same channel 3, so
    // the choice follows the interface the class object answers.
    EXPECT_EQ(HostCalls()[0], "SetEnumOld 3 class=1 context=1 enum=1");
}

TEST_F(ChannelCalcTest, AClassThatMakesNoEnumeratorsReachesNoHost)
{
    // Two ways to fail: the settings class, which exists but makes no enumerators, and a made-up
    // id. Both give E_FAIL before the host is called.
    TQuonId settingsId = 0;
    gTestCalcClass.Settings().GetClassId(&settingsId);
    EXPECT_EQ(calc->SetEnumClass(settingsId), E_FAIL);
    EXPECT_EQ(calc->SetEnumClass(Quon::MakeQuonId(0x7FFF, 3)), E_FAIL);
    EXPECT_TRUE(HostCalls().empty());
}

TEST_F(ChannelCalcTest, TheBaseHasNoCalculationTextAndDetachesQuietly)
{
    IAutoKelString* text = reinterpret_cast<IAutoKelString*>(0x1);
    EXPECT_EQ(calc->GetCalcText(0, &text), E_NOTIMPL);
    EXPECT_EQ(text, nullptr);
    // Channel and recording can still be read after Detach. The recording comes back as
    // IKymarData2 although it was handed in through another interface.
    EXPECT_EQ(calc->Detach(0), S_OK);
    EXPECT_EQ(calc->Channel(), 3);
    EXPECT_EQ(calc->Recording(), static_cast<IKymarData2*>(recording.get()));
}

TEST_F(ChannelCalcTest, TheRangeIsComputedByAStandAloneHost)
{
    const CalcEnumSourceInfo sources[] = {{1, 0x40000000}, {2, 1}};
    float minimum = 0;
    float maximum = 0;
    const Kel::String params(u"7");
    // Compared as a difference, because the fixture's own calculation may hold a host. An equal
    // count at the end shows that the stand-alone host was released again.
    const int hostsBefore = calc_test::EnumHosts().alive;
    ASSERT_EQ(ComputeCalcRange(nullptr, gPlainClass.Descriptor().classId, params.Interface(),
                               static_cast<IKymarData2*>(recording.get()), 3, PackPosition(0, 10), PackPosition(1, 20),
                               2, sources, &minimum, &maximum, true),
              S_OK);
    // The fake host supplies these two numbers. The counting enumerator starts at 0 and could not
    // yield -1, so the test covers how results are passed on, not how a range is found.
    EXPECT_EQ(minimum, -1);
    EXPECT_EQ(maximum, 1);
    // The order matters: enumerator, parameters, sources, then the computation. Positions are
    // logged in hex with the record in the upper half, so record 1, sample 20 reads 00010014. The
    // last word is 80000000 for a final argument of true and 0 for false.
    EXPECT_EQ(HostCalls(), (std::vector<std::string>{"SetEnum 3 class=0 context=1 enum=1", "SetParams 7",
                                                     "SetSources 2 scaling=0",
                                                     "ComputeRange 0000000A 00010014 80000000"}));
    EXPECT_EQ(calc_test::EnumHosts().alive, hostsBefore);

    // Emptied again, so that the check below speaks of the failing call alone.
    calc_test::EnumHosts().calls.clear();
    EXPECT_EQ(ComputeCalcRange(nullptr, Quon::MakeQuonId(0x7FFF, 3), params.Interface(),
                               static_cast<IKymarData2*>(recording.get()), 3, 0, 0, 0, nullptr, &minimum, &maximum,
                               false),
              E_FAIL);
    EXPECT_TRUE(HostCalls().empty());
}

TEST_F(ChannelCalcTest, TheSelectionsRangeMayStartAtItsRecordsBeginning)
{
    Kel::COMPtr<COMKymarSelection> selection;
    // Attach takes over the reference that Create returns without adding another; a plain
    // assignment could leave one too many.
    selection.Attach(COMKymarSelection::Create());
    selection->SetRange(PackPosition(3, 100), PackPosition(4, 5));
    float minimum = 0;
    float maximum = 0;
    for (bool whole : {false, true}) {
        calc_test::EnumHosts().calls.clear();
        ASSERT_EQ(ComputeCalcRangeForSelection(nullptr, gPlainClass.Descriptor().classId, Kel::String(u"").Interface(),
                                               0, static_cast<IKymarData2*>(recording.get()),
                                               static_cast<IAutoKymarSelection*>(selection.get()), 0, nullptr, whole,
                                               &minimum, &maximum, false),
                  S_OK);
        // Only the last call is compared, since the setup calls come before it. Without whole, the
        // selection's own ends are used: record 3, sample 100 is 00030064, and record 4, sample 5
        // is 00040005.
        EXPECT_EQ(HostCalls().back(), whole ? "ComputeRange 00020000 00040005 00000000"
                                            : "ComputeRange 00030064 00040005 00000000");
    }
}

} // namespace

} // namespace calc_framework_test

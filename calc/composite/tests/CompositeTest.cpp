// The composite enumerator over array sources: the graph an expression becomes, its output,
// splitters and clones for sources used more than once, and the no-value stream of
// everything that cannot be built or wired.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "calc/composite/CompositeCalcEnum.h"
#include "calc/enums/ArithEnums.h"
#include "calc/enums/NoDelayBases.h"
#include "calc/enums/SplitterEnum.h"
#include "calc/parser/CalcParser.h"
#include "calc/testing/ArraySource.h"
#include "calc/testing/CalcTestFramework.h"
#include "calc/testing/FakeRecording.h"

namespace {

using calc_test::MakeArraySource;
using CalcEnums::CompositeCalcEnum;

// A decimator as far as the graph sees it: its output interval is ten of its input's.
class TenfoldDecimator final : public CalcEnums::SingleSourceNoDelayCalc {
public:
    // The class object is passed in by the caller: DecimatorSymbol hands over the composite's
    // class, since this enumerator has no class object of its own here.
    TenfoldDecimator(ICalcEnumClass2* classObject, IKymarData2* recording)
        : SingleSourceNoDelayCalc(classObject, recording)
    {
    }
    // Takes whatever text it is given, without reading it, and reports a full change, so a graph
    // can set it up without knowing any parameter format.
    HRESULT SetParams(IAutoKelString*, int32_t* changeFlags) override
    {
        if (changeFlags)
            *changeFlags = kCalcChangeAll;
        return S_OK;
    }
    // The base call has to run first, because it supplies the input interval that is then
    // multiplied: 0.001 s becomes 0.01 s. A caller that wants just the units may pass null for the
    // interval.
    HRESULT GetOutputInfo(double* secsPerTick, IAutoKelString** units) override
    {
        const HRESULT hr = SingleSourceNoDelayCalc::GetOutputInfo(secsPerTick, units);
        if (secsPerTick)
            *secsPerTick *= 10;
        return hr;
    }
    // The out pointer is cleared before the refusal, so a caller holding a smart pointer or
    // testing for null does not see a stale value. The pointer itself must not be null.
    HRESULT Clone(ICalcEnum** copy) override
    {
        *copy = nullptr;
        return E_NOTIMPL;
    }
    HRESULT Clone(IEnumFloatEx** copy) override
    {
        *copy = nullptr;
        return E_NOTIMPL;
    }

protected:
    // Leaves the block as it came. The tests with this class look at the reported interval and not
    // at decimated values.
    void Transform(int32_t, float*) const override {}
};

// The node of a decimation in a hand-made symbol list.
class DecimatorSymbol final : public CalcParser::SymbolRep {
public:
    // The symbol is built without the parser, so its type and class id are filled in here by hand.
    DecimatorSymbol() : SymbolRep(CalcParser::kFunction, Kel::String(u"Decimate")) { classId = CalcParser::kFirstClassId; }
    SymbolRep* Clone() const override { return new DecimatorSymbol(*this); }
    // One source means that the node takes one value off the postfix stack and puts one back.
    // After "Ch1*2" this still leaves a single result, which is what a graph needs to start.
    int32_t GetSourceCount() const override { return 1; }
    // The symbol keeps the enumerator's number in index, so the list can later be matched to the
    // graph's enumerators.
    HRESULT CreateEnum(int32_t enumIndex, ICalcEnum** made, IKymarData2* recording) override
    {
        *made = new TenfoldDecimator(CalcEnums::CompositeCalcEnumClass(), recording);
        index = enumIndex;
        return S_OK;
    }

private:
    // Private, so a copy can be made through Clone alone.
    DecimatorSymbol(const DecimatorSymbol&) = default;
};

// Holds the recording the composites are created on, and the helpers that take an expression
// through creation, start and reading. Failures are handed back rather than asserted where a test
// wants to look at a composite that did not build.
class CompositeTest : public ::testing::Test {
protected:
    // The first two calls are made for their side effects and their results are dropped. The
    // recording is made anew for each test, so no test sees what another did to it.
    void SetUp() override
    {
        ArithEnums::ArithEnumClasses();
        calc_test::CalcTestFramework::Get();
        recording = calc_test::MakeRecording();
        recording->AddRecord({100});
    }

    // Returns the composite even when its text was refused, because the no-value stream of such a
    // composite is itself under test. The change flag must be kCalcChangeAll in both cases; the
    // result of SetParams goes to built when the caller asks for it.
    Kel::COMPtr<CompositeCalcEnum> Make(const char16_t* expression, HRESULT* built = nullptr)
    {
        Kel::COMPtr<ICalcEnum> made;
        EXPECT_EQ(CalcEnums::CompositeCalcEnumClass()->CreateEnum(recording.get(), made.ClearForOutput()), S_OK);
        // The downcast holds because the object was made by the composite's own class object two
        // lines up.
        Kel::COMPtr<CompositeCalcEnum> composite(static_cast<CompositeCalcEnum*>(made.get()));
        int32_t flags = 0;
        const HRESULT hr = composite->SetParams(Kel::String(expression).Interface(), &flags);
        EXPECT_EQ(flags, kCalcChangeAll);
        if (built)
            *built = hr;
        return composite;
    }

    // Starts at position 0 with one null unit per source. The units vector is sized from sources,
    // so the two arrays passed on have the same length; an empty list gives a start with a count
    // of zero.
    static HRESULT Start(CompositeCalcEnum& composite, std::vector<IUnknown*> sources, double secsPerTick = 0.001)
    {
        std::vector<IAutoKelString*> units(sources.size(), nullptr);
        return composite.Start(0, static_cast<int32_t>(sources.size()), sources.data(), units.data(), secsPerTick, 0);
    }

    // The buffer is prefilled with -1 and then cut to the fetched count, so the size of the result
    // tells how many samples were delivered, and a sample counted but not written shows up as -1.
    static std::vector<float> Pull(CompositeCalcEnum& composite, int32_t count)
    {
        std::vector<float> values(static_cast<size_t>(count), -1.0f);
        int32_t fetched = 0;
        composite.Next(count, values.data(), &fetched);
        values.resize(static_cast<size_t>(fetched));
        return values;
    }

    // Compares bits, since a NaN is unequal even to itself and an ordinary NaN from arithmetic
    // must not pass for the no-value sample.
    static bool IsNoValue(float value) { return std::bit_cast<uint32_t>(value) == kCalcNoValueBits; }

    Kel::COMPtr<calc_test::FakeRecording> recording;
};

TEST_F(CompositeTest, AnExpressionStreamsItsValuesThroughItsLastEnumerator)
{
    // Traced for the last sample: (16 - 4) * 0.5 = 6. Two enumerators suffice, one for the
    // difference and one for the product, so the constant 0.5 gets none of its own.
    auto composite = Make(u"(Ch1-Ch2)*0.5");
    auto a = MakeArraySource({1, 4, 9, 16});
    auto b = MakeArraySource({1, 2, 3, 4});
    ASSERT_EQ(Start(*composite, {a.source.get(), b.source.get()}), S_OK);
    EXPECT_EQ(Pull(*composite, 4), (std::vector<float>{0, 1, 3, 6}));
    EXPECT_EQ(composite->EnumCount(), 2);
    Kel::COMPtr<IAutoKelString> params;
    composite->GetParams(params.ClearForOutput());
    EXPECT_EQ(Kel::String(params.get()), Kel::String(u"(Ch1-Ch2)*0.5"));
    // Stopping empties the graph, hence the node count of zero afterwards.
    EXPECT_EQ(composite->Stop(), S_OK);
    EXPECT_EQ(composite->NodeCount(), 0);
}

TEST_F(CompositeTest, WhatCannotBeBuiltStreamsNoValue)
{
    // An empty text, a syntax error and a function without a registered class. The result of
    // SetParams is checked for the last two; the stream is checked for all three.
    for (const char16_t* text : {u"", u"Ch1+", u"Smooth(Ch1,11)"}) {
        SCOPED_TRACE(testing::PrintToString(Kel::String(text).NarrowText()));
        HRESULT built = S_OK;
        auto composite = Make(text, &built);
        if (text[0] != 0) {
            EXPECT_TRUE(FAILED(built));
        }
        auto a = MakeArraySource({1, 2, 3});
        // The result of Start is not looked at: whatever it returns, the reads below must deliver
        // as many samples as were asked for, each with the no-value bits.
        Start(*composite, {a.source.get()});
        const auto values = Pull(*composite, 3);
        ASSERT_EQ(values.size(), 3u);
        for (float value : values)
            EXPECT_TRUE(IsNoValue(value));
    }
    // The class no program here registers is named in the build's errors.
    auto smooth = Make(u"Smooth(Ch1,11)");
    // An assertion and not an expectation, because back() on an empty list is undefined.
    ASSERT_FALSE(smooth->BuildErrors().empty());
    EXPECT_EQ(smooth->BuildErrors().back(), Kel::String(u"Failed to create Calculation Enumerator <Smooth>."));
}

TEST_F(CompositeTest, ACalculatedSourceUsedTwiceIsReadThroughOneSplitter)
{
    // The inner graph turns 1, 2, 3, 4 into 2, 4, 6, 8, and the outer one squares these to 4, 16,
    // 36, 64. The inner graph is started first so that its enumerator can serve as a running
    // source.
    auto inner = Make(u"Ch1*2");
    auto data = MakeArraySource({1, 2, 3, 4});
    ASSERT_EQ(Start(*inner, {data.source.get()}), S_OK);
    // The inner graph's own enumerator: a sample enumerator without event faces.
    ICalcEnum* calculated = inner->EnumAt(0);
    auto outer = Make(u"Ch1*Ch1");
    ASSERT_EQ(Start(*outer, {calculated}), S_OK);
    // The splitter stands before the product that reads it on both sides. That four samples were
    // delivered by the data, not eight, shows that the two uses share one pass.
    ASSERT_EQ(outer->NodeCount(), 2);
    EXPECT_NE(dynamic_cast<CalcEnums::SplitterEnum*>(static_cast<ICalcEnum*>(outer->NodeAt(0))), nullptr);
    EXPECT_EQ(Pull(*outer, 4), (std::vector<float>{4, 16, 36, 64}));
    EXPECT_EQ(data.data->delivered, 4);
}

TEST_F(CompositeTest, ARecordedSourceUsedTwiceIsCloned)
{
    // Ch1 appears twice around Ch2, so its data must end up with two readers. First sample: 1 - 2
    // * 1 = -1.
    auto composite = Make(u"Ch1-Ch2*Ch1");
    auto a = MakeArraySource({1, 2, 3});
    auto b = MakeArraySource({2, 2, 2});
    ASSERT_EQ(Start(*composite, {a.source.get(), b.source.get()}), S_OK);
    EXPECT_EQ(composite->NodeCount(), 3);
    EXPECT_EQ(a.data->readers, 2);
    EXPECT_EQ(Pull(*composite, 3), (std::vector<float>{-1, -2, -3}));
}

TEST_F(CompositeTest, APostfixListLeavingTwoValuesFailsToStart)
{
    // The composite is made from a valid text and its symbols are then replaced. Two numbers
    // without an operator leave two values on the stack; SetSymbols accepts the list, and the
    // fault comes to light in Start.
    auto composite = Make(u"1");
    CalcParser::SymbolList list;
    list.Append(CalcParser::MakeNumber(1, 0));
    list.Append(CalcParser::MakeNumber(2, 0));
    ASSERT_EQ(composite->SetSymbols(list), S_OK);
    EXPECT_EQ(Start(*composite, {}), E_FAIL);
    const auto values = Pull(*composite, 2);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_TRUE(IsNoValue(values[0]));
}

TEST_F(CompositeTest, AnExpressionEndingInADecimatorReportsItsInterval)
{
    auto composite = Make(u"1");
    CalcParser::SymbolList list;
    Kel::String error;
    ASSERT_EQ(CalcParser::ParseText(Kel::String(u"Ch1*2"), list, error), S_OK);
    // The list is in postfix order, so a symbol appended at the end applies to the result of
    // everything before it.
    list.Append(CalcParser::Symbol(new DecimatorSymbol()));
    ASSERT_EQ(composite->SetSymbols(list), S_OK);
    auto a = MakeArraySource({1, 2, 3});
    ASSERT_EQ(Start(*composite, {a.source.get()}, 0.001), S_OK);
    double secsPerTick = 0;
    ASSERT_EQ(composite->GetOutputInfo(&secsPerTick, nullptr), S_OK);
    EXPECT_DOUBLE_EQ(secsPerTick, 0.01);
}

TEST_F(CompositeTest, ASourceBeyondThoseGivenFailsToStart)
{
    // The expression names two channels and gets one source. The failed start must still leave a
    // composite that streams no-value samples.
    auto composite = Make(u"Ch1+Ch2");
    auto a = MakeArraySource({1, 2});
    EXPECT_TRUE(FAILED(Start(*composite, {a.source.get()})));
    const auto values = Pull(*composite, 2);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_TRUE(IsNoValue(values[1]));
}

TEST_F(CompositeTest, AClonePullsOnItsOwn)
{
    // Two samples are read before cloning, so the copy has to take over the position as well as
    // the graph. Both then give 4 and 5: reading the copy does not move the original.
    auto composite = Make(u"Ch1+1");
    auto a = MakeArraySource({1, 2, 3, 4});
    ASSERT_EQ(Start(*composite, {a.source.get()}), S_OK);
    EXPECT_EQ(Pull(*composite, 2), (std::vector<float>{2, 3}));
    Kel::COMPtr<IEnumFloatEx> copy;
    ASSERT_EQ(composite->Clone(copy.ClearForOutput()), S_OK);
    std::vector<float> values(2);
    int32_t fetched = 0;
    copy->Next(2, values.data(), &fetched);
    EXPECT_EQ(values, (std::vector<float>{4, 5}));
    EXPECT_EQ(Pull(*composite, 2), (std::vector<float>{4, 5}));
    // The older face answers with the same class.
    Kel::COMPtr<ICalcEnumFloat> older = Kel::Query<ICalcEnumFloat>(static_cast<ICalcEnum*>(composite.get()));
    ASSERT_TRUE(older);
    TQuonId mine = 0, theirs = 0;
    composite->GetClassId(&mine);
    older->GetClassId(&theirs);
    EXPECT_EQ(mine, theirs);
    // Without this check, two calls that left their zeros untouched would compare as equal.
    EXPECT_NE(mine, 0u);
}

} // namespace

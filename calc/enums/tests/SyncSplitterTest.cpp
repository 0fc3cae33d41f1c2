// Sources kept in step by the synchronisation array, and one source shared by several
// readers through a splitter.
#include <numeric>

#include "calc/enums/SplitterEnum.h"
#include "calc/enums/tests/EnumTestSupport.h"

namespace calc_enums_test {

namespace {

// Each value is its index times step, so a sample read back tells which position it came from.
std::vector<float> Ramp(int32_t count, float step = 1)
{
    std::vector<float> values(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        values[static_cast<size_t>(i)] = static_cast<float>(i) * step;
    return values;
}

class SyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        recording = calc_test::MakeRecording();
        recording->AddRecord({5000});
    }
    // A - B over two sources.
    Made Difference(IEnumFloatEx* a, IEnumFloatEx* b)
    {
        // The sources go in at whatever position they already have, which the alignment test below
        // relies on.
        Made made = MakeEnum(CalcEnumRow::BinaryOpArith, u"22", recording.get());
        EXPECT_EQ(StartOn(made.calc, {a, b}), S_OK);
        return made;
    }
    Kel::COMPtr<calc_test::FakeRecording> recording;
};

TEST_F(SyncTest, TwoSourcesGiveTheSamePairsInAnySteps)
{
    auto wholeA = calc_test::MakeArraySource(Ramp(2000, 3));
    auto wholeB = calc_test::MakeArraySource(Ramp(2000, 1));
    // 3i - i gives 2i, so the last sample is 2 * 1999 = 3998. This single large read is the
    // reference for the other steps.
    const std::vector<float> expected = Pull(Difference(wholeA.source, wholeB.source).values, 2000, 2000);
    ASSERT_EQ(expected.size(), 2000u);
    EXPECT_EQ(expected[1999], 2 * 1999.0f);
    // Each step size needs new sources, since the ones before have been read to their end.
    for (int32_t step : {1, 13, 64, 65, 813}) {
        auto a = calc_test::MakeArraySource(Ramp(2000, 3));
        auto b = calc_test::MakeArraySource(Ramp(2000, 1));
        EXPECT_EQ(Pull(Difference(a.source, b.source).values, 2000, step), expected) << step;
    }
}

TEST_F(SyncTest, ASkipInsideTheBufferedSamplesLeavesTheSourcesAlone)
{
    auto a = calc_test::MakeArraySource(Ramp(500, 2));
    auto b = calc_test::MakeArraySource(Ramp(500, 1));
    Made made = Difference(a.source, b.source);
    Pull(made.values, 10, 10);
    // The counters are taken after the first read, which may fetch more than the 10 samples asked
    // for. If they stay equal, both skips were answered from samples already held.
    const int calls = a.data->nextCalls + a.data->skipCalls + b.data->nextCalls + b.data->skipCalls;
    int32_t skipped = 0;
    EXPECT_EQ(made.values->Skip(20, &skipped), S_OK);
    EXPECT_EQ(skipped, 20);
    // The position is 30 by now and goes back to 5. As 2i - i is i, the next two samples must be 5
    // and 6.
    EXPECT_EQ(made.values->Skip(-25, &skipped), S_OK);
    EXPECT_EQ(a.data->nextCalls + a.data->skipCalls + b.data->nextCalls + b.data->skipCalls, calls);
    int32_t position = -1;
    made.values->GetPosition(&position);
    EXPECT_EQ(position, 5);
    EXPECT_EQ(Pull(made.values, 2, 2), (std::vector<float>{5, 6}));
    // Beyond them every source moves to the target.
    EXPECT_EQ(made.values->Skip(300, &skipped), S_OK);
    // Reading 5 and 6 left the position at 7, so the skip of 300 ends at 307.
    EXPECT_EQ(Pull(made.values, 1, 1), (std::vector<float>{307}));
    EXPECT_EQ(made.values->Reset(), S_OK);
    EXPECT_EQ(Pull(made.values, 1, 1), (std::vector<float>{0}));
}

TEST_F(SyncTest, SourcesAtDifferentPositionsGiveNothingUntilASkipAlignsThem)
{
    auto a = calc_test::MakeArraySource(Ramp(100, 2));
    auto b = calc_test::MakeArraySource(Ramp(100, 1));
    int32_t skipped = 0;
    // Only b is moved, so the pair starts out of step, at 0 and 5.
    b.source->Skip(5, &skipped);
    Made made = Difference(a.source, b.source);
    HRESULT hr = S_OK;
    EXPECT_TRUE(Pull(made.values, 10, 10, &hr).empty());
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_EQ(made.values->Skip(10, &skipped), S_OK);
    EXPECT_EQ(skipped, 10);
    // Both sources must now stand at 10, giving 20 - 10. Had b moved 10 from its own position, it
    // would stand at 15 and the result would be 5.
    EXPECT_EQ(Pull(made.values, 2, 2), (std::vector<float>{10, 11}));
}

TEST_F(SyncTest, TheShortestSourceLimitsTheOutputAndGivesItsAnswer)
{
    auto a = calc_test::MakeArraySource(Ramp(100, 2));
    // b starts as a live source: 70 samples now, with more to be added below.
    auto b = calc_test::MakeArraySource(Ramp(70, 1), false);
    Made made = Difference(a.source, b.source);
    HRESULT hr = S_OK;
    // Reads of 30, 30 and 10 use up b while a still holds 30 samples, so the S_FALSE stems from b.
    EXPECT_EQ(Pull(made.values, 100, 30, &hr).size(), 70u);
    EXPECT_EQ(hr, S_FALSE);
    // The live source may still grow: so may the output.
    VARIANT_BOOL complete = VARIANT_TRUE;
    EXPECT_EQ(made.values->MayGrow(&complete), S_FALSE);
    EXPECT_EQ(complete, VARIANT_FALSE);
    b.data->values.insert(b.data->values.end(), {70, 71, 72});
    // A short read does not finish the enumerator: it goes on at position 70, where a gives 140
    // and b the new 70.
    EXPECT_EQ(Pull(made.values, 3, 3), (std::vector<float>{70, 71, 72}));
    b.data->complete = true;
    EXPECT_EQ(made.values->MayGrow(&complete), S_OK);
    EXPECT_EQ(complete, VARIANT_TRUE);
}

// ---- the splitter ----

struct Split {
    Kel::COMPtr<CalcEnums::SplitterEnum> splitter;
    calc_test::ArraySourceMade source;
};

// Hands back the source along with the splitter, so that tests can count the samples delivered by
// it and the skips it was asked for.
Split MakeSplit(int32_t count)
{
    Split split{Kel::COMPtr<CalcEnums::SplitterEnum>(), calc_test::MakeArraySource(Ramp(count))};
    split.splitter.Attach(new CalcEnums::SplitterEnum());
    IUnknown* sources[] = {split.source.source.get()};
    const Kel::String volts(u"V");
    IAutoKelString* units[] = {volts.Interface()};
    EXPECT_EQ(split.splitter->Start(0, 1, sources, units, 0.01, 0), S_OK);
    return split;
}

// Cloning the float interface gives another reader of the same splitter. Cloning through
// ICalcEnum, as a later test does, gives a separate splitter on a cloned source.
Kel::COMPtr<IEnumFloatEx> Reader(IEnumFloatEx* of)
{
    Kel::COMPtr<IEnumFloatEx> reader;
    EXPECT_EQ(of->Clone(reader.ClearForOutput()), S_OK);
    return reader;
}

TEST(SplitterTest, ReadersReadingInTurnEachSeeTheSourceWhichIsReadOnce)
{
    constexpr int32_t kCount = 20000;
    Split split = MakeSplit(kCount);
    IEnumFloatEx* face = split.splitter.get();
    std::vector<Kel::COMPtr<IEnumFloatEx>> readers = {Reader(face), Reader(face), Reader(face)};
    const int32_t steps[] = {7, 13, 813};
    std::vector<std::vector<float>> seen(3);
    std::vector<float> buffer(813);
    // The different steps pull the readers apart: the third has everything after 25 rounds, when
    // the first has read only 175 samples. The loop ends after a round in which no reader fetches
    // anything.
    for (bool more = true; more;) {
        more = false;
        for (size_t r = 0; r < readers.size(); ++r) {
            int32_t fetched = 0;
            readers[r]->Next(steps[r], buffer.data(), &fetched);
            seen[r].insert(seen[r].end(), buffer.begin(), buffer.begin() + fetched);
            more = more || fetched > 0;
        }
    }
    for (const auto& values : seen)
        EXPECT_EQ(values, Ramp(kCount));
    // Three readers took 60000 samples out of 20000 delivered and without a skip back, so the
    // splitter must have kept whatever the slowest still needed.
    EXPECT_EQ(split.source.data->delivered, kCount);
    EXPECT_EQ(split.source.data->skipCalls, 0);
}

TEST(SplitterTest, ReadersInStepWrapTheRingWithoutGrowingIt)
{
    Split split = MakeSplit(1000);
    IEnumFloatEx* face = split.splitter.get();
    auto first = Reader(face);
    auto second = Reader(face);
    std::vector<float> a;
    std::vector<float> b;
    std::vector<float> buffer(10);
    // The readers are never more than 10 samples apart, so little has to be kept for the one
    // behind and the capacity must stay at its initial value.
    for (int round = 0; round < 100; ++round) {
        int32_t fetched = 0;
        first->Next(10, buffer.data(), &fetched);
        a.insert(a.end(), buffer.begin(), buffer.begin() + fetched);
        second->Next(10, buffer.data(), &fetched);
        b.insert(b.end(), buffer.begin(), buffer.begin() + fetched);
    }
    EXPECT_EQ(a, Ramp(1000));
    EXPECT_EQ(b, Ramp(1000));
    EXPECT_EQ(split.splitter->Capacity(), CalcEnums::SplitterEnum::kInitialCapacity);
    EXPECT_EQ(split.source.data->delivered, 1000);
}

TEST(SplitterTest, AReaderFarAheadMakesTheSplitterMoveItsSource)
{
    // Which of the two sets of expectations below applies is decided by kJumpDistance, not by the
    // distances listed here.
    for (int32_t ahead : {15999, 16000}) {
        Split split = MakeSplit(40000);
        IEnumFloatEx* face = split.splitter.get();
        auto slow = Reader(face);
        auto fast = Reader(face);
        std::vector<float> buffer(16);
        int32_t fetched = 0;
        // The slow reader goes to 10 here and, with its second read, to 20. The fast one skips
        // from 0 to 20 + ahead, which makes the gap between them exactly ahead.
        slow->Next(10, buffer.data(), &fetched);
        int32_t skipped = 0;
        // Far beyond the ring: the source is moved there, and the slower reader's next read
        // moves it back.
        EXPECT_EQ(fast->Skip(20 + ahead, &skipped), S_OK);
        slow->Next(10, buffer.data(), &fetched);
        EXPECT_EQ(buffer[0], 10);
        auto* data = split.source.data.get();
        // Counted from here, the differences show the cost of the fast reader's next sample alone.
        const int skips = data->skipCalls;
        const int64_t delivered = data->delivered;
        // Now the fast reader stands ahead of the source and of the slow reader (at 20).
        fast->Next(1, buffer.data(), &fetched);
        ASSERT_EQ(fetched, 1);
        EXPECT_EQ(buffer[0], static_cast<float>(20 + ahead));
        if (ahead < CalcEnums::SplitterEnum::kJumpDistance) {
            EXPECT_EQ(data->skipCalls, skips) << "read and keep";
            // Reading from 20 up to and including 20 + ahead takes ahead + 1 samples. They are
            // kept, so the slow reader then finds its own without a skip.
            EXPECT_EQ(data->delivered - delivered, ahead + 1);
            slow->Next(10, buffer.data(), &fetched);
            EXPECT_EQ(data->skipCalls, skips);
        } else {
            EXPECT_EQ(data->skipCalls, skips + 1) << "skip the source";
            EXPECT_EQ(data->delivered - delivered, 1);
            slow->Next(10, buffer.data(), &fetched);
            // The jump passed over the samples the slow reader needs, so its next read costs a
            // second skip.
            EXPECT_EQ(data->skipCalls, skips + 2) << "and back";
        }
        EXPECT_EQ(buffer[0], 20);
    }
}

TEST(SplitterTest, ReadersSkipBothWaysAndTheSplitterIsNotReset)
{
    Split split = MakeSplit(1000);
    IEnumFloatEx* face = split.splitter.get();
    // Before any reader the splitter is its source.
    EXPECT_EQ(face->Reset(), S_OK);
    auto reader = Reader(face);
    std::vector<float> buffer(8);
    int32_t moved = 0;
    EXPECT_EQ(reader->Skip(100, &moved), S_OK);
    EXPECT_EQ(moved, 100);
    // From 100 only 100 steps back are possible, so the skip stops at 0, reports -100 and answers
    // S_FALSE.
    EXPECT_EQ(reader->Skip(-150, &moved), S_FALSE);
    EXPECT_EQ(moved, -100);
    int32_t fetched = 0;
    reader->Next(2, buffer.data(), &fetched);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(reader->Skip(5000, &moved), S_FALSE);
    // Two samples were read since position 0, which leaves 998 of the 1000.
    EXPECT_EQ(moved, 998);
    // With a reader present both interfaces refuse a reset; a reader returns to the start by
    // skipping back, as above.
    EXPECT_EQ(face->Reset(), E_NOTIMPL);
    EXPECT_EQ(reader->Reset(), E_NOTIMPL);
    // The splitter's own face reads through its own reader.
    face->Next(3, buffer.data(), &fetched);
    EXPECT_EQ(fetched, 3);
    // The reader stands at the end by now, yet the face starts at 0: each keeps its own position.
    EXPECT_EQ(buffer[0], 0);
    int32_t position = -1;
    face->GetPosition(&position);
    EXPECT_EQ(position, 3);
}

TEST(SplitterTest, AReaderOutlivesTheSplitterThatMadeItWithoutACycle)
{
    auto source = calc_test::MakeArraySource(Ramp(100));
    Kel::COMPtr<IEnumFloatEx> reader;
    {
        Kel::COMPtr<CalcEnums::SplitterEnum> splitter;
        splitter.Attach(new CalcEnums::SplitterEnum());
        IUnknown* sources[] = {source.source.get()};
        ASSERT_EQ(splitter->Start(0, 1, sources, nullptr, 0.01, 0), S_OK);
        reader = Reader(splitter.get());
        Kel::COMPtr<ICalcEnum> copy;
        ASSERT_EQ(splitter->Clone(copy.ClearForOutput()), S_OK);
        // The clone reads a clone of the source.
        EXPECT_EQ(source.data->readers, 2);
    }
    std::vector<float> buffer(4);
    int32_t fetched = 0;
    EXPECT_EQ(reader->Next(4, buffer.data(), &fetched), S_OK);
    EXPECT_EQ(buffer[3], 3);
    VARIANT_BOOL complete = VARIANT_FALSE;
    EXPECT_EQ(reader->MayGrow(&complete), S_OK);
    EXPECT_EQ(complete, VARIANT_TRUE);
    // The splitter lives on for the reader and still holds the source.
    auto references = [&] {
        // Release returns the count left once the temporary AddRef is undone, so the lambda reads
        // the count without changing it.
        source.source->AddRef();
        return source.source->Release();
    };
    // One reference is the test's own, the other belongs to the splitter that the reader keeps
    // alive.
    EXPECT_EQ(references(), 2u);
    // This drops the pointer and is not the enumerator's Reset. The count falling to 1 shows that
    // the splitter went with its last reader; a reference cycle would have held it at 2.
    reader.Reset();
    EXPECT_EQ(references(), 1u);
    EXPECT_EQ(source.data->readers, 1);
}

TEST(SplitterTest, WithoutAFloatSourceTheSplitterDoesNotStart)
{
    Kel::COMPtr<CalcEnums::SplitterEnum> splitter;
    splitter.Attach(new CalcEnums::SplitterEnum());
    // With a source count of 0 Start must fail cleanly, though both arrays are null.
    EXPECT_EQ(splitter->Start(0, 0, nullptr, nullptr, 0.01, 0), E_FAIL);
    int32_t flags = 0;
    EXPECT_EQ(splitter->SetParams(nullptr, &flags), S_OK);
    EXPECT_EQ(flags, 0x40000002);
}

} // namespace

} // namespace calc_enums_test

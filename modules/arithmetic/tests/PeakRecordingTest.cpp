// The peak caches as the recording in memory holds them: the coordinator is the recording's
// child data, found again by every finder of the recording, and told of its record changes.
#include <gtest/gtest.h>

#include "app/data/recording/KymarMemData.h"
#include "calc/peaks/PeakCycEnum.h"
#include "calc/testing/CalcTestFramework.h"

namespace {

using namespace Kymar;

struct Finder {
    Kel::COMPtr<ICalcEnum> calc;
    PeakCycEnum::PeakCycEnum& Object() const { return *static_cast<PeakCycEnum::PeakCycEnum*>(calc.get()); }
};

Finder MakeFinder(IKymarData2* recording, const char16_t* params)
{
    Finder finder;
    PeakCycEnum::PeakCycClass()->CreateEnum(recording, finder.calc.ClearForOutput());
    int32_t flags = 0;
    finder.calc->SetParams(Kel::String(params).Interface(), &flags);
    return finder;
}

std::vector<int64_t> Counts(const Finder& finder)
{
    std::vector<int64_t> counts;
    for (int32_t r = 0; r < 5; ++r)
        counts.push_back(finder.Object().Cursor().Cache()->Slot(r).EventCount());
    return counts;
}

TEST(PeakRecording, TheRecordingInMemoryHoldsOneCoordinatorAndTellsItOfRecordChanges)
{
    calc_test::CalcTestFramework::Get();
    // The child data and its notices need no samples.
    // Made with no reference: the pointer takes the first.
    Kel::COMPtr<KymarMemData> data(new KymarMemData(2, 128, 0));
    const Finder first = MakeFinder(data.get(), u"Ch1\t0\t0.5");
    const Finder second = MakeFinder(data.get(), u"Ch1\t0\t0.5");
    EXPECT_EQ(first.Object().Cursor().Cache(), second.Object().Cursor().Cache());

    int32_t id = 0;
    Kel::COMPtr<IKymarDataChildData> child;
    child = Kel::Query<IKymarDataChildData>(first.Object().Cursor().Coordinator());
    ASSERT_TRUE(child);
    child->GetClassId(&id);
    Kel::COMPtr<IUnknown> found;
    ASSERT_EQ(data->FindChildData(0, id, found.ClearForOutput()), S_OK);
    EXPECT_EQ(Kel::Query<IKymarDataChildData>(found.get()).get(), child.get());
    EXPECT_EQ(second.Object().Cursor().Coordinator(), first.Object().Cursor().Coordinator());

    for (int32_t r = 0; r < 5; ++r) {
        PeakCycEnum::DetectorState peak;
        peak.peakTick = 10;
        peak.peakValue = 1;
        first.Object().Cursor().Cache()->Slot(r).AddPeak(peak);
    }
    // Samples of record 3 changed.
    const int32_t words[7] = {0, 0, 3, 50, 3, 3, 4};
    data->NotifyChildDataRecords(words);
    EXPECT_EQ(Counts(first), (std::vector<int64_t>{1, 1, 1, 0, 1}));
    // Two records inserted before record 2: the later ones move down by two.
    data->NotifyChildDataChanged(0, 2, 4);
    EXPECT_EQ(Counts(first), (std::vector<int64_t>{1, 1, 0, 0, 1}));
    EXPECT_EQ(first.Object().Cursor().Cache()->Slot(6).EventCount(), 1);
    EXPECT_EQ(first.Object().Cursor().Cache()->Slot(6).Record(), 6);
}

} // namespace

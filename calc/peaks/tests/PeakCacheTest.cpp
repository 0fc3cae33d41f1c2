// The shared caches: who shares a channel cache, the resynchronising search far beyond what
// is scanned, the recording's change notifications and the pruning of unused caches.
#include <gtest/gtest.h>

#include "calc/filters/FilterClasses.h"
#include "calc/peaks/tests/PeakTestSupport.h"

namespace {

using namespace peak_test;
using namespace PeakCycEnum;

// The coordinator comes back as a bare pointer taken from a temporary smart pointer, so it holds
// no reference. Use it only while the recording, whose child data the coordinator is, stays alive.
PeakCycSharedCacheCoordinator* CoordinatorOfRecording(IKymarData2* recording)
{
    return CoordinatorObject(CoordinatorOf(recording, false).get());
}

// The two finders differ only in Reset Time, 120 against 120.004 s. Both round to 120.00, so their
// keys match and the second is served the events the first one found.
TEST(PeakCaches, FindersWithTheSameSourceAndNumbersShareOneChannelCache)
{
    auto recording = Recording(20000);
    const auto values = Sine(20000, 100);
    const Finder first = MakeFinder(recording.get(), u"Ch1\t0\t0.5\t0.01\t120");
    auto a = calc_test::MakeArraySource(values);
    ASSERT_EQ(StartOn(first, a.source.get()), S_OK);
    const auto expected = ReadAll(first.events.get());
    // One peak per 100 ticks, at 25, 125 and so on up to 19925, gives 200.
    ASSERT_EQ(expected.size(), 200u);

    const Finder second = MakeFinder(recording.get(), u"Ch1\t0\t0.5\t0.01\t120.004");
    // The caches already agree before the second finder is started, so it is the recording and the
    // parameters that pick the cache, not the source object.
    EXPECT_EQ(second.Object().Cursor().Cache(), first.Object().Cursor().Cache());
    auto b = calc_test::MakeArraySource(values);
    ASSERT_EQ(StartOn(second, b.source.get()), S_OK);
    const auto again = ReadAll(second.events.get());
    ASSERT_EQ(again.size(), expected.size());
    EXPECT_EQ(again.back().tick, expected.back().tick);
    // Served from the cache: nothing read beyond the start's first buffer.
    EXPECT_LE(b.data->delivered, SampleReader::kBufferSize);
    EXPECT_EQ(ListedCacheCount(CoordinatorOfRecording(recording.get())), 1u);
}

TEST(PeakCaches, TheKeyHoldsTheNormalisedTextAndTheNumbersAsKeyed)
{
    auto recording = Recording(100);
    // The finder made here is gone once the lambda returns, yet a later call with an equal key
    // gets the same cache, because a listed cache outlives its finders until it is pruned.
    auto cacheOf = [&](const char16_t* params) { return MakeFinder(recording.get(), params).Object().Cursor().Cache(); };
    const auto base = cacheOf(u"Ch1\t0\t0.5\t0\t10.004");
    // Reset Time enters rounded to hundredths.
    EXPECT_NE(cacheOf(u"Ch1\t0\t0.5\t0\t10.006"), base);
    // 10.001 and 10.004 both round to 10.00, while 10.006 rounds to 10.01. The lower-case ch1 is
    // normalised to the same text as Ch1.
    EXPECT_EQ(cacheOf(u"ch1\t0\t0.5\t0\t10.001"), base);
    EXPECT_NE(cacheOf(u"Ch1\t0\t0.6\t0\t10.004"), base);
    EXPECT_NE(cacheOf(u"Ch1*2\t0\t0.5\t0\t10.004"), base);
    // Without a channel: a private cache, never listed.
    const size_t listed = ListedCacheCount(CoordinatorOfRecording(recording.get()));
    const auto own = cacheOf(u"Sin(1)\t0\t0.5");
    EXPECT_NE(own, cacheOf(u"Sin(1)\t0\t0.5"));
    EXPECT_EQ(ListedCacheCount(CoordinatorOfRecording(recording.get())), listed);
}

TEST(PeakCaches, SourceChannelsComeFromTheParsedText)
{
    calc_test::CalcTestFramework::Get();
    auto channels = SourceChannelsOf(u"(Ch2-RCh3)*2");
    ASSERT_EQ(channels.size(), 2u);
    // Channel numbers count from 0, so Ch2 gives 1 and RCh3 gives 2, the R setting the raw flag.
    EXPECT_EQ(channels[0].channel, 1);
    EXPECT_FALSE(channels[0].raw);
    EXPECT_EQ(channels[1].channel, 2);
    EXPECT_TRUE(channels[1].raw);
    // A function whose name holds "ch" is no channel.
    CalcEnumFilter::StartFilterClasses();
    channels = SourceChannelsOf(u"notch(ch2,50)");
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0].channel, 1);
    // An empty list is the answer both here and for a plain constant expression, so it does not
    // tell the two cases apart.
    EXPECT_TRUE(SourceChannelsOf(u"$$unknown").empty());
    EXPECT_TRUE(SourceChannelsOf(u"3*2").empty());
}

TEST(PeakCaches, APeakFarBeyondTheScannedStretchIsFoundAfterReadingOnlyAFewWindows)
{
    const int32_t n = 2600000;
    const auto values = Sine(n, 1000);
    auto recording = Recording(n);
    const Finder far = MakeFinder(recording.get(), u"Ch1\t0\t0.5");
    auto source = calc_test::MakeArraySource(values);
    ASSERT_EQ(StartOn(far, source.source.get()), S_OK);
    // The start has already read its first buffer, so the count is taken after it and only the
    // seek's own reading is measured.
    const int64_t before = source.data->delivered;
    ASSERT_EQ(far.events->SeekEvents(0, 2000100, 0, n), S_OK);
    const int32_t found = far.Object().Cursor().currentTick;
    // A few windows of 300000 before the target, not the 2,000,000 ticks of the gap.
    EXPECT_LT(source.data->delivered - before, 1000000);

    // 119.9 s changes the key but not the detection: 119900 ticks round up to the same period of
    // 131072 as the default's 120000, so both finders must report the same peaks.
    const Finder full = MakeFinder(recording.get(), u"ch1 \t0\t0.5\t0\t119.9");
    auto whole = calc_test::MakeArraySource(values);
    ASSERT_EQ(StartOn(full, whole.source.get()), S_OK);
    // A different key (Reset Time), so this one scans everything.
    ASSERT_NE(full.Object().Cursor().Cache(), far.Object().Cursor().Cache());
    int32_t lastBefore = -1;
    for (const CalcEvent& e : ReadAll(full.events.get(), n))
        if (e.tick >= 2000100) {
            // Events come in tick order, so this is the first one at or after the target, which is
            // what the forward seek must have found. Peaks lie at 250 + 1000k, hence 2000250.
            lastBefore = e.tick;
            break;
        }
    EXPECT_EQ(found, lastBefore);
    EXPECT_EQ(found, 2000250);
    // Backward from the target crosses back over the resynchronised stretch.
    ASSERT_EQ(far.events->SeekEvents(1, 2000100, 1000000, n), S_OK);
    // The peak at 2000250 lies past the target, so the nearest one backward is a whole sine period
    // earlier.
    EXPECT_EQ(far.Object().Cursor().currentTick, 1999250);
}

TEST(PeakCaches, AQuietPeriodBeforeTheTargetStartsAChunkWithAGapEvent)
{
    const int32_t n = 2300000;
    auto recording = Recording(n);
    // Reset Time 120 s at 1000 per second: periods of 2^17 ticks.
    const Finder finder = MakeFinder(recording.get(), u"Ch1\t0\t0.5");
    auto source = calc_test::MakeArraySource(std::vector<float>(static_cast<size_t>(n), 0.0f));
    ASSERT_EQ(StartOn(finder, source.source.get()), S_OK);
    // The result is left unchecked because the seek serves only to make the cache scan around the
    // target; the checks below look at the chunks it left.
    finder.events->SeekEvents(0, 2000000, 0, n);
    const auto& chunks = finder.Object().Cursor().Cache()->Slot(0).Chunks();
    // 2000000 / 131072 is about 15.26, so g is 15 * 131072 = 1966080, the last period boundary at
    // or before the target.
    const int32_t g = 2000000 & ~((1 << 17) - 1);
    const bool gapChunk = std::any_of(chunks.begin(), chunks.end(), [&](const DetectionChunk& c) { return c.start == g; });
    EXPECT_TRUE(gapChunk);
    EXPECT_TRUE(finder.Object().Cursor().Cache()->Slot(0).HasEventFrom(g));
    // The boundary before g, 14 * 131072 = 1835008, is below the lower limit 1900000, so the gap
    // event at g is the only one this backward seek can return.
    EXPECT_EQ(finder.events->SeekEvents(1, 2000000, 1900000, n), S_OK);
    EXPECT_EQ(finder.Object().Cursor().currentTick, g);
}

// Plants one event in each of records 0 to 5 of three caches, keyed to raw channel 1, computed
// channel 1, and channels 0 and 2. After a notification, a count of 1 means the slot was left
// alone and 0 that it was emptied. No source is started, so nothing can refill a slot.
class PeakNotifications : public ::testing::Test {
protected:
    void SetUp() override
    {
        recording = Recording(100, 12);
        raw = MakeFinder(recording.get(), u"RCh2\t0\t0.5");
        computed = MakeFinder(recording.get(), u"Ch2\t0\t0.5");
        both = MakeFinder(recording.get(), u"Ch1+Ch3\t0\t0.5");
        coordinator = CoordinatorOf(recording.get(), false);
        child = Kel::Query<IKymarDataChildData>(coordinator.get());
        ASSERT_TRUE(child);
        for (const Finder* f : {&raw, &computed, &both})
            for (int32_t r = 0; r < 6; ++r)
                Mark(*f, r);
    }
    // Writes to the cache slot directly, bypassing the detector. The tick is 10 + record, so
    // record 3 holds a peak at 13.
    static void Mark(const Finder& f, int32_t record)
    {
        DetectorState peak;
        peak.peakTick = 10 + record;
        peak.peakValue = 1;
        f.Object().Cursor().Cache()->Slot(record).AddPeak(peak);
    }
    static std::vector<int64_t> Counts(const Finder& f)
    {
        std::vector<int64_t> counts;
        for (int32_t r = 0; r < 6; ++r)
            counts.push_back(f.Object().Cursor().Cache()->Slot(r).EventCount());
        return counts;
    }

    Kel::COMPtr<calc_test::FakeRecording> recording;
    Finder raw, computed, both;
    Kel::COMPtr<IPeakCycCoordinator> coordinator;
    // The same object as coordinator, seen through the interface that takes the change
    // notifications.
    Kel::COMPtr<IKymarDataChildData> child;
};

TEST_F(PeakNotifications, DataChangedEmptiesTheRecordsItNames)
{
    // The last two arguments are a half-open range of records: 3 to 4 empties record 3 alone, and
    // 5 to 5 below empties nothing.
    EXPECT_EQ(child->DataChanged(0, 0, 0, 0, 0, 3, 4), S_OK);
    EXPECT_EQ(Counts(raw), (std::vector<int64_t>{1, 1, 1, 0, 1, 1}));
    EXPECT_EQ(Counts(both), (std::vector<int64_t>{1, 1, 1, 0, 1, 1}));
    child->DataChanged(0, 0, 0, 0, 0, 5, 5);
    EXPECT_EQ(Counts(raw)[5], 1);
}

TEST_F(PeakNotifications, RecordCountChangesInsertAndRemoveSlots)
{
    auto& cache = *raw.Object().Cursor().Cache();
    // The count goes from 2 to 4, so two empty slots go in at index 2. Old record 2 moves to slot
    // 4 with its event and must be renumbered to match.
    child->RecordCountChanged(0, 2, 4);
    EXPECT_EQ(cache.SlotCount(), 14);
    EXPECT_EQ(cache.Slot(2).EventCount(), 0);
    EXPECT_EQ(cache.Slot(4).EventCount(), 1);
    EXPECT_EQ(cache.Slot(4).Record(), 4);
    child->RecordCountChanged(0, 4, 2);
    EXPECT_EQ(cache.SlotCount(), 12);
    // The shrink from 4 to 2 took out just the two empty slots, so the six planted events are back
    // at their first places.
    EXPECT_EQ(Counts(raw), (std::vector<int64_t>{1, 1, 1, 1, 1, 1}));
    for (int32_t r = 0; r < cache.SlotCount(); ++r)
        EXPECT_EQ(cache.Slot(r).Record(), r);
    // Both counts beyond the slots: nothing.
    child->RecordCountChanged(0, 20, 30);
    EXPECT_EQ(cache.SlotCount(), 12);
}

TEST_F(PeakNotifications, ChannelChangesEmptyTheRawOrComputedEntriesOfThatChannel)
{
    // Bit 28: the raw data changed; the channel has no calculation, so every entry of it.
    child->ChannelChanged(0, 1u << 28, 1, 0, 0, 0, 0, 0, 0, 2);
    // Records 0 and 1 are named by the last two arguments, 0 and 2, the end being exclusive.
    EXPECT_EQ(Counts(raw), (std::vector<int64_t>{0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(Counts(computed), (std::vector<int64_t>{0, 0, 1, 1, 1, 1}));
    // Ch1+Ch3 is keyed to channels 0 and 2, so a change of channel 1 passes it by.
    EXPECT_EQ(Counts(both), (std::vector<int64_t>{1, 1, 1, 1, 1, 1}));
    // Without bit 28: the computed entries only.
    child->ChannelChanged(0, 0, 1, 0, 0, 0, 0, 0, 2, 4);
    EXPECT_EQ(Counts(raw), (std::vector<int64_t>{0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(Counts(computed), (std::vector<int64_t>{0, 0, 0, 0, 1, 1}));
    // A text with several channels is keyed to each.
    child->ChannelChanged(0, 0, 2, 0, 0, 0, 0, 0, 4, 5);
    // Channel 2 is Ch3, the second operand, and the range 4 to 5 covers record 4 only.
    EXPECT_EQ(Counts(both), (std::vector<int64_t>{1, 1, 1, 1, 0, 1}));
    // Slot 9 empties every record of the channel.
    coordinator->EmptyChannel(1);
    EXPECT_EQ(Counts(raw), (std::vector<int64_t>{0, 0, 0, 0, 0, 0}));
}

TEST_F(PeakNotifications, TheCoordinatorIsTheRecordingsChildDataWithItsOptionBits)
{
    int32_t id = 0;
    child->GetClassId(&id);
    unsigned short dynamic = 0;
    calc_test::CalcTestFramework::Get().ids.GetDynamicId(&kPeakCycFamily, &dynamic);
    EXPECT_EQ(static_cast<uint32_t>(id), static_cast<uint32_t>(dynamic) << 16);
    TQuonId classId = 0;
    PeakCycClass()->GetClassId(&classId);
    EXPECT_EQ(classId, (static_cast<uint32_t>(dynamic) << 16) + 5);
    // Three finders were made on this recording, yet they share one coordinator.
    EXPECT_EQ(recording->children.size(), 1u);
    coordinator->SetOptionBits(0x5);
    VARIANT_BOOL any = 0;
    coordinator->TestOptionBits(0x4, &any);
    EXPECT_EQ(any, -1);
    // Starting from 0x5, this clears bit 2 and leaves 0x1; 0x10000 does not show in the bits read
    // back.
    coordinator->ChangeOptionBits(0x4, 0x10000);
    coordinator->TestOptionBits(0x4, &any);
    EXPECT_EQ(any, 0);
    int32_t bits = 0;
    coordinator->GetOptionBits(&bits);
    EXPECT_EQ(bits, 0x1);
    coordinator->SetFailed(1);
    Kel::COMPtr<IKymarDataChildData> copy;
    // The copy takes over the failed mark but starts with no listed caches.
    ASSERT_EQ(child->CloneFor(static_cast<IKymarData2*>(recording.get()), copy.ClearForOutput()), S_OK);
    auto copied = Kel::Query<IPeakCycCoordinator>(copy.get());
    VARIANT_BOOL failed = 0;
    copied->GetFailed(&failed);
    EXPECT_EQ(failed, -1);
    EXPECT_EQ(ListedCacheCount(CoordinatorObject(copied.get())), 0u);
    coordinator->SetFailed(0);
}

TEST(PeakCaches, AnUnusedCacheIsPrunedAfter300SecondsOnceFourAreListed)
{
    std::time_t now = 1000;
    // The clock reads the local now by reference, so the previous clock must be put back before
    // this test returns. An ASSERT that left early would skip that.
    auto previous = SetPeakCacheClock([&] { return now; });
    auto recording = Recording(100);
    const Finder kept = MakeFinder(recording.get(), u"Ch1\t0\t0.5");
    MakeFinder(recording.get(), u"Ch1\t0\t0.6"); // released at once
    now += 2;
    MakeFinder(recording.get(), u"Ch1\t0\t0.7");
    auto* coordinator = CoordinatorOfRecording(recording.get());
    // Two of the three have no finder any more; being released does not unlist a cache.
    EXPECT_EQ(ListedCacheCount(coordinator), 3u);
    now = 1000 + 299;
    MakeFinder(recording.get(), u"Ch1\t0\t0.8");
    // Four are listed now, but 0.6, last used at 1000, is only 299 s old and stays.
    EXPECT_EQ(ListedCacheCount(coordinator), 4u);
    now = 1000 + 301;
    // 0.6 was last used 301 s ago: removed; 0.7 (299 s) stays, as does the held one.
    MakeFinder(recording.get(), u"Ch1\t0\t0.8");
    EXPECT_EQ(ListedCacheCount(coordinator), 3u);
    // The held finder's cache, though last asked for at 1000, is still the listed one, so a new
    // finder with its key joins it.
    EXPECT_EQ(MakeFinder(recording.get(), u"Ch1\t0\t0.5").Object().Cursor().Cache(), kept.Object().Cursor().Cache());
    SetPeakCacheClock(previous);
}

} // namespace

/*
 * Checks the ring and its time-counting reader on one thread, with small rings whose numbers can
 * be followed by hand. Samples are written with their own running number as value, so a value read
 * back tells which sample it was and shows gaps or wrong order. The tests go from capacity and
 * wrap-around through skipping, cloning, overrun and reset to time arithmetic, and end with a
 * reader that outlives its ring.
 */
#include "hardware/driver/live/TVRingBuffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// Samples numbered from first on, so that order and gaps show.
std::vector<int16_t> Numbered(int count, int first = 0)
{
    std::vector<int16_t> samples(count);
    std::iota(samples.begin(), samples.end(), static_cast<int16_t>(first));
    return samples;
}

// next carries the numbering from one call to the next; it must start at 0 with a new ring for
// values and sample numbers to agree.
void WriteNumbered(TVRingBuffer& ring, int count, int* next)
{
    ASSERT_TRUE(ring.Write(count, Numbered(count, *next).data()));
    *next += count;
}

// Holds the one reference the new enumerator starts with and releases it at the end of the test.
// It must not be copied, as both copies would release the same enumerator. Declared after the
// ring, it goes first and unlinks itself while the ring still exists.
struct Reader {
    explicit Reader(TVRingBuffer& ring) : enumerator(new TVRingBufferEnum(ring)) {}
    ~Reader() { enumerator->Release(); }
    TVRingBufferEnum* operator->() const { return enumerator; }
    TVRingBufferEnum* enumerator;
};

int32_t Position(TVRingBufferEnum* reader)
{
    // Starts at -1 so that an answer never written is not taken for the start of the ring.
    int32_t position = -1;
    EXPECT_EQ(reader->GetPosition(&position), S_OK);
    return position;
}

} // namespace

TEST(RingBuffer, CapacityIsAPowerOfTwoAndAWriteTakesAtMostMask)
{
    const struct {
        uint32_t requested;
        uint32_t capacity;
    } cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 4}, {3000, 4096}, {4096, 4096}, {5000, 8192}};
    for (const auto& c : cases)
        EXPECT_EQ(TVRingBuffer(1.0, c.requested).Capacity(), c.capacity) << c.requested;

    TVRingBuffer ring(1.0, 5000);
    const std::vector<int16_t> samples(ring.Capacity());
    // 5000 is rounded up to 8192, so mask is 8191 and a write of the full capacity is one too
    // many. It is refused whole, which leaves the total at 0.
    EXPECT_FALSE(ring.Write(ring.Mask() + 1, samples.data()));
    EXPECT_EQ(ring.TotalWritten(), 0u);
    EXPECT_TRUE(ring.Write(ring.Mask(), samples.data()));
    EXPECT_EQ(ring.TotalWritten(), ring.Mask());
    EXPECT_FALSE(ring.Wrapped());
    // The 8192nd sample makes the total equal to the capacity, which is the point where Wrapped
    // turns true.
    EXPECT_TRUE(ring.Write(1, samples.data()));
    EXPECT_TRUE(ring.Wrapped());
}

TEST(RingBuffer, ReaderFollowsTheWriterAcrossTheEnd)
{
    TVRingBuffer ring(1.0, 1024);
    Reader reader(ring);
    int next = 0;
    for (int i = 0; i < 7; ++i)
        WriteNumbered(ring, 100, &next);
    std::vector<int16_t> out(1024);
    int32_t fetched = 0;
    EXPECT_EQ(reader->Next(330, out.data(), &fetched), S_OK);
    EXPECT_EQ(fetched, 330);
    EXPECT_EQ(Position(reader.enumerator), 330);
    EXPECT_EQ(reader->Available(), 370u);

    // The next 600 run past the end of the storage: two pieces, still in order.
    for (int i = 0; i < 6; ++i)
        WriteNumbered(ring, 100, &next);
    // 1300 are written and 330 read, so 970 are unread, within the mask of 1023, and nothing is
    // lost. Samples 330 to 1023 are copied from the end of the storage (694) and the other 276
    // from its start. S_FALSE says that fewer came than the 1024 asked for.
    EXPECT_EQ(reader->Next(1024, out.data(), &fetched), S_FALSE);
    ASSERT_EQ(fetched, 970);
    for (int i = 0; i < fetched; ++i)
        ASSERT_EQ(out[i], static_cast<int16_t>(330 + i)) << i;
    EXPECT_EQ(Position(reader.enumerator), 1300);
    EXPECT_EQ(reader->Next(5, out.data(), &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0);
}

TEST(RingBuffer, SkipBackIsLimitedByWhatTheRingStillHolds)
{
    TVRingBuffer ring(1.0, 16);
    Reader reader(ring);
    int next = 0;
    WriteNumbered(ring, 10, &next);
    int32_t skipped = 0;
    EXPECT_EQ(reader->Skip(2, &skipped), S_OK);
    EXPECT_EQ(skipped, 2);
    // Not wrapped: back at most to the start.
    EXPECT_EQ(reader->Skip(-5, &skipped), S_FALSE);
    EXPECT_EQ(skipped, -2);
    EXPECT_EQ(Position(reader.enumerator), 0);
    // Forward no further than what is there.
    EXPECT_EQ(reader->Skip(12, &skipped), S_FALSE);
    EXPECT_EQ(skipped, 10);

    // Wrapped: back at most mask - available.
    WriteNumbered(ring, 12, &next); // 22 written, 12 available
    EXPECT_TRUE(ring.Wrapped());
    // The oldest sample held is 22 - 15 = 7 and the reader stands at 10, so 3 of the 20 steps back
    // are granted.
    EXPECT_EQ(reader->Skip(-20, &skipped), S_FALSE);
    EXPECT_EQ(skipped, -(15 - 12));
    int16_t first = 0;
    ASSERT_TRUE(reader->Peek(&first));
    EXPECT_EQ(first, 7); // the oldest sample not yet overwritten
    // At sample 7 all 15 samples that may be held are ahead of the reader, so there is nothing
    // left to go back to.
    EXPECT_EQ(reader->Skip(-1, &skipped), S_FALSE);
    EXPECT_EQ(skipped, 0);
}

TEST(RingBuffer, CloneIsAnIndependentReaderAtTheSamePlace)
{
    TVRingBuffer ring(2.5, 64);
    Reader reader(ring);
    int next = 0;
    WriteNumbered(ring, 40, &next);
    // The temporary vector is just room for the samples and lives until the call returns.
    reader->ReadTime(10 * 2.5, Numbered(64).data());
    IEnumShortEx* copy = nullptr;
    ASSERT_EQ(reader->Clone(&copy), S_OK);
    // The cast down holds because TVRingBufferEnum overrides MakeClone to build its own type,
    // which also carries the time read over to the copy.
    auto* clone = static_cast<TVRingBufferEnum*>(copy);
    EXPECT_EQ(Position(clone), 10);
    EXPECT_EQ(clone->TimeRead(), 25);
    int32_t skipped = 0;
    clone->Skip(20, &skipped);
    EXPECT_EQ(Position(clone), 30);
    EXPECT_EQ(Position(reader.enumerator), 10);
    // The slower reader decides the room left.
    EXPECT_EQ(ring.FreeSpace(), ring.Mask() - 30);
    copy->Release();
    // Unchanged by the release: the clone stood at 30 with 10 unread, while the reader at 10 has
    // 30 unread and sets the limit.
    EXPECT_EQ(ring.FreeSpace(), ring.Mask() - 30);
    reader->Skip(30, &skipped);
    EXPECT_EQ(ring.FreeSpace(), ring.Mask());
}

TEST(RingBuffer, ReaderAnswersItsOwnInterfacesOnly)
{
    TVRingBuffer ring(1.0, 8);
    Reader reader(ring);
    void* face = nullptr;
    EXPECT_EQ(reader->QueryInterface(IEnumFloatEx::iid, &face), E_NOINTERFACE);
    EXPECT_EQ(face, nullptr);
    ASSERT_EQ(reader->QueryInterface(IEnumShortEx::iid, &face), S_OK);
    EXPECT_EQ(face, static_cast<IEnumShortEx*>(reader.enumerator));
    // A successful QueryInterface adds a reference, which has to be given back or the reader would
    // outlive the test.
    static_cast<IUnknown*>(face)->Release();
    ASSERT_EQ(reader->QueryInterface(IUnknown::iid, &face), S_OK);
    static_cast<IUnknown*>(face)->Release();
    EXPECT_EQ(reader->Reset(), E_NOTIMPL);
    VARIANT_BOOL grows = 0;
    EXPECT_EQ(reader->MayGrow(&grows), S_OK);
    EXPECT_EQ(grows, -1);
    // A negative count is refused before the ring is looked at, and fetched may be null.
    EXPECT_EQ(reader->Next(-1, nullptr, nullptr), E_INVALIDARG);
}

TEST(RingBuffer, OverrunReaderJumpsToTheOldestSampleAndCountsTheLoss)
{
    TVRingBuffer ring(2.0, 16);
    Reader reader(ring);
    int next = 0;
    WriteNumbered(ring, 15, &next);
    EXPECT_EQ(reader->Available(), 15u);
    EXPECT_EQ(ring.FreeSpace(), 0u);
    // The writer ignores the room left: the sample the reader was at is gone.
    WriteNumbered(ring, 1, &next);
    // 16 samples are unread but 15 may be held, so CatchUp moves the reader from 0 to 1 and counts
    // one lost. Write itself does not check FreeSpace.
    EXPECT_EQ(reader->Available(), 15u);
    EXPECT_EQ(reader->LostSamples(), 1u);
    EXPECT_EQ(reader->TimeRead(), 2.0); // still the time of the next sample
    WriteNumbered(ring, 10, &next);
    std::vector<int16_t> out(16);
    int32_t fetched = 0;
    // 26 are written and the reader stands at 1, so 25 are unread and 10 more are lost. That makes
    // 11 in all, and the samples read are 11 to 25.
    reader->Next(16, out.data(), &fetched);
    ASSERT_EQ(fetched, 15);
    EXPECT_EQ(reader->LostSamples(), 11u);
    for (int i = 0; i < fetched; ++i)
        EXPECT_EQ(out[i], 11 + i);
}

TEST(RingBuffer, ResetTakesRingAndReadersBackToTheStart)
{
    TVRingBuffer ring(1.0, 16);
    Reader reader(ring);
    int next = 0;
    WriteNumbered(ring, 12, &next);
    WriteNumbered(ring, 12, &next);
    reader->AdvanceTime(40); // 16 more to skip when they come
    ring.Reset();
    EXPECT_EQ(ring.TotalWritten(), 0u);
    EXPECT_FALSE(ring.Wrapped());
    EXPECT_EQ(ring.TotalTime(), 0);
    // Sample numbers run on through a reset; the base moves up to 24 instead, and positions are
    // counted from it.
    EXPECT_EQ(Position(reader.enumerator), 0);
    EXPECT_EQ(reader->Available(), 0u);
    WriteNumbered(ring, 5, &next);
    int16_t first = 0;
    ASSERT_TRUE(reader->Peek(&first));
    EXPECT_EQ(first, 24); // the skip asked before the reset is dropped
    int32_t skipped = 0;
    reader->Skip(3, &skipped);
    // After 3 samples forward the way back ends at the reset, although older samples still lie in
    // the storage.
    EXPECT_EQ(reader->Skip(-9, &skipped), S_FALSE);
    EXPECT_EQ(skipped, -3);
}

TEST(RingBuffer, TimeOperationsCountInTimePerSample)
{
    TVRingBuffer ring(2.5, 64);
    Reader reader(ring);
    int next = 0;
    WriteNumbered(ring, 10, &next);
    EXPECT_EQ(ring.TotalTime(), 25);
    EXPECT_EQ(reader->AvailableTime(), 25);

    std::vector<int16_t> out(64);
    EXPECT_EQ(reader->ReadTime(10, out.data()), 10);
    EXPECT_EQ(Position(reader.enumerator), 4);
    EXPECT_EQ(out[3], 3);
    EXPECT_EQ(reader->ReadTime(4.8, out.data()), 5); // a tenth short of a sample still takes it
    // 2.2 / 2.5 + 0.1 is 0.98, which truncates to no sample.
    EXPECT_EQ(reader->ReadTime(2.2, out.data()), 0);
    EXPECT_EQ(reader->SkipTime(100), 10); // stops at what is there
    EXPECT_EQ(reader->TimeRead(), 25);
    EXPECT_EQ(reader->SkipTime(5), 0);

    // Past what is written: the rest is skipped as samples arrive.
    EXPECT_EQ(reader->AdvanceTime(20), 20);
    EXPECT_EQ(reader->TimeRead(), 45);
    EXPECT_EQ(reader->Available(), 0u);
    WriteNumbered(ring, 5, &next);
    EXPECT_EQ(reader->Available(), 0u);
    WriteNumbered(ring, 5, &next);
    ASSERT_EQ(reader->Available(), 2u);
    int16_t first = 0;
    reader->Peek(&first);
    EXPECT_EQ(first, 18);

    for (double bad : {-5.0, 0.0, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(reader->AdvanceTime(bad), 0);
        EXPECT_EQ(reader->SkipTime(bad), 0);
        // std::min returns its first argument when that is NaN, so the bad time reaches SamplesIn
        // and counts as 0 samples.
        EXPECT_EQ(reader->ReadTime(bad, out.data()), 0);
    }
    EXPECT_EQ(reader->TimeRead(), 45);
}

TEST(RingBuffer, ReadersOutlivingTheRingReadNothing)
{
    // On the heap so that it can be deleted while the reader, a local, still lives.
    auto* ring = new TVRingBuffer(1.0, 8);
    Reader reader(*ring);
    int next = 0;
    WriteNumbered(*ring, 4, &next);
    delete ring;
    int16_t sample = 0;
    // Starts at 1 so that the 0 expected afterwards proves Next wrote it.
    int32_t fetched = 1;
    EXPECT_EQ(reader->Next(1, &sample, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0);
    // The ring's destructor set the reader's ring pointer to null, which is also why releasing the
    // reader later does not try to unlink it.
    EXPECT_EQ(reader->RingTotalTime(), 0);
}

// One writer thread and three reader threads on one ring, as the sampling thread and the
// user-interface thread share it; the thread-sanitizer tree runs this too.
#include "hardware/driver/live/TVRingBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr uint64_t kSamples = 10'000'000;

int16_t SampleNumber(uint64_t n)
{
    return static_cast<int16_t>(static_cast<uint16_t>(n * 7));
}

// Reads until every sample has come or another thread failed; answers the first sample out
// of order, or kSamples.
uint64_t ReadAll(TVRingBufferEnum* reader, bool cloneAlong, const std::atomic<bool>& failed)
{
    std::vector<int16_t> block(1500);
    uint64_t seen = 0;
    uint32_t round = 0;
    while (seen < kSamples && !failed) {
        int32_t fetched = 0;
        reader->Next(static_cast<int32_t>(block.size()), block.data(), &fetched);
        for (int32_t i = 0; i < fetched; ++i, ++seen)
            if (block[i] != SampleNumber(seen))
                return seen;
        if (fetched == 0)
            std::this_thread::yield();
        if (cloneAlong && ++round % 3 == 0) {
            // A clone comes and goes while the writer asks for room; it reads on from here.
            IEnumShortEx* clone = nullptr;
            reader->Clone(&clone);
            int16_t ahead[64];
            clone->Next(64, ahead, &fetched);
            for (int32_t i = 0; i < fetched; ++i)
                if (ahead[i] != SampleNumber(seen + i))
                    return seen + i;
            clone->Release();
        }
    }
    return seen;
}

} // namespace

TEST(RingBufferThreads, EveryReaderSeesEverySampleOnceAndInOrder)
{
    TVRingBuffer ring(1.0, 4096);
    std::vector<TVRingBufferEnum*> readers;
    for (int i = 0; i < 3; ++i)
        readers.push_back(new TVRingBufferEnum(ring));
    std::vector<uint64_t> reached(readers.size());
    std::atomic<bool> failed = false;
    std::vector<std::thread> threads;
    for (size_t i = 0; i < readers.size(); ++i)
        threads.emplace_back([&, i] {
            reached[i] = ReadAll(readers[i], i == 2, failed);
            if (reached[i] != kSamples)
                failed = true; // the writer would wait for this reader for ever
        });

    std::vector<int16_t> block(1000);
    uint64_t written = 0;
    uint32_t step = 0;
    while (written < kSamples && !failed) {
        // Blocks of changing size, never more than the room the slowest reader leaves.
        const uint32_t wanted = 1 + (step++ * 389) % 997;
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>({wanted, ring.FreeSpace(), kSamples - written}));
        if (count == 0) {
            std::this_thread::yield();
            continue;
        }
        for (uint32_t i = 0; i < count; ++i)
            block[i] = SampleNumber(written + i);
        EXPECT_TRUE(ring.Write(count, block.data()));
        written += count;
    }
    for (std::thread& thread : threads)
        thread.join();
    for (size_t i = 0; i < readers.size(); ++i) {
        EXPECT_EQ(reached[i], kSamples) << "reader " << i;
        EXPECT_EQ(readers[i]->LostSamples(), 0u);
        readers[i]->Release();
    }
    EXPECT_EQ(ring.TotalWritten(), kSamples);
}

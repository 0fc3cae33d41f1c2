// The trigger on the user-interface thread reading a ring the sampling thread fills, as a run
// uses them; the thread-sanitizer tree runs this too.
#include "hardware/driver/trigger/StandardTrigger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "hardware/driver/live/TVRingBuffer.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/unit/TriggerSetup.h"

// The stream is about six times as long as the ring, so the sweep is found only if the searching
// thread frees space while the writer fills it.
TEST(TriggerThreads, FindsTheSweepOfAStreamWrittenWhileItSearches)
{
    constexpr uint64_t kEdge = 100000; // well past the ring's capacity
    constexpr uint64_t kTotal = kEdge + 1000;
    TVRingBuffer ring(1.0, 1 << 14);
    auto* reader = new TVRingBufferEnum(ring);
    TriggerSetup setup(true);
    setup.source = 2;
    setup.level = 100;
    setup.stopMode = TriggerSetup::kStopAfterStart;
    setup.stopTime = TriggerSetup::Duration(0.020);
    FakeDriverClock clock(0);
    uint32_t waitBase = 0;
    StandardTrigger trigger(false, &waitBase, 0.001, setup, 1.0, true, clock);
    trigger.SetReader(reader);
    trigger.Reset();

    std::atomic<bool> stop = false;
    std::thread writer([&] {
        // 997 does not divide the ring's size, so the blocks meet its end at changing places.
        std::vector<int16_t> block(997);
        uint64_t written = 0;
        // The stop flag lets the writer leave when the search gives up; with a full ring and no
        // reader it would loop for ever and block the join.
        while (written < kTotal && !stop) {
            // Writing no more than the free space is what lets the test demand zero lost samples.
            const uint32_t count = static_cast<uint32_t>(
                std::min<uint64_t>({block.size(), ring.FreeSpace(), kTotal - written}));
            if (count == 0) {
                std::this_thread::yield();
                continue;
            }
            for (uint32_t i = 0; i < count; ++i)
                block[i] = written + i >= kEdge ? 200 : 0;
            ring.Write(count, block.data());
            written += count;
        }
    });

    bool started = false;
    bool finished = false;
    // The round limit turns a search that never ends into a failed check instead of a hang.
    for (int round = 0; round < 10000000 && !finished; ++round) {
        if (!started)
            started = trigger.Update();
        else
            finished = trigger.Advance();
        if (!finished)
            std::this_thread::yield();
    }
    // Join before the checks: a failing ASSERT returns at once, and destroying a joinable
    // std::thread ends the program.
    stop = true;
    writer.join();
    ASSERT_TRUE(started);
    ASSERT_TRUE(finished);
    EXPECT_EQ(trigger.GetStartPosition(), double(kEdge));
    EXPECT_EQ(trigger.TakeEndPosition(), double(kEdge + 20));
    EXPECT_EQ(reader->LostSamples(), 0u);
    reader->Release();
}

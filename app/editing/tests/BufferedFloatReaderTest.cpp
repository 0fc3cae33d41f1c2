/*
 * Reads a small recording of known samples through BufferedFloatReader, forward, backward and in
 * runs, and checks that no value is lost or repeated where the buffer is refilled. A reader starts
 * at a packed position and HasValue says whether there is anything to read there. Next, Previous
 * and Skip then move it and answer whether a value was reached.
 */
#include "app/editing/BufferedFloatReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/tests/SegmentFixture.h"

namespace {

using namespace Kymar;

// Holds one reference to the recording for its whole life. Tests declare it before their readers,
// so the readers are destroyed before that reference is released.
struct Recording {
    Recording() : data(new KymarMemData(1, 8, 0))
    {
        data->AddRef();
        // Sample i of segment 0 is i, of segment 1 is 1000 + i.
        data->AppendSegment(recording_test::SegmentOf(40, 1, 0, kRecordStart));
        data->AppendSegment(recording_test::SegmentOf(10, 1, 1000, 0));
        data->RebuildSegmentInfo();
    }
    ~Recording() { data->Release(); }
    IKymarData2* Face() const { return static_cast<IKymarData2*>(data); }
    KymarMemData* data;
};

constexpr uint32_t kAutomatic = 0xC0000000;

TEST(BufferedFloatReader, ReadsForwardAcrossRefillsToTheEndTick)
{
    Recording r;
    // -1 and 0xFFFF both read to the end of the 40 samples, while 37 is an exclusive end: 37
    // values from sample 3 in the first two cases, 34 in the last.
    for (const int32_t end : {-1, 0xFFFF, 37}) {
        BufferedFloatReader reader(r.Face(), 0, PackPosition(0, 3), end, kAutomatic, nullptr);
        std::vector<float> values;
        std::vector<int32_t> indexes;
        for (bool more = reader.HasValue(); more; more = reader.Next()) {
            values.push_back(reader.Value());
            indexes.push_back(reader.Index());
        }
        const int32_t last = end == 37 ? 37 : 40;
        ASSERT_EQ(values.size(), static_cast<size_t>(last - 3)) << end;
        for (size_t i = 0; i < values.size(); ++i) {
            EXPECT_FLOAT_EQ(values[i], static_cast<float>(3 + i));
            EXPECT_EQ(indexes[i], static_cast<int32_t>(3 + i));
        }
        EXPECT_FALSE(reader.Next());

        // The same values taken in runs of at most five, across the refills.
        BufferedFloatReader runs(r.Face(), 0, PackPosition(0, 3), end, kAutomatic, nullptr);
        std::vector<float> taken;
        for (bool more = runs.HasValue(); more;) {
            int32_t count = 0;
            const float* run = runs.Run(count);
            // An empty run while more is true would leave the loop without progress, so the test
            // stops here.
            ASSERT_GT(count, 0);
            const int32_t step = count < 5 ? count : 5;
            // The values are copied before Skip, which may refill the buffer that run points into.
            taken.insert(taken.end(), run, run + step);
            more = runs.Skip(step + 100 * (step == count)); // past the run: to its end
        }
        EXPECT_EQ(taken, values) << end;
    }
}

TEST(BufferedFloatReader, ReadsBackwardToTheSegmentStart)
{
    Recording r;
    BufferedFloatReader reader(r.Face(), 0, PackPosition(0, 20), -1, kAutomatic, nullptr);
    ASSERT_TRUE(reader.HasValue());
    std::vector<float> values;
    for (bool more = true; more; more = reader.Previous())
        values.push_back(reader.Value());
    // Samples 20 down to 0, both included, make 21 values.
    ASSERT_EQ(values.size(), 21u);
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_FLOAT_EQ(values[i], static_cast<float>(20 - i));
    // Forward again from the start.
    EXPECT_TRUE(reader.Next());
    EXPECT_FLOAT_EQ(reader.Value(), 1);
}

TEST(BufferedFloatReader, NoBlockOrNoRecordingGivesNoValues)
{
    Recording r;
    BufferedFloatReader missing(r.Face(), 3, PackPosition(1, 0), -1, kAutomatic, nullptr);
    // A reader with nothing to read answers false to every move as well, so callers need no
    // separate check before a loop.
    EXPECT_FALSE(missing.HasValue());
    EXPECT_FALSE(missing.Next());
    EXPECT_FALSE(missing.Previous());
    // A null recording is accepted and behaves like an empty one.
    BufferedFloatReader none(nullptr, 0, 0, -1, kAutomatic, nullptr);
    EXPECT_FALSE(none.HasValue());
    BufferedFloatReader past(r.Face(), 0, PackPosition(7, 0), -1, kAutomatic, nullptr);
    EXPECT_FALSE(past.HasValue());
}

} // namespace

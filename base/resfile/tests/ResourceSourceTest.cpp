/*
 * Checks ResourceSource, which walks a resource fork type by type and also looks up single
 * resources. NextResource, FindFirst, GetResource and SkipType work from one current position, so
 * several tests check where a call leaves the walk. The last test patches single fields of a good
 * fork, or shortens it, and needs each walk to end.
 */
#include "base/resfile/ResourceSource.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/ForkBuilder.h"

namespace {

using forkbuilder::BuildFork;
using forkbuilder::PutBE;
using forkbuilder::SampleResources;

const ResType kVers("vers");
const ResType kPod("PODt");
const ResType kXlnx("Xlnx");

std::string Text(const std::vector<uint8_t>& data)
{
    return {data.begin(), data.end()};
}

std::string Name(const ResourceRecord& record)
{
    return record.name.data();
}

TEST(ResourceSource, WalksEveryResourceTypeByType)
{
    ResourceSource source(BuildFork(SampleResources()));
    ASSERT_TRUE(source.IsValid());
    struct Expected {
        ResType type;
        int16_t id;
        const char* name;
    };
    // Resources come in the order of the map, not sorted by id: 128 is expected before -1.
    const Expected expected[] = {
        {kVers, 1, "Version"}, {kVers, 2, ""}, {kPod, 128, ""}, {kPod, -1, "minus one"}, {kXlnx, 7, ""},
    };
    ResourceRecord record;
    for (const Expected& e : expected) {
        ASSERT_TRUE(source.HasMore());
        ASSERT_TRUE(source.NextResource(record));
        EXPECT_EQ(record.type, e.type);
        EXPECT_EQ(record.id, e.id);
        EXPECT_EQ(Name(record), e.name);
    }
    EXPECT_FALSE(source.HasMore());
    EXPECT_FALSE(source.NextResource(record));
    EXPECT_EQ(record.length(), 0u);

    // Begin starts the walk again.
    ASSERT_TRUE(source.Begin());
    ASSERT_TRUE(source.NextResource(record));
    EXPECT_EQ(record.id, 1);
}

TEST(ResourceSource, FindsResourcesByTypeAndSignedId)
{
    ResourceSource source(BuildFork(SampleResources()));
    ResourceRecord record;
    ASSERT_TRUE(source.FindResource(kPod, -1, record));
    EXPECT_EQ(Text(record.data), "second pod");
    EXPECT_EQ(Name(record), "minus one");

    ASSERT_TRUE(source.FindResource(kVers, 2, record));
    EXPECT_EQ(record.type, kVers);
    EXPECT_EQ(record.id, 2);

    // An empty data block and an empty (but present) name.
    ASSERT_TRUE(source.FindResource(kXlnx, 7, record));
    EXPECT_EQ(record.length(), 0u);
    EXPECT_EQ(Name(record), "");

    // Id 1 exists under vers but not under PODt, so type and id must both match.
    EXPECT_FALSE(source.FindResource(kPod, 1, record));
    EXPECT_FALSE(source.FindResource(ResType("none"), 1, record));
    EXPECT_FALSE(source.HasMore()); // every type was visited once

    ASSERT_TRUE(source.FindFirst(kPod, record));
    EXPECT_EQ(Text(record.data), "first pod");
    // The walk goes on from there.
    ASSERT_TRUE(source.NextResource(record));
    EXPECT_EQ(record.id, -1);
    EXPECT_FALSE(source.FindFirst(ResType("none"), record));
}

TEST(ResourceSource, GetResourceAndSkipTypeWorkOnTheCurrentType)
{
    ResourceSource source(BuildFork(SampleResources()));
    ResourceRecord record;
    // The index counts from 0 within the current type, so 1 gives the second vers resource and 2
    // is past the end.
    ASSERT_TRUE(source.GetResource(1, record));
    EXPECT_EQ(record.id, 2);
    EXPECT_FALSE(source.GetResource(2, record));
    EXPECT_EQ(source.CurrentType(), kVers);

    source.SkipType(kPod); // not the current type: nothing happens
    EXPECT_EQ(source.CurrentType(), kVers);
    source.SkipType(kVers);
    EXPECT_EQ(source.CurrentType(), kPod);
    ASSERT_TRUE(source.NextResource(record));
    EXPECT_EQ(record.id, 128);
}

TEST(ResourceSource, CopyKeepsDataAndWalkState)
{
    ResourceSource source(BuildFork(SampleResources()));
    ResourceRecord record;
    source.NextResource(record);
    // Both sources stand after vers 1 at this point; each must then give id 2, which shows that
    // moving the copy leaves the original's position alone.
    ResourceSource copy(source);
    ASSERT_TRUE(copy.NextResource(record));
    EXPECT_EQ(record.id, 2);
    ASSERT_TRUE(source.NextResource(record));
    EXPECT_EQ(record.id, 2);
}

TEST(ResourceSource, ForksWithoutResources)
{
    ResourceRecord record;

    ResourceSource empty;
    EXPECT_FALSE(empty.IsValid());
    EXPECT_FALSE(empty.Begin());
    EXPECT_FALSE(empty.NextResource(record));
    EXPECT_FALSE(empty.FindFirst(kVers, record));
    EXPECT_FALSE(empty.GetResource(0, record));

    // Number of types 0xFFFF: a valid map with no resources.
    ResourceSource none(BuildFork({}));
    // The map stores the number of types less one, which is how zero becomes 0xFFFF; that must not
    // be read as 65536 types.
    EXPECT_TRUE(none.IsValid());
    EXPECT_FALSE(none.HasMore());
    EXPECT_FALSE(none.FindFirst(kVers, record));
}

// Each case damages one offset or length of the sample fork.
TEST(ResourceSource, DamagedForksNeverReadOutsideTheData)
{
    const std::vector<uint8_t> good = BuildFork(SampleResources());
    // The map offset is the big-endian number in bytes 4 to 7. Only the top byte is widened first,
    // since 0xFF shifted by 24 overflows an int while 0xFF shifted by 16 fits.
    uint32_t map = (uint32_t{good[4]} << 24) | (good[5] << 16) | (good[6] << 8) | good[7];
    // The map's fixed part takes 30 bytes with the type count at 28, then come three type entries
    // of 8 bytes each, so the reference list starts at map + 54.
    size_t firstReference = map + 30 + 8 * 3;
    size_t firstData = 256;

    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        int width;
        bool valid;     // the map itself is still readable
        bool yieldsNone; // else the walk runs into other entries but ends
    };
    // Counts are stored less one, so 0x1000 claims 4097 types and 0xFFFE claims 65535 resources.
    // The name offset uses 0xFFF0 because 0xFFFF is the format's mark for no name.
    const Case cases[] = {
        {"map offset past the end", 4, 0xFFFFFFF0, 4, false, true},
        {"map header cut off", 4, static_cast<uint32_t>(good.size() - 20), 4, false, true},
        {"type list past the end", map + 24, 0xFFF0, 2, true, true},
        {"more types than entries", map + 28, 0x1000, 2, true, false},
        {"reference list past the end", map + 30 + 6, 0xFFF0, 2, true, true},
        {"more resources than entries", map + 30 + 4, 0xFFFE, 2, true, false},
        {"name offset past the end", firstReference + 2, 0xFFF0, 2, true, true},
        {"data offset past the end", firstReference + 5, 0xFFFFFF, 3, true, true},
        {"data length past the end", firstData, 0x7FFFFFFF, 4, true, true},
        {"data area past the end", 0, 0xFFFFFFFF, 4, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        PutBE(bad, c.at, c.value, c.width);
        ResourceSource source(bad);
        EXPECT_EQ(source.IsValid(), c.valid);
        ResourceRecord record;
        int count = 0;
        // The cap turns a walk that never ends into a failed check instead of a hanging test.
        while (count < 100000 && source.NextResource(record))
            ++count;
        EXPECT_LT(count, 100000);
        // Several of these cases damage only the first resource, yet the count must be 0: the walk
        // ends at a bad entry and does not go on to the next.
        if (c.yieldsNone) {
            EXPECT_EQ(count, 0);
        }
        // The results are ignored because damage elsewhere may leave these resources readable; the
        // calls only have to return.
        source.FindResource(kPod, -1, record);
        source.GetResource(0, record);
    }

    // A fork cut at every length is read without a fault.
    for (size_t length = 0; length < good.size(); ++length) {
        ResourceSource source(good.data(), length);
        ResourceRecord record;
        while (source.NextResource(record)) {
        }
        source.FindResource(kXlnx, 7, record);
    }
}

} // namespace

/*
 * Checks version decoding from packed values and resource bytes: the composed string, the number,
 * the individual fields and the two texts. Resource bytes come from the fork builder's VersData,
 * so a test can spoil a chosen byte before decoding.
 */
#include "base/resfile/MacVers.h"

#include <gtest/gtest.h>

#include "base/resfile/ResourceSource.h"
#include "platform/testing/ForkBuilder.h"

namespace {

using forkbuilder::VersData;

TEST(MacVers, VersionTextsFollowStageAndNonReleaseNumber)
{
    struct Case {
        uint32_t packed;
        const char* text;
        int number;
    };
    const Case cases[] = {
        {0x05128000, "5.1.2", 512},    // release without a non-release number
        {0x05006003, "5.0b3", 500},    // beta 3
        {0x05006081, "5.0fc1", 500},   // beta, top bit set: final candidate
        {0x05006080, "5.0fc", 500},    // final candidate 0
        {0x05104002, "5.1a2", 510},    // alpha
        {0x05002010, "5.0d16", 500},   // development, N in decimal
        {0x05108001, "5.1r1", 510},    // release with a number
        {0x10230000, "10.2.3", 1023},  // two BCD digits
        {0x00000000, "0.0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MacVers version(c.packed);
        // This compares characters, while the EXPECT_EQ on two strings further down compares
        // pointers and so shows that the second call returns the same buffer.
        EXPECT_STREQ(version.GetVersionString(), c.text);
        EXPECT_EQ(version.GetNumber(), c.number);
        // Composed once and kept.
        EXPECT_EQ(version.GetVersionString(), version.GetVersionString());
    }
}

TEST(MacVers, PackedValueFillsTheFieldsInOrder)
{
    // Each hex digit differs, so a swapped byte or nibble would show up in some field.
    MacVers version(0x01234567u);
    EXPECT_EQ(version.GetMajor(), 1);
    EXPECT_EQ(version.GetMinorBugFix(), 0x23);
    EXPECT_EQ(version.GetMinor(), 2);
    EXPECT_EQ(version.GetBugFix(), 3);
    EXPECT_EQ(version.GetStage(), 0x45u);
    EXPECT_EQ(version.GetNonRelease(), 0x67);
    EXPECT_EQ(version.GetRegion(), 0);
    EXPECT_EQ(version.GetMinorNumber(), 23);
    // Major 0x01 and minor number 23 give 0 * 1000 + 1 * 100 + 23.
    EXPECT_EQ(version.GetNumber(), 123);
    EXPECT_STREQ(version.GetShortText(), "");
    EXPECT_STREQ(version.GetLongText(), "");
}

TEST(MacVers, ReadsTheVersResource)
{
    // The region's two bytes differ to show that the high byte comes first; the carriage returns
    // must come out as newlines.
    std::vector<uint8_t> data = VersData(0x05, 0x00, 0x60, 0x81, "5.0fc1", "Kymar\r5.0fc1\r", 0x0102);
    ResourceRecord record;
    record.data = data;
    MacVers version(record);
    EXPECT_STREQ(version.GetVersionString(), "5.0fc1");
    EXPECT_EQ(version.GetRegion(), 0x0102);
    EXPECT_STREQ(version.GetShortText(), "5.0fc1");
    EXPECT_STREQ(version.GetLongText(), "Kymar\n5.0fc1\n");

    MacVers copy;
    // Copied after the string was composed, so the cached string travels with the copy.
    copy.CopyFrom(version);
    EXPECT_STREQ(copy.GetLongText(), "Kymar\n5.0fc1\n");
    EXPECT_STREQ(copy.GetVersionString(), "5.0fc1");
}

TEST(MacVers, ShortOrMissingResourcesGiveWhatTheyHold)
{
    MacVers null(nullptr, 0);
    EXPECT_STREQ(null.GetVersionString(), "0.0");
    EXPECT_STREQ(null.GetShortText(), "");

    // Text lengths that claim more than the resource holds are cut to what it holds.
    std::vector<uint8_t> data = VersData(0x05, 0x10, 0x80, 0, "5.1", "long text");
    // Byte 6 is the short text's count. Claiming 200 makes the short text take everything after
    // the 7 bytes up to and including the count, which leaves no long text.
    data[6] = 200;
    MacVers cut(data.data(), data.size());
    EXPECT_STREQ(cut.GetVersionString(), "5.1");
    EXPECT_EQ(std::string(cut.GetShortText()).size(), data.size() - 7);
    EXPECT_STREQ(cut.GetLongText(), "");

    // Tries every prefix, from nothing through lengths below the 4-byte fixed part to the whole
    // resource. It sets no expectations on the result; decoding just has to complete.
    for (size_t length = 0; length <= data.size(); ++length) {
        MacVers partial(data.data(), length);
        partial.GetVersionString();
    }
}

} // namespace

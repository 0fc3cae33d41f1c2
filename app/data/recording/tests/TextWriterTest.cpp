/*
 * Exports small recordings as tab-separated text and checks the lines, the row count and the size
 * estimate. Each test builds segments whose sample values reveal their tick and channel, appends
 * them, and calls RebuildSegmentInfo before anything is read. WriteAll then runs a writer over a
 * range of packed positions and splits its output into lines, which Fields cuts at the tabs.
 * Expected values go through the same formatter as the export, so the tests pin which sample lands
 * in which column and not the formatter's digits. The last two tests leave the writer aside and
 * ask the recording itself for names, position times and unit conversions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/data/comments/IKymarComment.h"
#include "app/data/comments/tests/CommentFixture.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/tests/SegmentFixture.h"
#include "app/data/segments/KymarDataTextWriter.h"
#include "app/data/units/UnitConversion.h"
#include "base/text/MemStreamBuf.h"
#include "framework/interfaces/AutoKelString.h"

namespace {

using namespace Kymar;
using namespace Kymar::recording_test;

// Both flags are set for comments that should reach the text; a comment with only the persistent
// flag is left out of it.
constexpr uint32_t kShown = kCommentShownInText | kCommentPersistent;
constexpr uint32_t kAllChannels = 0x7;

// Holds one reference to the recording for the scope of a test. The arrow reaches the recording's
// methods, while data is passed where a plain pointer is wanted.
struct TextWriterRecording {
    explicit TextWriterRecording(int32_t channels) : data(new KymarMemData(channels, 128, 0)) { data->AddRef(); }
    ~TextWriterRecording() { data->Release(); }
    KymarMemData* operator->() const { return data; }
    KymarMemData* data;
};

// Builds a conversion with a straight-line scale, no offset and no unit prefix. It has to be
// marked active, since the export writes its unit headers only when a conversion is on.
UnitConvHandle Converted(double scale, const char16_t* units)
{
    UnitConvertInfo info;
    info.SetUserLine(scale, 0);
    info.SetUserUnits(BaseUnitsScaleInfo::kNoPrefixIndex, Kel::String(units), false);
    info.user.active = 1;
    UnitConvHandle handle;
    UnitConvert::AssignInfo(handle, info);
    return handle;
}

// Takes over the caller's reference: the text goes into the result first, then the string is
// released. Pass each returned string here once and don't use the pointer afterwards.
Kel::String Text(IAutoKelString* text)
{
    Kel::String result(text);
    if (text)
        text->Release();
    return result;
}

// Formats a raw sample with the default conversion and the export's default format, which is what
// a channel without a conversion of its own should show.
std::u16string FormatRaw(double raw)
{
    return std::u16string(
        UnitConvert::Conversion::Default()->Info().FormatValue(TextExportSettings::kDefaultValueFormat, raw).View());
}

// The whole output, the same text split into lines without their line ends, and the two forecasts
// the writer made.
struct Written {
    std::u16string text;
    std::vector<std::u16string> lines;
    int64_t estimate = 0;
    int32_t rows = 0;
};

// Writes the range from start up to but not including end: ticks 2 to 7 at step 1 give the five
// rows 2, 3, 4, 5 and 6.
Written WriteAll(KymarMemData* data, uint32_t start, uint32_t end, const TextExportSettings& settings,
                 uint32_t timeFlags = ClockTime::kFromRecordStart)
{
    KymarDataTextWriter writer(data, start, end, settings, timeFlags);
    Written out;
    // Estimate and row count are taken before the first line is written, so they are forecasts and
    // can't profit from the writing.
    out.estimate = writer.EstimateSize();
    out.rows = writer.RowCount();
    Kel::OStringStream stream;
    // The guard ends the loop after 100000 lines, so a writer that never reports its end fails a
    // check instead of hanging the test.
    for (int guard = 0; guard < 100000 && writer.WriteNextLine(stream); ++guard) {
    }
    out.text = std::u16string(stream.str().View());
    for (size_t at = 0; at < out.text.size();) {
        // Here end is an offset into the text and hides the parameter. A last line without a line
        // end is kept as it is, while text that ends in one gives no extra empty line.
        const size_t end = out.text.find(u"\r\n", at);
        if (end == std::u16string::npos) {
            out.lines.push_back(out.text.substr(at));
            break;
        }
        out.lines.push_back(out.text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

// Splits at tabs and keeps empty fields, so a line with n tabs gives n + 1 fields. That lets the
// tests see the empty column of a channel that has no name or no data.
std::vector<std::u16string> Fields(const std::u16string& line)
{
    std::vector<std::u16string> fields;
    size_t at = 0;
    for (size_t tab; (tab = line.find(u'\t', at)) != std::u16string::npos; at = tab + 1)
        fields.push_back(line.substr(at, tab - at));
    fields.push_back(line.substr(at));
    return fields;
}

class TextWriterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UnitConvert::InstallUnitsLibrary(); }
    comment_test::TestFramework& fw = comment_test::TestFramework::Get();
};

// Channel 0 holds the tick number and channel 1 holds 100 more, so the row for tick 2 must read 2
// and 102.
TEST_F(TextWriterTest, RangeInsideOneSegmentWritesHeadersOnceThenOneRowPerTick)
{
    TextWriterRecording r(2);
    r->AppendSegment(SegmentOf(10, 2, 0, kRecordStart));
    r->RebuildSegmentInfo();
    r->SetChannelName(0, Kel::String(u"Flow").Interface(), nullptr);
    TextExportSettings settings;
    settings.channelMask = 0x3;
    const Written out = WriteAll(r.data, PackPosition(0, 2), PackPosition(0, 7), settings);

    // Five header lines, then one row for each of the ticks 2 to 6.
    ASSERT_EQ(out.lines.size(), 5u + 5u);
    EXPECT_EQ(out.lines[0], u"Interval=\t0.001 s");
    // Only the label and the number of fields are checked, not the date and time values.
    EXPECT_EQ(out.lines[1].rfind(u"ExcelDateTime=\t", 0), 0u);
    EXPECT_EQ(Fields(out.lines[1]).size(), 3u);
    EXPECT_EQ(out.lines[2], u"TimeFormat=\tTime from record start");
    // The second channel has no name, yet its column stays: the line ends in a tab.
    EXPECT_EQ(out.lines[3], u"ChannelTitle=\tFlow\t");
    // No conversion is on: the header ends with the ranges in base units.
    EXPECT_EQ(out.lines[4], u"Range=\t10.000 V\t10.000 V");
    for (int row = 0; row < 5; ++row) {
        const std::vector<std::u16string> fields = Fields(out.lines[5 + row]);
        ASSERT_EQ(fields.size(), 3u) << row;
        EXPECT_EQ(fields[1], FormatRaw(2 + row));
        EXPECT_EQ(fields[2], FormatRaw(102 + row));
    }
    // Times count from the record start and not from the start of the range: tick 2 at 0.001 s per
    // tick is 0.002.
    EXPECT_EQ(Fields(out.lines[5])[0], u"0.002");
    EXPECT_EQ(Fields(out.lines[9])[0], u"0.006");
    EXPECT_EQ(out.rows, 5);
    EXPECT_EQ(out.text.substr(out.text.size() - 2), u"\r\n");
}

// Uses step 2 over three segments, of which the first and the last start a record.
TEST_F(TextWriterTest, StepsAndRecordStartsDecideRowsAndHeaders)
{
    TextWriterRecording r(1);
    r->AppendSegment(SegmentOf(6, 1, 0, kRecordStart));
    r->AppendSegment(SegmentOf(4, 1, 50, 0));
    r->AppendSegment(SegmentOf(5, 1, 200, kRecordStart));
    r->RebuildSegmentInfo();
    TextExportSettings settings;
    settings.channelMask = 1;
    settings.step = 2;
    const Written out = WriteAll(r.data, PackPosition(0, 0), PackPosition(2, 5), settings);

    std::vector<std::u16string> firstFields;
    int headers = 0;
    for (const std::u16string& line : out.lines) {
        // Header lines hold an equals sign and rows don't, which tells the two apart. With one
        // channel selected, field 0 of a row is the time and field 1 the value.
        if (line.rfind(u"Interval=", 0) == 0)
            ++headers;
        else if (line.find(u'=') == std::u16string::npos)
            firstFields.push_back(Fields(line)[1]);
    }
    // The second segment continues the first record: no headers before it.
    EXPECT_EQ(headers, 2);
    // Six ticks give three rows, four give two, and five give three because a started pair still
    // counts: eight in all.
    const std::vector<std::u16string> expected{FormatRaw(0),  FormatRaw(2),  FormatRaw(4),   FormatRaw(50),
                                               FormatRaw(52), FormatRaw(200), FormatRaw(202), FormatRaw(204)};
    EXPECT_EQ(firstFields, expected);
    EXPECT_EQ(out.rows, 8);
    // The headers of the second record come right before its first row.
    const auto second = std::find(out.lines.begin() + 1, out.lines.end(), u"Interval=\t0.001 s");
    ASSERT_NE(second, out.lines.end()) << std::string(out.text.begin(), out.text.end());
    EXPECT_EQ(Fields(*(second + 5))[1], FormatRaw(200));

    TextWriterRecording ten(1);
    ten->AppendSegment(SegmentOf(10, 1, 0, kRecordStart));
    ten->RebuildSegmentInfo();
    // Ten ticks divide evenly by the step, so there must be no sixth row.
    EXPECT_EQ(KymarDataTextWriter(ten.data, PackPosition(0, 0), PackPosition(0, 10), settings, 1).RowCount(), 5);
}

// A comment on channel -1 belongs to all channels and is marked with a star. Others carry the
// place of their channel among the selected ones, counted from 1, and not the channel's own index.
TEST_F(TextWriterTest, CommentsOfAllOrSelectedChannelsFollowTheirRow)
{
    TextWriterRecording r(4);
    r->AppendSegment(SegmentOf(8, 4, 0, kRecordStart));
    r->RebuildSegmentInfo();
    r->AddComment(Kel::String(u"everywhere"), -1, PackPosition(0, 3), 0, kShown);
    r->AddComment(Kel::String(u"third"), 3, PackPosition(0, 5), 0, kShown);
    // This one and the next two must not appear: channel 1 isn't selected, the next lacks the text
    // flag, and the last sits at tick 7, where the range has already ended.
    r->AddComment(Kel::String(u"unselected"), 1, PackPosition(0, 5), 0, kShown);
    r->AddComment(Kel::String(u"not for text"), 0, PackPosition(0, 6), 0, kCommentPersistent);
    r->AddComment(Kel::String(u"outside"), -1, PackPosition(0, 7), 0, kShown);
    TextExportSettings settings;
    settings.channelMask = 0xD;  // channels 0, 2 and 3: channel 3 is the third selected
    settings.headers = false;
    const Written out = WriteAll(r.data, PackPosition(0, 2), PackPosition(0, 7), settings);

    ASSERT_EQ(out.lines.size(), 5u);
    const std::u16string values3 = FormatRaw(3) + u"\t" + FormatRaw(203) + u"\t" + FormatRaw(303);
    EXPECT_EQ(out.lines[1], u"0.003\t" + values3 + u"\t#* everywhere ");
    EXPECT_EQ(Fields(out.lines[3]).back(), u"#3 third ");
    // These are ticks 2, 4 and 6. Tick 6 has a comment on a selected channel, so only the missing
    // flag keeps it out.
    for (size_t i : {0u, 2u, 4u})
        EXPECT_EQ(out.lines[i].find(u'#'), std::u16string::npos) << i;

    // Rows of two ticks gather the comments of both; without the time column a row starts
    // with its first value.
    settings.step = 2;
    settings.timeColumn = false;
    // Channel 3 is now the only one selected, so its comment changes from number 3 to number 1.
    settings.channelMask = 0x8;
    const Written paired = WriteAll(r.data, PackPosition(0, 2), PackPosition(0, 7), settings);
    // The rows start at ticks 2, 4 and 6. The comment at tick 3 falls into the first and the one
    // at tick 5 into the second.
    ASSERT_EQ(paired.lines.size(), 3u);
    EXPECT_EQ(paired.lines[0], FormatRaw(302) + u"\t#* everywhere ");
    EXPECT_EQ(paired.lines[1], FormatRaw(304) + u"\t#1 third ");
}

// Mixes a channel with a conversion, one without a block and a plain one, to show how each fills
// its column.
TEST_F(TextWriterTest, ChannelsWithoutDataAndConvertedChannels)
{
    TextWriterRecording r(3);
    AllChanRef segment = SegmentOf(4, 3, 0, kRecordStart);
    // An empty reference stands for a channel without data in this segment. Its column must stay,
    // empty, or the later channels would shift to the left.
    segment->Slot(1) = BlockRepRef();
    segment->At(0)->m_rawUnits = Converted(100, u"mmHg");
    r->AppendSegment(segment);
    r->RebuildSegmentInfo();
    TextExportSettings settings;
    settings.channelMask = kAllChannels;
    const Written out = WriteAll(r.data, PackPosition(0, 0), PackPosition(0, 2), settings);

    // Once a selected channel has a conversion, three headers join the usual five: unit name, top
    // value and bottom value.
    ASSERT_EQ(out.lines.size(), 8u + 2u);
    const UnitConvertInfo& converted = UnitConvert::Of(segment->At(0)->m_rawUnits).Info();
    EXPECT_EQ(out.lines[4], u"Range=\t10.000 V\t\t10.000 V");
    // A star marks a channel that has data but no conversion; the channel without data has an
    // empty field instead.
    EXPECT_EQ(out.lines[5], u"UnitName=\tmmHg\t\t*");
    // The top and bottom values are the raw counts 32000 and -32000 put through the channel's
    // conversion.
    EXPECT_EQ(out.lines[6], u"TopValue=\t" + std::u16string(converted.FormatValue(8, 32000).View()) + u"\t\t*");
    EXPECT_EQ(out.lines[7], u"BottomValue=\t" + std::u16string(converted.FormatValue(8, -32000).View()) + u"\t\t*");
    const std::vector<std::u16string> row = Fields(out.lines[9]);
    ASSERT_EQ(row.size(), 4u);
    EXPECT_EQ(row[1], std::u16string(converted.FormatValue(8, 1).View()));
    EXPECT_EQ(row[2], u"");
    EXPECT_EQ(row[3], FormatRaw(201));
}

// The estimate is an upper bound: it may be too large but never smaller than the text. The
// recording gathers what makes lines long, such as late start times, values out of range, and long
// names and comments.
TEST_F(TextWriterTest, EstimateIsNeverBelowTheTextWritten)
{
    TextWriterRecording r(3);
    r->AppendSegment(SegmentOf(30, 3, 0, kRecordStart, 0.0005, 1e9));
    // Samples at the count limits are written as the out-of-range text.
    AllChanRef limits = SegmentOf(6, 3, 0, 0, 0.0005, 1e9);
    for (size_t c = 0; c < 3; ++c) {
        auto* rep = new BlockRep();
        // Six samples, to match the length of the segment whose blocks are replaced here.
        rep->m_rawBlock = BlockOf({32767, -32768, 32767, 0, -32768, 32767});
        rep->m_streamer = BlockStreamerRef(new BlockStreamer());
        limits->Slot(c) = BlockRepRef(rep);
    }
    r->AppendSegment(limits);
    r->AppendSegment(SegmentOf(17, 3, 500, kRecordStart, 0.01, 2e9));
    r->AppendSegment(SegmentOf(3, 3, 7, 0, 0.01, 2e9));
    r->RebuildSegmentInfo();
    // A name of 300 characters and a comment of 400 make sure the estimate counts their real
    // lengths and doesn't rest on a fixed allowance.
    r->SetChannelName(2, Kel::String(std::u16string(300, u'n').c_str()).Interface(), nullptr);
    r->AddComment(Kel::String(std::u16string(400, u'c').c_str()), -1, PackPosition(0, 4), 0, kShown);
    r->AddComment(Kel::String(u"short"), 2, PackPosition(2, 1), 0, kShown);

    struct Case {
        uint32_t start;
        uint32_t end;
        int32_t step;
        uint32_t mask;
        bool headers;
        bool timeColumn;
        bool alwaysSeconds;
        uint32_t timeFlags;
    };
    // The ranges cover the whole recording, starts and ends inside segments, a start on the last
    // tick of a segment (29 of 30), a segment alone, no selected channels, and a range of no ticks
    // at all.
    const Case cases[] = {
        {PackPosition(0, 0), PackPosition(3, 3), 1, kAllChannels, true, true, false, 1},
        {PackPosition(0, 3), PackPosition(2, 9), 3, 0x5, true, true, true, 1},
        {PackPosition(0, 0), PackPosition(1, 6), 1, 0x2, true, true, false, ClockTime::kTimeOfDay},
        {PackPosition(0, 29), PackPosition(3, 1), 7, kAllChannels, true, false, false, 1},
        {PackPosition(2, 0), PackPosition(2, 17), 2, 0, true, true, false, ClockTime::kPlainSeconds},
        {PackPosition(0, 0), PackPosition(3, 3), 4, kAllChannels, false, true, true, ClockTime::kTimeOfDay},
        {PackPosition(1, 0), PackPosition(1, 6), 1, kAllChannels, false, false, false, 1},
        {PackPosition(0, 5), PackPosition(0, 5), 1, kAllChannels, true, true, false, 1},
    };
    for (const Case& c : cases) {
        for (bool clip : {false, true}) {
            TextExportSettings settings;
            settings.channelMask = c.mask;
            settings.step = c.step;
            settings.headers = c.headers;
            settings.timeColumn = c.timeColumn;
            settings.alwaysSeconds = c.alwaysSeconds;
            settings.clipOutOfRange = clip;
            const Written out = WriteAll(r.data, c.start, c.end, settings, c.timeFlags);
            // Both sides count UTF-16 units, not bytes.
            EXPECT_GE(out.estimate, static_cast<int64_t>(out.text.size()))
                << std::hex << c.start << "-" << c.end << " step " << c.step << " clip " << clip;
        }
    }
    // The out-of-range text is what the limits segment writes without clipping.
    TextExportSettings settings;
    // Confirms that the cases above did meet the long text: tick 0 of segment 1 holds 32767 on
    // channel 0.
    settings.channelMask = 1;
    settings.headers = false;
    const Written out = WriteAll(r.data, PackPosition(1, 0), PackPosition(1, 1), settings);
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(Fields(out.lines[0])[1], u"Out of range");
}

TEST_F(TextWriterTest, ChannelNamesAndPositionTimes)
{
    TextWriterRecording r(3);
    r->AppendSegment(SegmentOf(100, 1, 0, kRecordStart, 0.01, 1e9));
    r->RebuildSegmentInfo();
    r->SetChannelName(1, Kel::String(u"Pressure").Interface(), nullptr);
    struct NameCase {
        int32_t channel;
        HRESULT result;
        const char16_t* name;
    };
    // An unnamed channel of the recording succeeds with an empty name. Index 5 lies past the three
    // channels, so the call fails but still offers a name counted from 1; index 1000 fails with an
    // empty one. A string comes back each time and has to be released.
    for (const NameCase& c : {NameCase{1, S_OK, u"Pressure"}, NameCase{0, S_OK, u""},
                              NameCase{5, E_FAIL, u"Channel 6"}, NameCase{1000, E_FAIL, u""}}) {
        IAutoKelString* name = nullptr;
        EXPECT_EQ(r->GetChannelName(c.channel, &name), c.result) << c.channel;
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(Text(name), Kel::String(c.name)) << c.channel;
    }

    IAutoKelString* text = nullptr;
    // Tick 50 at 0.01 s per tick is half a second after the record start.
    ASSERT_EQ(r->FormatPositionTimeText(PackPosition(0, 50), 0, ClockTime::kFromRecordStart, &text), S_OK);
    EXPECT_EQ(Text(text), Kel::String(u"0.5"));
    ASSERT_EQ(r->FormatPositionTimeText(PackPosition(0, 50), 0x800000, ClockTime::kTimeOfDay, &text), S_OK);
    const Kel::String dateAndTime = Text(text);
    ASSERT_EQ(r->FormatPositionTimeText(PackPosition(0, 50), 0xC00000, ClockTime::kTimeOfDay, &text), S_OK);
    const Kel::String dateOnly = Text(text);
    EXPECT_GT(dateAndTime.Length(), dateOnly.Length());
    // The date alone must be the beginning of the text with date and time. Comparing the two
    // avoids spelling out a date here.
    EXPECT_EQ(std::u16string(dateAndTime.View()).rfind(dateOnly.View(), 0), 0u);
    // The first flag fails even at a valid position. The other two fail because the recording has
    // one segment and the position names segment 4.
    for (uint32_t flags : {0x1000000u, 0u, 0x800000u}) {
        const uint32_t position = flags == 0x1000000u ? PackPosition(0, 1) : PackPosition(4, 0);
        // A pointer that isn't null and points at nothing, so the check below proves that a failed
        // call clears it.
        text = reinterpret_cast<IAutoKelString*>(1);
        EXPECT_EQ(r->FormatPositionTimeText(position, flags, 1, &text), E_FAIL) << flags;
        EXPECT_EQ(text, nullptr);
    }
    // A clock mode the clock does not know gives no time, rather than an unset one.
    ClockTime unknown;
    unknown.modeWord = 6;
    EXPECT_FALSE(r->FormatPositionTime(PackPosition(0, 50), unknown));
    unknown.modeWord = ClockTime::kPlainSeconds;
    EXPECT_TRUE(r->FormatPositionTime(PackPosition(0, 50), unknown));
}

TEST_F(TextWriterTest, UnitsConversionsForExtensions)
{
    TextWriterRecording r(1);
    BaseUnitsScaleInfo base;
    base.SetRange(0);
    Kel::COMPtr<IUnitsConversion> made;
    ASSERT_EQ(r->CreateUnitsConversion(&base, Kel::String(u"V").Interface(), nullptr, nullptr, made.ClearForOutput()),
              S_OK);
    IAutoKelString* value = nullptr;
    // Raw 8000 reads as 125.0 V in this range.
    ASSERT_EQ(made->FormatValueWithUnits(UnitsFlags::kPrefixed, 8000, &value), S_OK);
    EXPECT_EQ(Text(value), Kel::String(u"125.0 V"));
    EXPECT_EQ(r->CreateUnitsConversion(nullptr, nullptr, nullptr, nullptr, made.ClearForOutput()), E_INVALIDARG);
    // The variable held the first conversion before, so null shows that a refused call leaves no
    // old object behind.
    EXPECT_EQ(made.get(), nullptr);
}

} // namespace

/*
 * Exports a small recording as text and checks the rows written, the options offered and what is
 * left on disk when the export fails. Two replaceable hooks steer it: the selection source says
 * which rows and channels are chosen, and the options asker stands where the dialog would be and
 * may change the options or cancel. Both hooks and the remembered options outlive a single test,
 * so the fixture resets them. Counting the files in the test folder shows whether a temporary file
 * was left over. The last test calls the character conversion directly, without a document.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/documents/recording/TextExport.h"
#include "app/documents/recording/tests/RecordingDocumentFixture.h"
#include "platform/resource/Resource.h"

namespace recording_test {
namespace {

// Reads in binary mode so that line ends arrive as they were written. A file that can't be opened
// gives an empty string, the same as an empty file.
std::string Contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces what the file held; the stream is a temporary, so the file is closed again when the
// statement ends.
void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Counts the entries directly in the folder, subfolders included but not their contents. The
// source recording counts as one.
size_t FilesIn(const fs::path& folder)
{
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

std::string Loaded(UINT id) { return Kel::String(resource::LoadText(resource::ProgramModule(), id)).NarrowText(); }

class TextExportTest : public RecordingDocumentTest {
protected:
    void SetUp() override
    {
        RecordingDocumentTest::SetUp();
        // An export stores its chosen options here for the next one, so without this reset a test
        // would start from the step or headers of the test before it.
        RememberedTextExportOptions() = TextExportOptions();
        SetTextOptionsAsker(nullptr);
        SetSelectionSource(nullptr);
    }
    void TearDown() override
    {
        // The askers set by the tests hold references to local variables of the test body, which
        // are gone by now, so they must not stay installed.
        SetTextOptionsAsker(nullptr);
        SetSelectionSource(nullptr);
        RecordingDocumentTest::TearDown();
    }

    // A document of one record of two named channels.
    std::unique_ptr<DKymarDocument> Recording(const std::u16string& firstName = u"Left")
    {
        const fs::path file = PathOf("source.kelkym");
        SaveRecording(file, {SegmentOf(40, 2, 0, kRecordStart)}, {firstName, u"Right"});
        return OpenDocument(file);
    }

    // Runs the export and gives the message of a failure it throws.
    static HRESULT Export(DKymarDocument& document, const fs::path& path, bool selection, std::string* failure)
    {
        try {
            return document.SaveAsText(PathText(path), selection, false);
        } catch (const Kel::XCompleteExceptionDescription& error) {
            if (failure)
                *failure = error.Message().NarrowText();
            return E_FAIL;
        }
    }
};

TEST_F(TextExportTest, NothingToWriteFailsWithItsMessageBeforeAnyFileOrQuestion)
{
    auto document = Recording();
    int asked = 0;
    // Counts the call and then accepts, so a question asked too early shows up as a count above
    // zero.
    SetTextOptionsAsker([&](const Kel::String&, uint32_t, uint32_t, TextExportOptions&) { return ++asked, true; });
    struct Case {
        const char* name;
        bool selection;
        SelectionSource source;
    };
    // The end row is not part of a selection, so 5 to 5 holds no rows even though its mask 3 names
    // both channels. The second case installs no source at all.
    const Case cases[] = {
        {"empty selection", true,
         [](DKymarDocument&, DocumentSelection& s) { return s = {5, 5, 3}, true; }},
        {"no selection at all", true, nullptr},
    };
    const fs::path target = PathOf("out.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetSelectionSource(c.source);
        std::string failure;
        EXPECT_EQ(Export(*document, target, c.selection, &failure), E_FAIL);
        EXPECT_EQ(failure, Loaded(kIdsNoDataToWrite));
        EXPECT_FALSE(fs::exists(target));
    }
    EXPECT_EQ(asked, 0);
    // The one file is the source recording.
    EXPECT_EQ(FilesIn(m_folder.Path()), 1u);
}

TEST_F(TextExportTest, ChosenOptionsAreOfferedAgainButValueFormatAndChannelsStartFresh)
{
    auto document = Recording();
    std::vector<TextExportOptions> offered;
    SetTextOptionsAsker([&](const Kel::String&, uint32_t, uint32_t, TextExportOptions& options) {
        // Copied before the changes below, so the list holds what was offered and not what was
        // chosen.
        offered.push_back(options);
        options.settings.step = 10;
        options.settings.headers = false;
        options.settings.timeColumn = false;
        options.settings.valueFormat = 99;
        options.settings.channelMask = 0x1;
        return true;
    });
    const fs::path target = PathOf("out.txt");
    ASSERT_EQ(Export(*document, target, false, nullptr), S_OK);
    ASSERT_EQ(Export(*document, target, false, nullptr), S_OK);

    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0].settings.step, 1);
    EXPECT_EQ(offered[1].settings.step, 10);
    EXPECT_FALSE(offered[1].settings.headers);
    EXPECT_FALSE(offered[1].settings.timeColumn);
    // The 99 and the mask 0x1 chosen the first time are dropped: the format is the default again
    // and the mask covers both channels, 0x3.
    EXPECT_EQ(offered[1].settings.valueFormat, TextExportSettings::kDefaultValueFormat);
    EXPECT_EQ(offered[1].settings.channelMask, 0x3u);

    // Every tenth of 40 rows, one column, no header.
    const std::string text = Contents(target);
    // Rows 0, 10, 20 and 30 give four line ends. The second export replaced the first one's text;
    // appending would have given eight.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
    EXPECT_EQ(text.find("Left"), std::string::npos);
    EXPECT_EQ(FilesIn(m_folder.Path()), 2u);
}

TEST_F(TextExportTest, SelectionLimitsRowsAndChannels)
{
    auto document = Recording();
    uint32_t askedStart = 0;
    uint32_t askedEnd = 0;
    TextExportOptions seen;
    // Rows 10 to 14 of one channel: the end row 15 is left out, which is why five lines are
    // expected below.
    SetSelectionSource([](DKymarDocument&, DocumentSelection& s) { return s = {10, 15, 0x2}, true; });
    SetTextOptionsAsker([&](const Kel::String&, uint32_t start, uint32_t end, TextExportOptions& options) {
        askedStart = start;
        askedEnd = end;
        seen = options;
        // Without the header, each line end counted below belongs to a data row.
        options.settings.headers = false;
        return true;
    });
    const fs::path target = PathOf("out.txt");
    ASSERT_EQ(Export(*document, target, true, nullptr), S_OK);
    EXPECT_EQ(askedStart, 10u);
    EXPECT_EQ(askedEnd, 15u);
    EXPECT_EQ(seen.settings.channelMask, 0x2u);
    const std::string text = Contents(target);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
}

TEST_F(TextExportTest, CancelledOrUnwritableExportKeepsThePreviousFile)
{
    const fs::path target = PathOf("out.txt");
    Write(target, "previous");
    {
        SCOPED_TRACE("options dialog cancelled");
        auto document = Recording();
        SetTextOptionsAsker([](const Kel::String&, uint32_t, uint32_t, TextExportOptions& options) {
            // Changed before cancelling, to show that options of a cancelled export are not
            // remembered: the step stays at the 1 that SetUp restored.
            options.settings.step = 7;
            return false;
        });
        EXPECT_EQ(Export(*document, target, false, nullptr), E_ABORT);
        EXPECT_EQ(Contents(target), "previous");
        EXPECT_EQ(RememberedTextExportOptions().settings.step, 1);
    }
    {
        SCOPED_TRACE("channel name without an 8-bit form");
        // With no asker the export goes ahead without a question, so this case gets as far as
        // converting the channel name.
        SetTextOptionsAsker(nullptr);
        // 0xD800 is the first half of a surrogate pair, and the f after it can't complete the
        // pair. It is added as a number because a string literal can't name a lone surrogate.
        auto document = Recording(std::u16string(u"L") + char16_t(0xD800) + u"ft");
        std::string failure;
        EXPECT_EQ(Export(*document, target, false, &failure), E_FAIL);
        EXPECT_EQ(failure, Loaded(kIdsRegionalOptionsMismatch));
        EXPECT_EQ(Contents(target), "previous");
    }
    // Only the source recording and the kept file: no temporary file stays behind.
    EXPECT_EQ(FilesIn(m_folder.Path()), 2u);
}

TEST_F(TextExportTest, IgnoringRegionalOptionsWritesAQuestionMarkForAnUnwritableCharacter)
{
    auto document = Recording(std::u16string(u"L") + char16_t(0xD800) + u"ft");
    SetTextOptionsAsker([](const Kel::String&, uint32_t, uint32_t, TextExportOptions& options) {
        options.ignoreRegionalOptions = true;
        return true;
    });
    const fs::path target = PathOf("out.txt");
    ASSERT_EQ(Export(*document, target, false, nullptr), S_OK);
    // The lone surrogate becomes a single question mark and the letters around it are kept.
    EXPECT_NE(Contents(target).find("L?ft"), std::string::npos);
}

TEST(TranslationFailureCodecvt, EncodesUtf8AndMarksOnlyLoneSurrogates)
{
    struct Case {
        const char* name;
        std::u16string in;
        bool substitute;
        std::string out;
        bool failed;
    };
    // Without substitution the output stops before the bad unit, so a, 0xDC00, b gives just "a"
    // and sets the flag. With substitution the conversion runs on to "a?b" and the flag stays
    // clear. A proper pair is two units in and four bytes out.
    const Case cases[] = {
        {"ascii", u"ab", false, "ab", false},
        {"two and three bytes", u"\u00e9\u20ac", false, "\xc3\xa9\xe2\x82\xac", false},
        {"surrogate pair", u"\U0001F600", false, "\xf0\x9f\x98\x80", false},
        {"lone low surrogate", std::u16string(u"a") + char16_t(0xDC00) + u"b", false, "a", true},
        {"lone high surrogate", std::u16string(u"a") + char16_t(0xD801) + u"b", true, "a?b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool failed = false;
        // The facet reports through a reference to the flag, so the flag is declared first and
        // outlives the locale.
        std::locale locale(std::locale::classic(), new TranslationFailure_codecvt(failed, c.substitute));
        // Looked up by the standard facet type, the way a file stream does it, so this also shows
        // that the facet takes the standard one's place in the locale.
        const auto& facet = std::use_facet<std::codecvt<char16_t, char, std::mbstate_t>>(locale);
        std::mbstate_t state{};
        const char16_t* next = nullptr;
        char buffer[32] = {};
        char* end = nullptr;
        facet.out(state, c.in.data(), c.in.data() + c.in.size(), next, buffer, buffer + sizeof buffer, end);
        // The buffer is not terminated by the conversion; the end pointer marks how much was
        // written.
        EXPECT_EQ(std::string(buffer, end), c.out);
        EXPECT_EQ(failed, c.failed);
    }
}

} // namespace
} // namespace recording_test

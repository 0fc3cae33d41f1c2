/*
 * Checks the sequencer in two groups. The plain tests use made-up paths, since construction and
 * AddMarker work on the text alone. The fixture tests create real files in a temporary folder,
 * because FindUnused decides by what exists there. They cover counting up, branching into parts,
 * saturation and the length limit.
 */
#include "base/filename/FilenameSequencer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/com/CodePage.h"
#include "platform/testing/TempFolder.h"

namespace {

using Kel::FilenameSequencer;

constexpr int kMaxPath = 260;

std::string Narrow(const Kel::String& text) { return Utf16ToUtf8(text.View()); }
Kel::String Wide(const std::string& text) { return Kel::String(std::u16string_view(Utf8ToUtf16(text))); }

class FilenameSequencerTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without its folder.
    void SetUp() override { ASSERT_TRUE(m_folder.Made()); }

    std::string PathOf(const std::string& name) const { return (m_folder / name).string(); }
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the next step looks for it.
    void Create(const std::string& name) const { std::ofstream(PathOf(name)) << "x"; }
    // Drops the folder, so that expectations do not depend on where the temporary folder lies.
    std::string NameOf(const FilenameSequencer& sequencer) const
    {
        return std::filesystem::path(Narrow(sequencer.GetName())).filename().string();
    }

    // GoogleTest builds a new fixture for each test, so files from one test do not count in
    // another.
    TempFolder m_folder{"sequencer"};
};

TEST(FilenameSequencer, ConstructorGivesAnEmptyOrZeroNumberTheNumberOne)
{
    struct Case {
        const char* name;
        const char* expected;
        bool marker;
    };
    // In the last row the 0 is a later part and not the number right after the marker, so it
    // stays.
    const Case cases[] = {
        {"/d/Data.kelkym", "/d/Data.kelkym", false},
        {"/d/Data.#.kelkym", "/d/Data.#1.kelkym", true},
        {"/d/Data.#", "/d/Data.#1", true},
        {"/d/Data.#0.kelkym", "/d/Data.#1.kelkym", true},
        {"/d/Data.#7.kelkym", "/d/Data.#7.kelkym", true},
        {"/d/Data.#12.0.kelkym", "/d/Data.#12.0.kelkym", true},
    };
    for (const Case& c : cases) {
        FilenameSequencer sequencer(Wide(c.name), kMaxPath);
        EXPECT_EQ(Narrow(sequencer.GetName()), c.expected) << c.name;
        EXPECT_EQ(sequencer.HasMarker(), c.marker) << c.name;
    }
}

TEST(FilenameSequencer, AddMarkerPutsTheNumberBeforeTheExtension)
{
    struct Case {
        const char* name;
        const char* expected;
    };
    // The folder "d.old" checks, with both kinds of separator, that a folder's dot is not taken
    // for the extension. The last row already has a marker and must come back unchanged.
    const Case cases[] = {
        {"/d/Data.kelkym", "/d/Data.#1.kelkym"},
        {"/d.old/Data", "/d.old/Data.#1"},
        {"C:\\d.old\\Data", "C:\\d.old\\Data.#1"},
        {"/d/Data.#4.kelkym", "/d/Data.#4.kelkym"},
    };
    for (const Case& c : cases) {
        FilenameSequencer sequencer(Wide(c.name), kMaxPath);
        sequencer.AddMarker();
        EXPECT_EQ(Narrow(sequencer.GetName()), c.expected) << c.name;
        EXPECT_TRUE(sequencer.HasMarker());
    }
}

TEST_F(FilenameSequencerTest, FindUnusedCountsUpThenAddsParts)
{
    FilenameSequencer free(Wide(PathOf("Data.#1.kelkym")), kMaxPath);
    EXPECT_EQ(free.FindUnused(), S_OK);
    // A name that is still free is kept, not counted up.
    EXPECT_EQ(NameOf(free), "Data.#1.kelkym");

    Create("Data.#1.kelkym");
    const char* expected[] = {"Data.#2.kelkym", "Data.#1.1.kelkym", "Data.#1.0.1.kelkym", "Data.#1.0.0.1.kelkym"};
    // Each round starts again from #1 and then creates the name it was given, so the next round
    // has to go one step further.
    for (const char* name : expected) {
        FilenameSequencer sequencer(Wide(PathOf("Data.#1.kelkym")), kMaxPath);
        EXPECT_EQ(sequencer.FindUnused(), S_OK);
        EXPECT_EQ(NameOf(sequencer), name);
        Create(name);
    }
}

TEST_F(FilenameSequencerTest, FindUnusedCountsWithTheLastNumberedPart)
{
    Create("Run.#12.3.kelkym");
    FilenameSequencer parts(Wide(PathOf("Run.#12.3.kelkym")), kMaxPath);
    EXPECT_EQ(parts.FindUnused(), S_OK);
    EXPECT_EQ(NameOf(parts), "Run.#12.4.kelkym");

    Create("Run.#12.kelkym");
    FilenameSequencer whole(Wide(PathOf("Run.#12.kelkym")), kMaxPath);
    EXPECT_EQ(whole.FindUnused(), S_OK);
    // The same 12 counts up here because it is the last part; in "12.3" above, only the 3 moved.
    EXPECT_EQ(NameOf(whole), "Run.#13.kelkym");

    // Numbers too long to count with saturate instead of overflowing.
    Create("Run.#99999999999999999999.kelkym");
    FilenameSequencer huge(Wide(PathOf("Run.#99999999999999999999.kelkym")), kMaxPath);
    EXPECT_EQ(huge.FindUnused(), S_OK);
    // The digits read as 2147483647, the largest number kept, and counting up adds one.
    EXPECT_EQ(NameOf(huge), "Run.#2147483648.kelkym");
}

TEST_F(FilenameSequencerTest, FindUnusedFailsAtTheMaximumLength)
{
    const Kel::String name = Wide(PathOf("Data.#1.kelkym"));
    // The file does not exist, so the length alone makes this fail: the limit equals the length
    // and the name must be shorter.
    FilenameSequencer tooShort(name, name.Length());
    EXPECT_EQ(tooShort.FindUnused(), E_FAIL);

    Create("Data.#1.kelkym");
    Create("Data.#2.kelkym");
    Create("Data.#1.1.kelkym");
    // Room for two more characters. #1, #2 and #1.1 exist, and the next try, #1.0.1, is four
    // characters longer than the start, so the search ends there and leaves that name in place.
    FilenameSequencer tight(name, name.Length() + 3);
    EXPECT_EQ(tight.FindUnused(), E_FAIL);
    EXPECT_GE(tight.GetName().Length(), name.Length() + 3);

    // An existing name without a marker has nothing to count with.
    Create("Plain.kelkym");
    FilenameSequencer plain(Wide(PathOf("Plain.kelkym")), kMaxPath);
    EXPECT_EQ(plain.FindUnused(), E_FAIL);
    EXPECT_EQ(NameOf(plain), "Plain.kelkym");
}

} // namespace

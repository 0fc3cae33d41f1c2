/*
 * Writes settings through the XML store, reads them back through a second store on the same file,
 * and compares both the values and the bytes on disk. A store starts from its file if there is
 * one, keeps changes in a tree marked dirty, and writes them at Flush or at its last release. The
 * tests therefore flush or release one store before they look at the file or open the next. They
 * also cover files that cannot be read, saves that fail, enumeration of a context, and the
 * application and user stores.
 */
#include "app/shell/XMLSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/shell/tests/ShellTestSupport.h"
#include "platform/com/CodePage.h"
#include "platform/testing/ScopedEnv.h"
#include "platform/testing/TempFolder.h"

namespace {

using shell_test::BootLogCapture;
namespace fs = std::filesystem;

// A text as the store takes it.
struct Path {
    // Owns the text whose interface is handed out. A temporary Path lives to the end of the whole
    // call expression, so the pointer stays valid while the store uses it.
    Kel::String text;
    Path(const char16_t* value) : text(value) {}
    operator IAutoKelString*() const { return text.Interface(); }
};

std::string Contents(const fs::path& path)
{
    // Binary mode keeps line ends as they are on disk; several tests compare exact \r\n sequences.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream is closed at the end of the statement, so the text is on disk before a
// store opens the file.
void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class SettingsTest : public TempFolderTest {
protected:
    // Attach takes over the reference that the new object starts with, so resetting the pointer
    // can be the last release, which is when unsaved changes are written.
    Kel::COMPtr<XMLSettings> Open(const std::string& name = "KymarSettings.kelpset")
    {
        Kel::COMPtr<XMLSettings> store;
        store.Attach(new XMLSettings(Kel::String(std::u16string_view(PathOf(name)))));
        return store;
    }
    std::string File(const std::string& name = "KymarSettings.kelpset") const { return Contents(FileIn(name)); }

    // Uses EXPECT, as ASSERT cannot be used in a function that returns a value; the test goes on
    // after a failure here.
    static Kel::String GetString(IXMLSettings& store, const char16_t* path)
    {
        Kel::String value;
        EXPECT_EQ(store.GetString(Path(path), value.OutArg()), S_OK) << shell_test::Narrow(path);
        return value;
    }
};

TEST_F(SettingsTest, PathsAreCaseInsensitiveAndStoredInLowerCase)
{
    auto store = Open();
    // A tree with no file behind it counts as unsaved from the start, even before a value is set.
    EXPECT_TRUE(store->IsDirty()); // a new tree
    ASSERT_EQ(store->SetInt32(Path(u"KEL\\Foo\\Bar"), 42), S_OK);
    LONG value = 0;
    ASSERT_EQ(store->GetInt32(Path(u"kel\\foo\\bar"), &value), S_OK);
    EXPECT_EQ(value, 42);
    ASSERT_EQ(store->Flush(), S_OK);
    EXPECT_FALSE(store->IsDirty());
    const std::string file = File();
    // The mixed-case path KEL\Foo\Bar must appear as nested lower-case elements, each opening tag
    // on its own line.
    EXPECT_NE(file.find("<kel type=\"context\">\r\n<foo type=\"context\">\r\n<bar type=\"int32\">42</bar>"),
              std::string::npos)
        << file;

    // A second store has only the file to go by, so this proves that the value was saved and not
    // merely remembered. Loading leaves the tree clean.
    auto again = Open();
    EXPECT_FALSE(again->IsDirty());
    value = 0;
    ASSERT_EQ(again->GetInt32(Path(u"Kel\\FOO\\bar"), &value), S_OK);
    EXPECT_EQ(value, 42);
}

TEST_F(SettingsTest, AStoreOfOneBooleanIsEightLines)
{
    auto store = Open();
    ASSERT_EQ(store->SetBoolean(Path(u"kel\\application\\visible"), VARIANT_TRUE), S_OK);
    ASSERT_EQ(store->Flush(), S_OK);
    EXPECT_EQ(File(), "<?xml version='1.0'?>\r\n"
                      "<settings type=\"context\">\r\n"
                      "<kel type=\"context\">\r\n"
                      "<application type=\"context\">\r\n"
                      "<visible type=\"boolean\">1</visible>\r\n"
                      "</application>\r\n"
                      "</kel>\r\n"
                      "</settings>\r\n");
}

TEST_F(SettingsTest, ValuesKeepTheirKindsAndTexts)
{
    auto store = Open();
    // One name may hold a value and a context side by side: `kel` is the number 7 and also the
    // parent of `kel\x`.
    ASSERT_EQ(store->SetInt32(Path(u"kel"), 7), S_OK);
    ASSERT_EQ(store->SetString(Path(u"kel\\x"), Kel::String(u"text").Interface()), S_OK);
    LONG number = 0;
    ASSERT_EQ(store->GetInt32(Path(u"kel"), &number), S_OK); // the value beside the context stays
    EXPECT_EQ(number, 7);
    Kel::String text;
    EXPECT_EQ(store->GetString(Path(u"kel"), text.OutArg()), E_FAIL); // it is no string
    // Doubles are written with six significant digits, so 0.1234567 becomes 0.123457 and the rest
    // is lost on reading back.
    ASSERT_EQ(store->SetDouble(Path(u"kel\\d"), 0.1234567), S_OK);
    ASSERT_EQ(store->SetDouble(Path(u"kel\\big"), 1.5e300), S_OK);
    // Does not fit in 32 bits, so a store that went through a 32-bit integer would return another
    // number.
    ASSERT_EQ(store->SetInt64(Path(u"kel\\i64"), -9000000000ll), S_OK);
    ASSERT_EQ(store->SetRect(Path(u"kel\\r"), -1, 2, 300, 400), S_OK);
    ASSERT_EQ(store->SetBoolean(Path(u"kel\\b"), VARIANT_FALSE), S_OK);
    ASSERT_EQ(store->Flush(), S_OK);
    const std::string file = File();
    for (const char* line : {"<kel type=\"int32\">7</kel>", "<d type=\"double\">0.123457</d>",
                             "<big type=\"double\">1.5e+300</big>", "<i64 type=\"int64\">-9000000000</i64>",
                             "<r type=\"rect\">-1 2 300 400</r>", "<b type=\"boolean\">0</b>"})
        EXPECT_NE(file.find(line), std::string::npos) << line << "\n" << file;

    auto again = Open();
    double d = 0;
    ASSERT_EQ(again->GetDouble(Path(u"kel\\d"), &d), S_OK);
    // An exact comparison works here because the stored text and this literal are the same decimal
    // number.
    EXPECT_EQ(d, 0.123457);
    LONGLONG big = 0;
    ASSERT_EQ(again->GetInt64(Path(u"kel\\i64"), &big), S_OK);
    EXPECT_EQ(big, -9000000000ll);
    LONG l = 0, t = 0, r = 0, b = 0;
    ASSERT_EQ(again->GetRect(Path(u"kel\\r"), &l, &t, &r, &b), S_OK);
    EXPECT_EQ((std::vector<LONG>{l, t, r, b}), (std::vector<LONG>{-1, 2, 300, 400}));
    VARIANT_BOOL flag = VARIANT_TRUE;
    ASSERT_EQ(again->GetBoolean(Path(u"kel\\b"), &flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    EXPECT_EQ(GetString(*again, u"kel\\x"), Kel::String(u"text"));

    // Getters never create and never change the tree.
    EXPECT_FALSE(again->IsDirty());
    EXPECT_EQ(again->GetInt32(Path(u"kel\\missing"), &number), E_FAIL);
    // Asking for the wrong kind fails; a text is not converted to a number.
    EXPECT_EQ(again->GetDouble(Path(u"kel\\x"), &d), E_FAIL);
    EXPECT_EQ(again->GetInt32(Path(u""), &number), E_FAIL);
    // The null output is reported even though the entry is a double, so the pointer error wins
    // over the mismatch of kinds.
    EXPECT_EQ(again->GetInt32(Path(u"kel\\d"), nullptr), E_POINTER);
    EXPECT_FALSE(again->IsDirty());
}

TEST_F(SettingsTest, TextsThatDoNotParseLeaveTheOutputAsItWas)
{
    // Each entry has a valid type but a text that does not fit it, except the last, which begins
    // with a usable number.
    Write(FileIn("KymarSettings.kelpset"), "<?xml version='1.0'?>\n<settings type=\"context\">\n"
                                           "<b type=\"boolean\">yes</b>\n<n type=\"int32\">many</n>\n"
                                           "<w type=\"int32\">99999999999</w>\n<r type=\"rect\">1 2 3</r>\n"
                                           "<p type=\"int32\"> +12 and more</p>\n</settings>\n");
    auto store = Open();
    ASSERT_FALSE(store->StartedFromUnreadableFile());
    // 5 is neither VARIANT_TRUE nor VARIANT_FALSE, so if it is still there, nothing was written.
    VARIANT_BOOL flag = 5;
    // The call succeeds because the entry exists with the right kind; callers cannot tell from the
    // result that the text did not parse, only from the value they passed in.
    EXPECT_EQ(store->GetBoolean(Path(u"b"), &flag), S_OK);
    EXPECT_EQ(flag, 5);
    LONG number = 17;
    EXPECT_EQ(store->GetInt32(Path(u"n"), &number), S_OK);
    EXPECT_EQ(store->GetInt32(Path(u"w"), &number), S_OK); // beyond 32 bits
    EXPECT_EQ(number, 17);
    LONG l = 9, t = 9, r = 9, b = 9;
    EXPECT_EQ(store->GetRect(Path(u"r"), &l, &t, &r, &b), S_OK);
    // Four untouched nines make 36. Had the three numbers found been stored, the sum would be 1 +
    // 2 + 3 + 9 = 15, so a rectangle is filled in whole or not at all.
    EXPECT_EQ(l + t + r + b, 36);
    EXPECT_EQ(store->GetInt32(Path(u"p"), &number), S_OK);
    // The leading blank and the plus sign are accepted, and reading stops after the digits.
    EXPECT_EQ(number, 12);
}

TEST_F(SettingsTest, EnumeratingAContext)
{
    auto store = Open();
    store->SetString(Path(u"kel\\helplangs\\title"), Kel::String(u"Help").Interface());
    store->SetDouble(Path(u"kel\\helplangs\\zoom"), 1.25);
    store->SetBoolean(Path(u"kel\\helplangs\\shown"), VARIANT_TRUE);
    store->SetString(Path(u"kel\\helplangs\\KymarOnlineHelp.chm\\language"), Kel::String(u"en").Interface());

    Kel::COMPtr<IContextEnum> entries;
    // The path is matched in any case here too, though the entries come back in lower case.
    ASSERT_EQ(store->EnumContext(Path(u"Kel\\HelpLangs"), entries.ClearForOutput()), S_OK);
    store.Reset(); // the enumeration keeps its store

    Kel::String name, value;
    ASSERT_EQ(entries->NextString(name.OutArg(), value.OutArg()), S_OK);
    EXPECT_EQ(name, Kel::String(u"title"));
    EXPECT_EQ(value, Kel::String(u"Help"));
    // A mismatch of kinds still moves on: the next call returns the entry after the boolean, so a
    // caller can skip a failed one and continue.
    EXPECT_EQ(entries->NextString(name.OutArg(), value.OutArg()), E_FAIL); // the boolean
    ASSERT_EQ(entries->NextString(name.OutArg(), value.OutArg()), S_OK);
    // An empty name marks a child context. The value is then its full lower-case path with a
    // closing backslash, ready to have a further name appended.
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_EQ(value, Kel::String(u"kel\\helplangs\\kymaronlinehelp.chm\\"));
    // S_FALSE means the end, as opposed to E_FAIL for an entry of another kind.
    EXPECT_EQ(entries->NextString(name.OutArg(), value.OutArg()), S_FALSE);

    auto again = Open(); // the first store, kept by its enumeration, has not written its file yet
    again->SetDouble(Path(u"kel\\zoom"), 2.5);
    again->SetBoolean(Path(u"kel\\shown"), VARIANT_TRUE);
    Kel::COMPtr<IContextEnum> numbers;
    ASSERT_EQ(again->EnumContext(Path(u"kel"), numbers.ClearForOutput()), S_OK);
    double zoom = 0;
    ASSERT_EQ(numbers->NextDouble(name.OutArg(), &zoom), S_OK);
    EXPECT_EQ(name, Kel::String(u"zoom"));
    EXPECT_EQ(zoom, 2.5);
    LONG number = 0;
    // The boolean is no int32, yet it is used up, so the second call already reports the end.
    EXPECT_EQ(numbers->NextInt32(name.OutArg(), &number), E_FAIL);
    EXPECT_EQ(numbers->NextInt32(name.OutArg(), &number), S_FALSE);

    Kel::COMPtr<IContextEnum> none;
    EXPECT_EQ(again->EnumContext(Path(u"kel\\nothing"), none.ClearForOutput()), E_FAIL);
    EXPECT_EQ(again->EnumContext(Path(u"kel\\zoom"), none.ClearForOutput()), E_FAIL); // a value, no context
    // Both failed calls leave the output pointer empty.
    EXPECT_FALSE(none);
}

TEST_F(SettingsTest, AnySegmentReadsBackAsItWasWritten)
{
    // Most of these cannot be XML element names as they stand: blanks, markup, a leading digit or
    // dash, even no text at all. `_x0041_` is a valid name that looks like an escape already and
    // must not be turned into something else on reading.
    const std::u16string segments[] = {u"with blank", u"a&b", u"<tag>", u"3d",     u"_x0041_", u"grüße ✓",
                                       u"",           u"-dash", u"x\"y'z", u"ok.name-1"};
    {
        auto store = Open();
        for (const std::u16string& segment : segments) {
            const std::u16string path = u"kel\\" + segment + u"\\value";
            ASSERT_EQ(store->SetString(Kel::String(std::u16string_view(path)).Interface(),
                                       Kel::String(std::u16string_view(u"of " + segment)).Interface()),
                      S_OK);
        }
        // Leading and trailing blanks, the line break and the markup characters must all survive
        // the trip through XML.
        store->SetString(Path(u"kel\\multi"), Kel::String(u"  line one\r\nline two \"quoted\" & <more> ").Interface());
        ASSERT_EQ(store->Flush(), S_OK);
    }
    const std::string file = File();
    EXPECT_NE(file.find("<ok.name-1 type=\"context\">"), std::string::npos) << "valid names stay";
    // The literal is split because a hex escape takes in every hex digit that follows: without the
    // gap, the `e` after \x9F would become part of the number.
    EXPECT_NE(file.find("<value type=\"string\">of gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93</value>"), std::string::npos)
        << "texts are UTF-8";

    auto store = Open();
    ASSERT_FALSE(store->StartedFromUnreadableFile()) << file;
    for (const std::u16string& segment : segments) {
        const std::u16string path = u"kel\\" + segment + u"\\value";
        EXPECT_EQ(GetString(*store, path.c_str()), Kel::String(std::u16string_view(u"of " + segment)))
            << shell_test::Narrow(segment);
    }
    EXPECT_EQ(shell_test::Narrow(GetString(*store, u"kel\\multi").View()), "  line one\r\nline two \"quoted\" & <more> ");

    Kel::COMPtr<IContextEnum> entries;
    ASSERT_EQ(store->EnumContext(Path(u"kel"), entries.ClearForOutput()), S_OK);
    Kel::String name, value;
    ASSERT_EQ(entries->NextString(name.OutArg(), value.OutArg()), S_OK);
    // The first entry is the first segment written, and its name is given in its original form,
    // not as the file spells it.
    EXPECT_EQ(value, Kel::String(u"kel\\with blank\\"));
}

TEST_F(SettingsTest, FlushingACleanTreeLeavesTheFileAlone)
{
    // Double quotes, bare line feeds and extra blanks differ from the store's own layout, so any
    // rewriting would change the bytes.
    const std::string original = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings type=\"context\">"
                                 "<kel   type=\"context\"><n type=\"int32\">1</n></kel></settings>\n";
    Write(FileIn("KymarSettings.kelpset"), original);
    auto store = Open();
    ASSERT_EQ(store->Flush(), S_OK);
    EXPECT_EQ(File(), original);

    ASSERT_EQ(store->SetInt32(Path(u"kel\\n"), 2), S_OK);
    ASSERT_EQ(store->Flush(), S_OK);
    // rfind with start position 0 tests for a prefix. After a real change the layout becomes the
    // store's own with \r\n, but the declaration read from the file is kept.
    EXPECT_EQ(File().rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<settings", 0), 0u) << "its declaration stays";
    // Exactly one entry in the folder: saving leaves no temporary or backup file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(Folder()), fs::directory_iterator()), 1);
}

TEST_F(SettingsTest, AFileThatCannotBeReadIsKeptAsideNeverOverwritten)
{
    // Must exist before the stores open, as the message about the kept file is logged while one
    // loads.
    BootLogCapture log;
    const std::string damaged = "<?xml version='1.0'?>\n<settings type=\"context\"><kel";
    // In the second round the first name is taken, so the copy gets the suffix -2 instead of
    // replacing the earlier one.
    for (const char* aside : {"KymarSettings.kelpset.unreadable", "KymarSettings.kelpset.unreadable-2"}) {
        // The name added to the damaged text makes the two rounds differ, so the check after the
        // loop can show that the first copy was not overwritten by the second.
        Write(FileIn("KymarSettings.kelpset"), damaged + aside);
        auto store = Open();
        EXPECT_TRUE(store->StartedFromUnreadableFile());
        EXPECT_EQ(store->KeptAsidePath(), Kel::String(std::u16string_view(PathOf(aside))));
        EXPECT_EQ(Contents(FileIn(aside)), damaged + aside);
        EXPECT_TRUE(store->IsDirty());
        Kel::COMPtr<IContextEnum> entries;
        EXPECT_EQ(store->EnumContext(Path(u"kel"), entries.ClearForOutput()), E_FAIL); // it starts empty
        ASSERT_EQ(store->Flush(), S_OK);
        // An empty tree is saved as a single self-closed root element.
        EXPECT_EQ(File(), "<?xml version='1.0'?>\r\n<settings type=\"context\"/>\r\n");
    }
    EXPECT_EQ(Contents(FileIn("KymarSettings.kelpset.unreadable")), damaged + "KymarSettings.kelpset.unreadable");
    EXPECT_TRUE(log.Has(u"Settings file could not be read, kept as " + PathOf("KymarSettings.kelpset.unreadable")));

    // Missing and empty files are a fresh start, nothing to keep.
    Write(FileIn("Empty.kelpset"), "");
    for (const char* name : {"Missing.kelpset", "Empty.kelpset"}) {
        auto store = Open(name);
        EXPECT_FALSE(store->StartedFromUnreadableFile()) << name;
        EXPECT_TRUE(store->KeptAsidePath().IsEmpty()) << name;
    }
}

TEST_F(SettingsTest, AFlushThatFailsStaysDirtyAndIsLoggedAtRelease)
{
    BootLogCapture log;
    // The parent folder does not exist, so the save has to fail.
    auto store = Open("no-such-folder/KymarSettings.kelpset");
    ASSERT_EQ(store->SetInt32(Path(u"kel\\n"), 1), S_OK);
    EXPECT_EQ(store->Flush(), E_FAIL);
    EXPECT_TRUE(store->IsDirty());
    // The log is checked only after this release, the last point at which the unsaved change could
    // still be written.
    store.Reset();
    EXPECT_TRUE(log.Has(u"Settings could not be saved to " + PathOf("no-such-folder/KymarSettings.kelpset")));
}

TEST_F(SettingsTest, TheApplicationStoreLivesInMemoryAndTheUserStoreInTheRoamingFolder)
{
    Kel::COMPtr<XMLSettings> app;
    app.Attach(CreateAppSettings());
    EXPECT_TRUE(app->IsDirty());
    app->SetInt32(Path(u"kel\\application\\nomonitormode"), 0);
    // With no file path, a flush succeeds and clears the dirty mark without writing anything.
    EXPECT_EQ(app->Flush(), S_OK);
    EXPECT_FALSE(app->IsDirty());
    EXPECT_TRUE(app->FilePath().IsEmpty());

    {
        // Declared before `user` and therefore destroyed after it, so the variable is still set
        // when the store is released and saves.
        const ScopedEnv config("XDG_CONFIG_HOME", Folder().string());
        EXPECT_EQ(UserSettingsPath(), Kel::String(std::u16string_view(PathOf("Kelvane/Kymar/KymarSettings.kelpset"))));
        Kel::COMPtr<XMLSettings> user;
        user.Attach(CreateUserSettings());
        // There is no Flush call here; the file is checked after the block, once the release has
        // written it.
        user->SetInt32(Path(u"kel\\n"), 3);
    } // the last release flushes
    EXPECT_NE(Contents(FileIn("Kelvane/Kymar/KymarSettings.kelpset")).find("<n type=\"int32\">3</n>"), std::string::npos);
}

} // namespace

// Help books: topic references turned into book paths, the help library's calls, the viewer
// that stands in when the library cannot show a book, and the language chosen per book.
#include "app/shell/HelpLanguages.h"
#include "app/shell/SelectHelpLangsDlg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/shell/XMLSettings.h"
#include "app/shell/tests/AppObjectTestSupport.h"
#include "platform/com/CodePage.h"
#include "platform/kernel/Path.h"
#include "platform/registry/Registry.h"

namespace {

using appobject_test::ProgramFolderTest;
using Kel::String;

// MAKELANGID puts the primary language in the low ten bits and the sublanguage above them, so this
// is 0x0407. The language table below finds German under the primary id 7 alone.
constexpr LANGID kGerman = MAKELANGID(7, 1);
// The mixed case of the book name is part of the test: the paths expected for this topic have it
// in lower case.
constexpr char16_t kCopyTopic[] = u"KymarOnLineHelp.chm::assets\\html\\english\\pc\\def-copykymdatadlg1.htm";

// RegCreateKeyExW makes the missing keys on the way, so a nested name such as
// KymarTest.Help\Shell\open\command needs one call. A failed ASSERT leaves this helper only; the
// calling test goes on.
void SetClassesRootDefault(const std::u16string& subKey, const std::u16string& value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // A null value name writes the key's default value. The size is in bytes and counts the ending
    // null: the 14 characters of KymarTest.Help give (14 + 1) * 2 = 30.
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}

// Each test works on its own HelpBooks over a program folder whose "Essential Files" it fills
// first. Which books lie there as files decides the language of a path, and which library lies
// there decides how a book is shown. The test's own library handle sets the fixture's answer and
// reads back the calls that HelpBooks made.
class HelpBooksTest : public ProgramFolderTest {
protected:
    HelpBooks::Place Place(LANGID language) const { return {String(std::u16string_view(ProgramFolder())), language, nullptr}; }
    std::u16string Book(const char16_t* rest) const { return ProgramFolder() + u"Essential Files\\" + rest; }
    std::u16string PathOf(const char16_t* topic, LANGID language) const
    {
        // The temporary String lives until the whole expression ends, so its interface stays valid
        // during the call, and the result is copied before it goes. A null topic is passed on as a
        // null interface.
        return std::u16string(books.HelpPath(topic ? String(topic).Interface() : nullptr, Place(language)).View());
    }
    // The fixture library in "Essential Files", and the test's own handle on it.
    void InstallLibrary(bool withExport)
    {
        // The copy has to be there before Load opens it. copy_file fails on an existing target, so
        // a test can install one library only once.
        const auto source = std::filesystem::path(SHELL_HELP_FIXTURE_DIR) / (withExport ? "with" : "without") / "libhtmlhelp.so";
        const auto target = Essential("libhtmlhelp.so");
        std::filesystem::copy_file(source, target);
        library = comrt::Library::Load(target.c_str());
        ASSERT_TRUE(library);
    }
    // The address is cast without a check: F must be the exact signature of the exported function,
    // and InstallLibrary must have run.
    template <typename F>
    F Fixture(const char* name) const
    {
        return reinterpret_cast<F>(library.Export(name));
    }
    // Reads the fixture's log by index, oldest call first, as pairs of path and command. The
    // fixture hands out UTF-8, which is widened to compare with the paths from Book.
    std::vector<std::pair<std::u16string, unsigned>> Calls() const
    {
        std::vector<std::pair<std::u16string, unsigned>> calls;
        const int count = Fixture<int (*)()>("FixtureHelpCallCount")();
        for (int i = 0; i < count; ++i)
            calls.emplace_back(Utf8ToUtf16(Fixture<const char* (*)(int)>("FixtureHelpCallPath")(i)),
                               Fixture<unsigned (*)(int)>("FixtureHelpCallCommand")(i));
        return calls;
    }
    HRESULT Show(const char16_t* topic, LANGID language = 0)
    {
        return books.ShowHelp(topic ? String(topic).Interface() : nullptr, Place(language));
    }

    HelpBooks books;
    comrt::Library library;
};

TEST_F(HelpBooksTest, TopicReferencesBecomeBookPaths)
{
    Touch(Essential("kymaronlinehelp-deu.chm"));
    EXPECT_EQ(PathOf(kCopyTopic, kGerman),
              Book(u"kymaronlinehelp-deu.chm::assets\\html\\german\\pc\\def-copykymdatadlg1.htm"));
    // No French book: the English one, the topic as it was.
    EXPECT_EQ(PathOf(kCopyTopic, MAKELANGID(12, 1)),
              Book(u"kymaronlinehelp.chm::assets\\html\\english\\pc\\def-copykymdatadlg1.htm"));
    // Without "::" the text is a bare topic. It goes to the default book, whose name keeps its
    // capitals here, while the topic is lowered and put in the English folder.
    EXPECT_EQ(PathOf(u"def-OpenTextFileDlg1.htm", 0),
              Book(u"KymarOnlineHelp.chm::assets\\html\\english\\pc\\def-opentextfiledlg1.htm"));
    EXPECT_EQ(PathOf(nullptr, 0), Book(u"KymarOnlineHelp.chm"));
    // A language the table lacks is English.
    EXPECT_EQ(PathOf(u"Other.chm::a.htm", MAKELANGID(99, 1)), Book(u"other.chm::assets\\html\\english\\pc\\a.htm"));
}

TEST_F(HelpBooksTest, TheLanguageTableFallsBackToEnglish)
{
    EXPECT_EQ(HelpLanguageTable().size(), 65u);
    // LookupLanguage takes the id by reference and corrects it: 0x3FF, the largest primary id that
    // ten bits hold, comes back as kHelpEnglish together with the English code.
    uint16_t id = 7;
    String name, code;
    LookupLanguage(id, name, code);
    EXPECT_EQ(name, String(u"german"));
    EXPECT_EQ(code, String(u"deu"));
    id = 0x3FF;
    LookupLanguage(id, name, code);
    EXPECT_EQ(id, kHelpEnglish);
    EXPECT_EQ(code, String(u"enu"));
    // The search ignores case, since the table holds "deu". The ASSERT stops the test before the
    // next line would follow a null pointer.
    ASSERT_NE(FindLanguageCode(u"DEU"), nullptr);
    EXPECT_EQ(FindLanguageCode(u"DEU")->id, 7);
    EXPECT_EQ(FindLanguageCode(u"xyz"), nullptr);
}

TEST_F(HelpBooksTest, TheLibraryClosesOtherBooksAndMovesWithinOne)
{
    InstallLibrary(true);
    const std::u16string first = Book(u"kymaronlinehelp.chm::assets\\html\\english\\pc\\a.htm");
    const std::u16string second = Book(u"kymaronlinehelp.chm::assets\\html\\english\\pc\\b.htm");
    const std::u16string other = Book(u"spectrum.chm::assets\\html\\english\\pc\\c.htm");
    EXPECT_EQ(Show(u"KymarOnLineHelp.chm::a.htm"), S_OK);
    EXPECT_EQ(Show(u"KymarOnLineHelp.chm::b.htm"), S_OK);
    EXPECT_EQ(Show(u"KymarOnLineHelp.chm::b.htm"), S_OK);
    EXPECT_EQ(Show(u"Spectrum.chm::c.htm"), S_OK);
    // The four Show calls make five library calls. Book a opens with its contents, b in the same
    // book is a topic change, and b once more, now the path last shown, displays the contents
    // again. The other book first closes everything with an empty path.
    const std::vector<std::pair<std::u16string, unsigned>> expected = {
        {first, kHelpDisplayToc}, {second, kHelpDisplayTopic}, {second, kHelpDisplayToc},
        {u"", kHelpCloseAll},     {other, kHelpDisplayToc},
    };
    EXPECT_EQ(Calls(), expected);
    EXPECT_EQ(books.LastHelpPath(), String(std::u16string_view(other)));
}

TEST_F(HelpBooksTest, WithoutTheExportTheRegisteredViewerGetsThePathAsOneArgument)
{
    InstallLibrary(false);
    const auto viewer = Config().Path() / "viewer.sh";
    const auto seen = Config().Path() / "viewer-arg";
    {
        // The block closes the stream before the script is started; until then its text may still
        // be in the buffer, and a file open for writing cannot be executed.
        std::ofstream script(viewer);
        // The script writes to a .tmp file and renames it. The loop below waits only for the name
        // to exist, so it must not appear before its content is complete.
        script << "#!/bin/sh\nprintf '%s' \"$1\" > '" << seen.string() << ".tmp' && mv '" << seen.string() << ".tmp' '"
               << seen.string() << "'\n";
    }
    std::filesystem::permissions(viewer, std::filesystem::perms::owner_all);
    SetClassesRootDefault(u".chm", u"KymarTest.Help");
    SetClassesRootDefault(u"KymarTest.Help\\Shell\\open\\command", u"\"" + Utf8ToUtf16(viewer.string()) + u"\" %1");

    ASSERT_EQ(Show(kCopyTopic), S_OK);
    EXPECT_NE(books.ViewerProcess(), 0);
    // Show does not wait for the viewer to finish, so the test looks for its output up to 500
    // times, 10 ms apart, about five seconds in all.
    for (int i = 0; i < 500 && !std::filesystem::exists(seen); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(seen);
    // The stream iterators take the bytes as they are, blanks included. The extra parentheses keep
    // the line from being parsed as a function declaration.
    const std::string argument((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The path has blanks ("Essential Files"): no shell split it. It comes in the file system's form.
    EXPECT_EQ(Utf8ToUtf16(argument),
              kernel::ToNativePath(Book(u"kymaronlinehelp.chm::assets\\html\\english\\pc\\def-copykymdatadlg1.htm")));

    SetClassesRootDefault(u"KymarTest.Help\\Shell\\open\\command", u"/no/such/viewer %1");
    EXPECT_EQ(Show(kCopyTopic), S_FALSE);
}

TEST_F(HelpBooksTest, ALibraryThatCannotShowTheBookIsNoSuccess)
{
    InstallLibrary(true);
    // The library's show call now answers 0. HelpBooks must then report S_FALSE and must not
    // remember the path as shown.
    Fixture<void (*)(intptr_t)>("FixtureHelpAnswer")(0);
    EXPECT_EQ(Show(kCopyTopic), S_FALSE); // no viewer registered either
    EXPECT_TRUE(books.LastHelpPath().IsEmpty());
}

TEST_F(HelpBooksTest, TheFirstBookOfATitleStays)
{
    // Books are kept by title, and the second book has the same title, so it is not taken in. The
    // stored name is lowered and has lost its extension.
    books.AddHelpFile(String(u"KymarOnLineHelp.chm"), String(u"Kymar Help"));
    books.AddHelpFile(String(u"Other.chm"), String(u"Kymar Help"));
    ASSERT_EQ(books.Files().size(), 1u);
    EXPECT_EQ(books.Files().begin()->second, String(u"kymaronlinehelp"));
}

TEST_F(HelpBooksTest, AChoiceInTheDialogOutlivesARestart)
{
    Touch(Essential("kymaronlinehelp-deu.chm"));
    Touch(Essential("kymaronlinehelp-fra.chm"));
    Touch(Essential("kymaronlinehelp-xyz.chm")); // no language of the table
    const String settingsPath{std::u16string_view(Config().PathOf("KymarSettings.kelpset"))};
    const String folder{std::u16string_view(ProgramFolder())};
    // Declared outside the block because the dialog that fills it is gone when the list is
    // compared.
    std::vector<std::u16string> shownBefore;
    {
        // The block stands for the first run of the program. Its dialog and settings object end
        // with it, so the second half can learn the choice only from the settings file.
        Kel::COMPtr<IXMLSettings> settings;
        settings.Attach(new XMLSettings(settingsPath));
        books.AddHelpFile(String(u"KymarOnLineHelp.chm"), String(u"Kymar Help"));
        SelectHelpLangsDlg dialog(nullptr, books, settings, folder);
        ASSERT_TRUE(dialog.Create());
        ASSERT_EQ(dialog.Books().GetCount(), 1);
        for (int i = 0; i < dialog.Languages().GetCount(); ++i)
            shownBefore.push_back(dialog.Languages().GetString(i));
        const int german = dialog.Languages().FindExactString(u"German");
        ASSERT_GE(german, 0);
        dialog.Languages().SetSelIndex(german);
        // Selecting an entry from code sends no LBN_SELCHANGE to the parent, so the test sends the
        // notification that a user's click would cause.
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(kHelpLanguageList, LBN_SELCHANGE),
                           reinterpret_cast<LPARAM>(dialog.Languages().GetHandle()));
        EXPECT_EQ(settings->Flush(), S_OK);
    }
    // English is offered although no English book file was made, and the xyz book adds no entry.
    EXPECT_EQ(shownBefore, (std::vector<std::u16string>{u"English", u"German", u"French"}));

    Kel::COMPtr<IXMLSettings> settings;
    settings.Attach(new XMLSettings(settingsPath));
    HelpBooks restarted;
    // A new HelpBooks takes the stored choice first and the book afterwards; the dialog must then
    // open with German selected.
    restarted.LoadHelpLanguages(settings);
    restarted.AddHelpFile(String(u"KymarOnLineHelp.chm"), String(u"Kymar Help"));
    SelectHelpLangsDlg dialog(nullptr, restarted, settings, folder);
    ASSERT_TRUE(dialog.Create());
    const int selected = dialog.Languages().GetSelIndex();
    ASSERT_GE(selected, 0);
    EXPECT_EQ(dialog.Languages().GetString(selected), u"German");
    // The chosen language decides, whatever the application's language.
    EXPECT_EQ(std::u16string(restarted.HelpPath(String(u"KymarOnLineHelp.chm::x.htm").Interface(), Place(0)).View()),
              Book(u"kymaronlinehelp-deu.chm::assets\\html\\german\\pc\\x.htm"));
}

} // namespace

/*
 * Runs the extension manager on small fixture modules and checks which ones load, which are
 * refused and why, and what is left behind. Modules are either copied into a temporary program
 * tree for the start-up scan or installed directly from the fixture folder. The outcome is then
 * read from three places: the manager's entries and reports, the boot log, and the object factory
 * that attributes class ids to extensions. The tests share one factory and one fake application
 * through the fixture, and class objects must be revoked before the manager that holds their
 * modules is released.
 */
#include "app/shell/ExtensionManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "app/shell/tests/ShellTestSupport.h"
#include "framework/quon/server/ObjectFactory.h"
#include "platform/com/CodePage.h"
#include "platform/testing/TempFolder.h"

namespace {

using shell_test::BootLogCapture;
using shell_test::FakeApplication;
using shell_test::Narrow;
namespace fs = std::filesystem;

const fs::path kFixtures = SHELL_FIXTURE_DIR;
// The major version is in the high 16 bits and the minor in the low 16: 0x000D is 13 and 0x0014 is
// 20.
constexpr ULONG kAppInternalVersion = 0x000D0014; // 13.20

// A run tree of the test's own, a framework object factory, and the fake application.
class ExtensionManagerTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        // The start-up scan looks in these folders, so they exist before the first install.
        // Creating the nested one also creates "Essential Files", where the system file goes.
        for (const char* folder : {"Essential Files/Standard Extensions", "Extensions", "Modules"})
            fs::create_directories(Folder() / folder);
        m_application.folder = Kel::String(std::u16string_view(PathOf("")));
        m_application.factory = &m_factory;
    }
    void TearDown() override
    {
        // As the program does: the framework lets go of every class object before the
        // modules are unloaded.
        m_factory.RevokeAllClassObjects();
        // A class object's code lies in its module, so releasing it after the unload would call
        // into memory that is no longer mapped. A test may already have reset the manager, in
        // which case there is nothing left to release here.
        m_manager.Reset();
    }

    // Copies a fixture into a folder of the run tree. The optional name gives the copy another
    // file name, and so another extension name, without needing a separate fixture.
    void Place(const std::string& fixture, const std::string& where, std::string name = {})
    {
        if (name.empty())
            name = fixture;
        fs::copy_file(kFixtures / fixture, Folder() / where / name, fs::copy_options::overwrite_existing);
    }
    // The manager is made on first use and again after a reset, so a test can start over with an
    // empty list by resetting m_manager.
    ExtensionManager& Manager()
    {
        if (!m_manager)
            m_manager.Attach(new ExtensionManager(&m_application));
        return *m_manager;
    }
    // Finds an entry by its exact name. A missing name is recorded as a failure, but a reference
    // must still be returned, so the first entry stands in; this requires at least one entry in
    // the list.
    const ExtensionEntry& Entry(const std::u16string& name)
    {
        for (const auto& entry : Manager().Entries())
            if (entry->Name().View() == name)
                return *entry;
        ADD_FAILURE() << "no entry " << Narrow(name);
        return *Manager().Entries().front();
    }
    // The extension the factory attributes the class to; empty for none.
    std::u16string ExtensionOf(TQuonId id)
    {
        ULONG index = 0;
        // A class id the factory does not know gives an empty string, which is how the tests check
        // that a module has registered nothing.
        if (FAILED(m_factory.GetClassExtension(id, &index)))
            return {};
        Kel::String name;
        m_factory.GetExtensionName(index, name.OutArg());
        return std::u16string(name.View());
    }
    Kel::String Report(LONG full)
    {
        Kel::String text;
        EXPECT_EQ(Manager().GetText(text.OutArg(), full), S_OK);
        return text;
    }
    // Installs one fixture from where it lies, without the start-up scan. The call returns S_OK
    // even when the module is refused, so callers must look at the entry or the log for the
    // result.
    void Install(const std::string& fixture, ULONG internalVersion = kAppInternalVersion)
    {
        const std::u16string path = Utf8ToUtf16((kFixtures / fixture).string());
        EXPECT_EQ(Manager().InstallExtension(path.c_str(), internalVersion, 1024, VARIANT_FALSE), S_OK);
    }

    // Members are destroyed in reverse order, so the manager pointer goes before the application
    // and the factory that it works with.
    Quon::ObjectFactory m_factory;
    FakeApplication m_application;
    Kel::COMPtr<ExtensionManager> m_manager;
};

TEST_F(ExtensionManagerTest, AnAcceptedModuleLoadsWithItsClassesUnderItsName)
{
    BootLogCapture log;
    Place("Accepted.kyxmod", "Modules");
    Place("Standard.kyxmod", "Essential Files/Standard Extensions");
    Place("System.kelsys", "Essential Files");
    // Takes in the three folders in one call. The log capture above must already exist, because
    // the lines checked below are written during this call.
    InstallStartupExtensions(Manager(), m_application);

    const ExtensionEntry& accepted = Entry(u"Accepted");
    EXPECT_EQ(accepted.CurrentState(), ExtensionEntry::State::Running) << "its extension object is installed";
    EXPECT_EQ(ExtensionOf(0x7F000001), u"Accepted"); // registered as it loaded
    EXPECT_EQ(ExtensionOf(0x7F000002), u"Accepted"); // by its extension's Install
    // Classes registered in the call made after loading belong to no single extension, so the
    // factory reports "Default" although the same module registered them.
    EXPECT_EQ(ExtensionOf(0x7F000003), u"Default");  // after all were loaded
    EXPECT_TRUE(Entry(u"Standard").IsLoaded());
    EXPECT_EQ(ExtensionOf(0x7D000001), u"Standard");
    EXPECT_EQ(ExtensionOf(0x7D000003), u"") << "no post-load call for the standard folders";
    EXPECT_TRUE(Entry(u"System").IsLoaded()) << "system files are offered internal version 5.0";
    // Running needs an installed extension object; a module that only registers classes stays at
    // Loaded, and IsLoaded is true for both states.
    EXPECT_EQ(Entry(u"Standard").CurrentState(), ExtensionEntry::State::Loaded) << "it makes no extension object";

    const std::u16string path = PathOf("Modules/Accepted.kyxmod");
    for (const std::u16string& line : {u"Start Install: " + path, std::u16string(u"File Version: v5.3 "),
                                       std::u16string(u"End Install: Success")})
        EXPECT_TRUE(log.Has(line)) << Narrow(line);
}

TEST_F(ExtensionManagerTest, RefusedModulesAreListedDisabledWithTheirReasons)
{
    BootLogCapture log;
    for (const char* fixture : {"Accepted.kyxmod", "Duplicate.kyxmod", "TooNew.kyxmod", "OtherMajor.kyxmod",
                                "MissingImport.kyxmod", "NoTable.kyxmod"})
        Place(fixture, "Modules");
    // A library cut short, a file that is no library, and a folder with a module's name.
    std::ifstream whole(kFixtures / "Accepted.kyxmod", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
    // A third of a valid library still begins like one, so this tests damage further in, unlike
    // the plain text file below. The temporary stream closes at the end of the statement, so the
    // file is complete before the scan.
    std::ofstream(Folder() / "Modules" / "Truncated.kyxmod", std::ios::binary) << bytes.substr(0, bytes.size() / 3);
    std::ofstream(Folder() / "Modules" / "Text.kyxmod") << "not a library\n";
    // The folder matches the module file pattern, so the scan has to tell folders from files and
    // not rely on the name.
    fs::create_directory(Folder() / "Modules" / "Folder.kyxmod");
    InstallStartupExtensions(Manager(), m_application);

    struct Expected {
        const char16_t* name;
        const char16_t* reason;
        const char16_t* message;
    };
    // The reason is the short text for the log and the message is the one for the user. They need
    // not match: MissingImport has no reason yet gets a message, and the three unreadable files
    // share both texts.
    const Expected refused[] = {
        {u"Duplicate", u"Duplicate functionality",
         u"The extension Duplicate cannot be loaded because an extension with the same function, Accepted, is "
         u"already installed."},
        {u"TooNew", u"Incompatible internal interface versions",
         u"The extension TooNew cannot be loaded because it needs a newer version of Kymar.\n"
         u"A new version of Kymar can be obtained from Kelvane."},
        {u"OtherMajor", u"Incompatible internal interface versions",
         u"The extension OtherMajor cannot be loaded because Kymar needs a newer version of OtherMajor.\n"
         u"A new version of OtherMajor can be obtained from Kelvane."},
        {u"MissingImport", u"", u"The extension MissingImport cannot be loaded because of a serious error."},
        {u"NoTable", u"Error reading extension version resource",
         u"The extension NoTable cannot be loaded because Kymar cannot read the contents of its file. The file may be "
         u"damaged."},
        {u"Truncated", u"Error reading extension version resource",
         u"The extension Truncated cannot be loaded because Kymar cannot read the contents of its file. The file may "
         u"be damaged."},
        {u"Text", u"Error reading extension version resource",
         u"The extension Text cannot be loaded because Kymar cannot read the contents of its file. The file may be "
         u"damaged."},
    };
    for (const Expected& expected : refused) {
        const ExtensionEntry& entry = Entry(expected.name);
        EXPECT_EQ(entry.CurrentState(), ExtensionEntry::State::Refused) << Narrow(expected.name);
        EXPECT_EQ(Narrow(entry.RefusalReason().View()), Narrow(expected.reason));
        // A refused module must not stay in memory; only its entry remains, to explain the
        // refusal.
        EXPECT_FALSE(entry.HasModule()) << Narrow(expected.name);
        EXPECT_EQ(Narrow(entry.ErrorText().View()), Narrow(expected.message));
        // For MissingImport the reason is empty, so the text looked for is just the prefix.
        EXPECT_TRUE(log.Has(std::u16string(u"Error loading extension: ") + expected.reason)) << Narrow(expected.reason);
    }
    EXPECT_TRUE(Entry(u"Accepted").IsLoaded()) << "the others still load";
    // Six copied fixtures plus the truncated and the text file make 8; counting the folder would
    // give 9.
    EXPECT_EQ(Manager().Entries().size(), 8u) << "the folder is no entry";
    EXPECT_TRUE(log.Has(u"Version buffer empty for: " + PathOf("Modules/NoTable.kyxmod")));
    EXPECT_TRUE(log.Has(u"Cannot read version resource for " + PathOf("Modules/Text.kyxmod")));
    EXPECT_TRUE(log.Has(u"Last error was: The data is invalid."));
    EXPECT_TRUE(log.Has(u"Check the translation database (.edb) has not been corrupted."));
    EXPECT_EQ(ExtensionOf(0x7E000001), u"") << "a refused module runs no code";

    // Every entry is listed, refused ones as disabled, without the text in parentheses.
    EXPECT_EQ(Narrow(Report(0).View()), "Accepted\tv5.3 \t\r\n"
                                        "Duplicate\tv5.3 \tDisabled\r\n"
                                        "MissingImport\t\tDisabled\r\n"
                                        "NoTable\t\tDisabled\r\n"
                                        "OtherMajor\t\tDisabled\r\n"
                                        "Text\t\tDisabled\r\n"
                                        "TooNew\t\tDisabled\r\n"
                                        "Truncated\t\tDisabled\r\n");
}

TEST_F(ExtensionManagerTest, TheCompatibilityChecks)
{
    struct Case {
        const char* fixture;
        const char16_t* reason; // null: loads
    };
    // The cases come in contrasting pairs, where a small difference in the module's version table
    // decides between refusal and loading. The last two fail for other reasons: an unreadable
    // class id, and a module whose attach step reports failure.
    const Case cases[] = {
        {"EvenId.kyxmod", u"Not supported by application"},
        {"OddId.kyxmod", nullptr},
        {"LaterApp.kyxmod", u"Requires later app version"},
        {"LaterRelease.kyxmod", nullptr}, // internal 13.0 and product 5.3.9: only major and minor count
        {"Blocked.kyxmod", u"Not supported by application"},
        {"Unblocked.kyxmod", nullptr},
        {"BadClsid.kyxmod", u"Error reading extension version resource"},
        {"FailingAttach.kyxmod", u"Extension Attach failed"},
    };
    for (const Case& c : cases) {
        BootLogCapture log;
        Install(c.fixture);
        // The manager is new in each pass, so the last entry is the only one and belongs to this
        // fixture.
        const ExtensionEntry& entry = *Manager().Entries().back();
        EXPECT_EQ(entry.IsLoaded(), c.reason == nullptr) << c.fixture;
        if (c.reason) {
            EXPECT_TRUE(log.Has(std::u16string(u"Error loading extension: ") + c.reason)) << c.fixture;
        }
        // The same order as in TearDown, needed here because the manager is dropped in the middle
        // of a test. Without the reset, entries of earlier cases would remain and could turn a
        // later result into a duplicate.
        m_factory.RevokeAllClassObjects();
        m_manager.Reset();
    }
    // A module refused after its table was read still holds its identity.
    BootLogCapture log;
    Install("EvenId.kyxmod");
    // The first install is refused as unsupported, the second as a duplicate of that refused
    // entry, so the duplicate check also covers entries that never loaded.
    Install("EvenId.kyxmod");
    EXPECT_TRUE(log.Has(u"Error loading extension: Duplicate functionality"));
    // Starting with an empty list makes the last entry LaterApp, whatever the sort order.
    m_manager.Reset();

    Install("LaterApp.kyxmod");
    EXPECT_EQ(Narrow(Manager().Entries().back()->ErrorText().View()),
              "The extension LaterApp cannot be loaded because it needs version v5.4 Dev of Kymar or later.\n"
              "A new version of Kymar can be obtained from Kelvane.");
}

TEST_F(ExtensionManagerTest, AModuleThatFailsAfterLoadingKeepsNothingRegistered)
{
    BootLogCapture log;
    Install("Throwing.kyxmod");
    const ExtensionEntry& entry = *Manager().Entries().back();
    EXPECT_TRUE(entry.IsDisabled());
    // The module is already gone here, so a class object left in the factory would point to
    // unloaded code. That is why the next check matters.
    EXPECT_FALSE(entry.HasModule());
    EXPECT_EQ(ExtensionOf(0x7C000001), u"") << "its class objects are revoked";
    EXPECT_TRUE(log.Has(u"Error loading extension: Register classes failed: the fixture fails on purpose"));
    // The log adds the detail of the failure after the colon, while the text for the user stops at
    // the failed step.
    EXPECT_EQ(Narrow(entry.ErrorText().View()), "Register classes failed");
}

TEST_F(ExtensionManagerTest, EntriesAreSortedByNameAndSnapshotsOutliveTheManager)
{
    Install("OddId.kyxmod");
    Install("EvenId.kyxmod");
    const std::u16string emptyPattern = PathOf("Extensions/*.kyxmod");
    // A pattern that matches no file is a success and not an error, so an empty folder does not
    // disturb start-up.
    EXPECT_EQ(Manager().InstallExtensions(emptyPattern.c_str(), kAppInternalVersion, 1024, VARIANT_FALSE), S_OK);
    ASSERT_EQ(Manager().Entries().size(), 2u) << "an empty folder adds nothing";

    Kel::COMPtr<IEnumExtensionInfo> entries;
    // The enumerator is taken while the manager is alive and read only after it is gone, so its
    // items must hold their own name, flags, class id and version.
    ASSERT_EQ(Manager().EnumExtensions(entries.ClearForOutput()), S_OK);
    m_factory.RevokeAllClassObjects();
    m_manager.Reset();
    IExtensionInfo* items[3] = {};
    ULONG fetched = 0;
    // Three items are asked for but two exist. By the COM enumerator convention this returns
    // S_FALSE and the number delivered, so S_FALSE is not a failure here.
    EXPECT_EQ(entries->Next(3, items, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    // Keyed by name, so the comparison at the end does not depend on the order in which the items
    // arrive.
    std::map<std::u16string, ULONG> flags;
    for (IExtensionInfo* item : {items[0], items[1]}) {
        Kel::String name;
        ASSERT_EQ(item->GetName(name.OutArg()), S_OK);
        ULONG flag = 0;
        item->GetFlags(&flag);
        flags[std::u16string(name.View())] = flag;
        const GUID* clsid = nullptr;
        ASSERT_EQ(item->GetExtensionCLSID(&clsid), S_OK);
        EXPECT_NE(*clsid, GUID_NULL);
        ULONG high = 0, low = 0;
        ASSERT_EQ(item->GetFileVersion(&high, &low), S_OK);
        // A missing file version is reported with S_OK and both halves set to 0xFFFFFFFF, so a
        // caller has to test the values and not just the result.
        EXPECT_EQ(high, 0xFFFFFFFFu) << "no file version in the table";
        EXPECT_EQ(low, 0xFFFFFFFFu);
        // Next hands over a reference for each item it delivers, which the caller must release.
        // The class id pointer is read before this point because the item may own what it points
        // to.
        item->Release();
    }
    EXPECT_EQ(flags, (std::map<std::u16string, ULONG>{{u"EvenId", kExtensionDisabled}, {u"OddId", 0}}));
}

TEST_F(ExtensionManagerTest, TheFullReportListsTheStandardModulesApart)
{
    Place("Accepted.kyxmod", "Modules");
    // The unreadable fixture appears under a name with "(5)" in it. The report lists it as
    // "Arithmetic", so the part in parentheses is dropped even for a refused module.
    Place("NoTable.kyxmod", "Modules", "Arithmetic(5).kyxmod");
    Place("Standard.kyxmod", "Essential Files/Standard Extensions");
    // Asked before anything is installed, the report is one fixed line, without the heading for
    // the standard modules.
    EXPECT_EQ(Narrow(Report(1).View()), "No Extensions Installed\r\n");
    InstallStartupExtensions(Manager(), m_application);
    // Modules from the standard folder follow a blank line and a heading of their own. Versions
    // differ in detail: "v5.3 " keeps its trailing space, while the standard module shows its
    // release and beta number.
    EXPECT_EQ(Narrow(Report(1).View()), "Accepted\tv5.3 \t\r\n"
                                        "Arithmetic\t\tDisabled\r\n"
                                        "\r\n"
                                        "Standard Extensions: \r\n"
                                        "Standard\tv5.3.2 Beta 8\t\r\n");
    Kel::String name;
    ASSERT_EQ(Manager().GetName(name.OutArg()), S_OK);
    EXPECT_EQ(name, Kel::String(u"Extensions"));
    LONG tab = 0;
    ASSERT_EQ(Manager().GetTab(&tab), S_OK);
    EXPECT_EQ(tab, 40);
}

} // namespace
